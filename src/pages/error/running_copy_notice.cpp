#include "pages/error/running_copy_notice.h"

#include "l10n/app_localizations.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

RunningCopyNotice::RunningCopyNotice(QWidget *parent)
    : RunningCopyNotice(appLocalizations().runningCopyNotAnswering(QApplication::applicationDisplayName()),
                        parent)
{
}

RunningCopyNotice::RunningCopyNotice(const QString &message, QWidget *parent) : QWidget(parent)
{
    const AppLocalizations &text = appLocalizations();
    const QString app = QApplication::applicationDisplayName();
    setWindowTitle(app);

    m_message = new QLabel(message);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
    m_exit = new DialogTextButton(text.exit());
    connect(m_exit, &QAbstractButton::clicked, this, &QWidget::close);
    m_frame = new CommonDialog(app, m_message, {m_exit}, std::nullopt, this);
    // The window is as wide as a dialog's frame laid over a window of the program.
    m_frame->setViewSize(QSizeF(1200, 900));

    // The window's own ground is the frame's, so that the frame's rounded corners do not show.
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, style::Theme::current().colors().surfaceContainerHigh);
    setPalette(ground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_exit->setFocus();
}
