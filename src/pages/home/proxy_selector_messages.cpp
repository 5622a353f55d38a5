/*
 * Keeps the sheet's current message and maps message types to colours and icons. set stores and
 * signals only a message that differs, and only until dispose; after that the notifier stays
 * empty.
 */
#include "pages/home/proxy_selector_messages.h"

#include "widgets/style_tokens.h"

namespace {
constexpr qreal kBackgroundOpacity = 0.12;
} // namespace

SafeMessageNotifier::SafeMessageNotifier(QObject *parent) : QObject(parent) {}

void SafeMessageNotifier::set(const std::optional<MessageData> &message)
{
    if (!m_alive || m_value == message)
        return;
    m_value = message;
    Q_EMIT changed();
}

void SafeMessageNotifier::dispose()
{
    // Cleared without emitting changed, so a bar that is going away isn't asked to repaint.
    m_alive = false;
    m_value.reset();
}

ProxyMessageStyle messageStyleFor(int type)
{
    auto style = [](QRgb rgb, IconName icon) {
        const QColor color = QColor::fromRgba(rgb);
        return ProxyMessageStyle{style::withOpacity(color, kBackgroundOpacity), color, icon};
    };
    switch (type) {
    case 1:
        return style(homeCardColor::green, Icons::check_circle);
    case 2:
        return style(homeCardColor::red, Icons::error_outline);
    case 3:
        return style(homeCardColor::blue, Icons::refresh);
    default:
        return style(homeCardColor::blue, Icons::info);
    }
}
