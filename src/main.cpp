#include "application.h"
#include "common/package_info.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(PackageInfo::appName());
    QApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    QApplication::setApplicationVersion(PackageInfo::version());

    Application window;
    window.show();
    return app.exec();
}
