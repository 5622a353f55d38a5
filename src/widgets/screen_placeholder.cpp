/*
 * Shows a page frame whose centre holds nothing but its title, and turns three ways out into one
 * leaveRequested signal. The bar's back request is forwarded directly, while keys and the mouse's
 * back button pass through the event handlers. Nothing here closes the widget. Theme and locale
 * changes arrive as signals and update the existing label in place.
 */
#include "widgets/screen_placeholder.h"

#include "l10n/app_localizations.h"
#include "widgets/style_tokens.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

namespace {

QLabel *centredTitle(const QString &title)
{
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// `title` is called twice before the last connect moves it into its lambda; calling the parameter
// after that move would use an emptied function. The label handed to the base comes back through
// body(), and message_ must be set before applyTheme() dereferences it.
ScreenPlaceholder::ScreenPlaceholder(std::function<QString()> title, QWidget *parent)
    : BaseScaffold(title(), {}, centredTitle(title()), parent)
{
    setObjectName(QStringLiteral("screenPlaceholder"));
    message_ = qobject_cast<QLabel *>(body());
    setFocusPolicy(Qt::StrongFocus);
    setCanPop(true);
    connect(this, &CommonScaffold::backRequested, this, &ScreenPlaceholder::leaveRequested);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTheme(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this, title = std::move(title)] {
        const QString text = title();
        setTitle(text);
        message_->setText(text);
    });
    applyTheme();
}

void ScreenPlaceholder::applyTheme()
{
    const style::Theme &theme = style::Theme::current();
    message_->setFont(theme.font(style::TextRole::titleLarge));
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, theme.colors().onSurfaceVariant);
    message_->setPalette(palette);
}

void ScreenPlaceholder::showEvent(QShowEvent *event)
{
    BaseScaffold::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void ScreenPlaceholder::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        Q_EMIT leaveRequested();
        return;
    }
    BaseScaffold::keyPressEvent(event);
}

void ScreenPlaceholder::mousePressEvent(QMouseEvent *event)
{
    // Taken here so the release comes here too.
    if (event->button() == Qt::BackButton) {
        event->accept();
        return;
    }
    BaseScaffold::mousePressEvent(event);
}

// Leaving waits for the release, so a back-button press alone emits nothing.
void ScreenPlaceholder::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        event->accept();
        Q_EMIT leaveRequested();
        return;
    }
    BaseScaffold::mouseReleaseEvent(event);
}
