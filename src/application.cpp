#include "application.h"

#include "common/package_info.h"

#include <QLabel>
#include <QVBoxLayout>

Application::Application(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Morvane"));
    setMinimumSize(380, 400);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Morvane %1").arg(PackageInfo::version()), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
