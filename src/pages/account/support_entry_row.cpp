/*
 * Decides which support entries the account page offers and paints each as a one-line button.
 * supportEntriesFor() turns the remote configuration into an ordered list, and a SupportEntryRow
 * draws one entry with its icon, title and optional extras. The setters only store values and ask
 * for a new layout and paint. paintEvent() then places everything from the right edge inwards and
 * leaves the title the rest.
 */
#include "pages/account/support_entry_row.h"

#include "pages/account/account_kit.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

IconName entryIcon(SupportEntry entry)
{
    switch (entry) {
    case SupportEntry::orders:
        return Icons::receipt_long;
    case SupportEntry::trafficDetail:
        return Icons::data_usage;
    case SupportEntry::myTickets:
        return Icons::support_agent;
    case SupportEntry::customerService:
        return Icons::headset_mic;
    case SupportEntry::officialWebsite:
        return Icons::public_;
    case SupportEntry::joinGroup:
        return Icons::messenger_outline;
    case SupportEntry::inviteManagement:
        return Icons::people;
    case SupportEntry::knowledgeCenter:
        return Icons::menu_book;
    case SupportEntry::giftCard:
        return Icons::redeem;
    case SupportEntry::changePassword:
        return Icons::lock_reset;
    case SupportEntry::tools:
        return Icons::settings;
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler that
    // checks enum switches can point out a new entry without an icon.
    return Icons::chevron_right;
}

} // namespace

// The order of the appends is the order of the list. Without a configuration, entries with an
// on/off number are kept, except the gift card, and those that need a text from it are left out.
// On a wide view that gives orders, traffic detail, tickets, invitations, knowledge center and
// password.
QList<SupportEntry> supportEntriesFor(const std::optional<RemoteConfig> &config, bool mobileView)
{
    QList<SupportEntry> entries{SupportEntry::orders};
    if (!config || config->trafficDetails != 0)
        entries.append(SupportEntry::trafficDetail);
    if (!config || config->onlineTicket != 0)
        entries.append(SupportEntry::myTickets);
    if (config && !config->crisp.isEmpty())
        entries.append(SupportEntry::customerService);
    if (config && !config->hostSource.isEmpty())
        entries.append(SupportEntry::officialWebsite);
    if (config && !config->customer.isEmpty())
        entries.append(SupportEntry::joinGroup);
    entries.append(SupportEntry::inviteManagement);
    if (!config || config->knowledgeCenter != 0)
        entries.append(SupportEntry::knowledgeCenter);
    // Unlike the other switches this one needs a configuration: the gift card stays hidden until a
    // non-zero value has arrived.
    if (config && config->exchange != 0)
        entries.append(SupportEntry::giftCard);
    entries.append(SupportEntry::changePassword);
    if (mobileView)
        entries.append(SupportEntry::tools);
    return entries;
}

// No count, zero and negative counts give no badge. 99 is shown as "99" and 100 as "99+", which
// bounds the width of the badge.
std::optional<QString> badgeText(std::optional<qint64> count)
{
    if (!count || *count < 1)
        return std::nullopt;
    if (*count > 99)
        return QStringLiteral("99+");
    return QString::number(*count);
}

// ---- SupportEntryRow ---------------------------------------------------------------------------------

SupportEntryRow::SupportEntryRow(SupportEntry entry, const QString &title, QWidget *parent)
    : KeyboardFocusShown(parent), m_entry(entry)
{
    // The button's own text holds the title, and paintEvent() reads it back through text().
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void SupportEntryRow::setBadge(std::optional<qint64> count, bool dot)
{
    m_count = count;
    m_dot = dot;
    updateGeometry();
    update();
}

void SupportEntryRow::setTrailingText(std::optional<QString> text)
{
    m_trailing = std::move(text);
    updateGeometry();
    update();
}

namespace {

// The icon ends at 16 + 22 = 38 px, so the title starts 14 px after it. The chevron's 34 + 6
// matches what paintEvent() takes off the right edge; keep the two in step.
constexpr qreal kTitleLeft = 52;
constexpr qreal kChevronRoom = 34 + 6;
constexpr qreal kGap = 8;

QFont titleFont()
{
    return accountFont(style::TextRole::bodyLarge, 500);
}

QFont trailingFont()
{
    return accountFont(style::TextRole::bodySmall, 500);
}

QFont badgeFont()
{
    return accountFont(style::TextRole::labelSmall, 700);
}

} // namespace

qreal SupportEntryRow::badgeWidth() const
{
    const std::optional<QString> badge = badgeShown();
    if (!badge)
        return 0;
    // Five pixels of padding on each side, but never narrower than high, so a single digit sits in
    // a circle and not in an upright oval.
    return std::max<qreal>(kBadgeHeight, QFontMetricsF(badgeFont()).horizontalAdvance(*badge) + 10);
}

QSize SupportEntryRow::sizeHint() const
{
    return {260, rowHeight};
}

void SupportEntryRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void SupportEntryRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void SupportEntryRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown() || focusShown()) {
        // A press picks the pressed opacity; hover and keyboard focus share the other one.
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(c.onSurface, isDown() ? style::stateLayer::pressed
                                                                  : style::stateLayer::hover));
        painter.drawRect(rect());
    }
    const QRectF icon(16, (height() - 22) / 2.0, 22, 22);
    paintIcon(painter, entryIcon(m_entry), icon, c.primary);
    if (dotShown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.error);
        painter.drawEllipse(QRectF(icon.right() - 5, icon.top() - 2, 8, 8));
    }
    // From here on, right is the edge still free. In a 360 px row the chevron starts at 326 and
    // right becomes 320; a 60 px trailing text takes 260 to 320 and leaves 252; a 30 px badge
    // takes 222 to 252 and leaves 214. The title then has 52 to 214, or 162 px.
    qreal right = width() - 34;
    paintIcon(painter, Icons::chevron_right, QRectF(right, (height() - 20) / 2.0, 20, 20),
                     c.onSurfaceVariant);
    right -= 6;
    // One line: the trailing text whole before the chevron (cut only when it alone is wider than the
    // row's room), the title filling what is left.
    if (m_trailing) {
        const QFont font = trailingFont();
        const QFontMetricsF metrics(font);
        // The inner limit of 0 keeps the width from going negative in a row too narrow for any
        // text.
        const qreal w =
            std::min(metrics.horizontalAdvance(*m_trailing), std::max<qreal>(0, right - kTitleLeft));
        painter.setFont(font);
        painter.setPen(c.secondary);
        painter.drawText(QRectF(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(*m_trailing, Qt::ElideRight, w));
        right -= w + kGap;
    }
    if (const std::optional<QString> badge = badgeShown()) {
        const qreal h = kBadgeHeight;
        // The same function that reports the badge's width sizes it here, so measured and painted
        // widths agree.
        const qreal w = badgeWidth();
        const QRectF pill(right - w, (height() - h) / 2.0, w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.error);
        painter.drawRoundedRect(pill, h / 2, h / 2);
        painter.setFont(badgeFont());
        painter.setPen(c.onError);
        painter.drawText(pill, Qt::AlignCenter, *badge);
        right -= w + kGap;
    }
    const QFont font = titleFont();
    const QFontMetricsF titleMetrics(font);
    // When the extras have used up the row this is 0, and the title gives way before they do.
    const qreal textWidth = std::max<qreal>(0, right - kTitleLeft);
    const QRectF titleRect(kTitleLeft, 0, textWidth, height());
    painter.setFont(font);
    painter.setPen(c.onSurface);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, titleRect.width()));
}
