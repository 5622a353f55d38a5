/*
 * Draws the card that shows the chosen proxy and turns clicks and keys into the two tap callbacks.
 * setInputs hands in what the owner has derived; rewatch then subscribes to the store, and the
 * callbacks keep copies of the selection, its groups and the delay. recompute condenses these into
 * the text, the accessible name and the delay subscription, and paintEvent draws from that cached
 * state. rewatch has to run whenever the inputs change, because the subscriptions are bound to the
 * group name held in them.
 */
#include "pages/home/proxy_selector_card.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/home/user_subscription_card_parts.h"
#include "providers/proxies_state.h"
#include "widgets/emoji_text.h"
#include "widgets/sized_text.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kRadius = 10;
constexpr int kPadX = 12;
constexpr int kProxySelectorCardIconGap = 10;
constexpr int kCaptionGap = 2;
constexpr int kPillMargin = 5;
constexpr int kPillPadX = 6;
constexpr qreal kPillRadius = 11;
constexpr int kChevronPad = 3;
constexpr int kFastDelay = 100;
constexpr int kSlowDelay = 200;

struct CardMetrics
{
    int padY;
    int badge;
    int badgeIcon;
    qreal captionPx;
    qreal textPx;
    int pillHeight;
    qreal pillPx;
    int chevron;
};

// The values fill CardMetrics by position, so their order must follow its members. The vertical
// padding and the badge give a least height of 2 * 4 + 32 = 40 narrow and 2 * 5 + 34 = 44 wide.
CardMetrics cardMetricsFor(bool narrow)
{
    return narrow ? CardMetrics{4, 32, 16, 11, 13, 19, 10, 20} : CardMetrics{5, 34, 17, 12, 14, 20, 10.5, 21};
}

std::optional<Group> findGroup(const QList<Group> &groups, const QString &name)
{
    const auto it =
        std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.name == name; });
    return it == groups.end() ? std::nullopt : std::optional<Group>(*it);
}

} // namespace

// The checks run in order of precedence: disabled, no proxies, nothing selected, then the
// selection itself. While disabled, only an absent message falls back to the default text; an
// empty one is returned as it is.
QString resolveProxySelectorText(bool hasProxies, bool enabled, const std::optional<QString> &statusMessage,
                                 const std::optional<Group> &group, const std::optional<Group> &nestedGroup,
                                 const std::optional<QString> &selected)
{
    if (!enabled)
        return statusMessage.value_or(appLocalizations().invalidSubscription());
    // Nothing to choose from because the subscription could not be loaded: say why, not just what to do.
    if (!hasProxies)
        return statusMessage && !statusMessage->isEmpty() ? *statusMessage
                                                          : appLocalizations().clickToUpdateNodes();
    if (!selected)
        return appLocalizations().noNodesAvailable();
    if (selected->isEmpty() || !group)
        return *selected;
    // With "Auto" selected and its group currently using "Node 1", the text is "Auto → Node 1". A
    // nested group of another type, or one without a current proxy, shows only its own name.
    if (nestedGroup &&
        (nestedGroup->type == GroupType::URLTest || nestedGroup->type == GroupType::Fallback) &&
        nestedGroup->now && !nestedGroup->now->isEmpty())
        return *selected + QStringLiteral(" → ") + *nestedGroup->now;
    return *selected;
}

// Both limits are exclusive: 99 is green, 100 and 199 are orange, 200 is red. Zero and negative
// values would come out green, but shownDelay drops them before the pill asks for a colour.
QColor proxyDelayColor(int delay)
{
    if (delay < kFastDelay)
        return QColor::fromRgba(homeCardColor::green);
    if (delay < kSlowDelay)
        return QColor::fromRgba(homeCardColor::orange);
    return QColor::fromRgba(homeCardColor::red);
}

// ---------------------------------------------------------------------------------------------

ProxySelectorCard::ProxySelectorCard(store::Store &store, QWidget *parent)
    : KeyboardFocusShown(parent), m_store(store)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
    // m_text and the accessible name hold translated strings, so a new language needs a recompute
    // and not just a repaint.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        recompute();
        updateGeometry();
        update();
    });
    rewatch();
}

ProxySelectorCard::~ProxySelectorCard() = default;

void ProxySelectorCard::setInputs(const ProxySelectorCardInputs &inputs)
{
    // Equal inputs stop here, which keeps the running subscriptions instead of dropping and
    // rebuilding them.
    if (inputs == m_inputs)
        return;
    // Compared before m_inputs is overwritten; of the inputs only isNarrow enters sizeHint, so
    // only its change needs a new layout.
    const bool narrowChanged = inputs.isNarrow != m_inputs.isNarrow;
    m_inputs = inputs;
    rewatch();
    if (narrowChanged)
        updateGeometry();
}

// Drops the subscriptions and everything learned from them before subscribing again, so no value
// of the previous group survives in the card. Without proxies or a group name it stays
// unsubscribed and recompute falls back to a message.
void ProxySelectorCard::rewatch()
{
    // Each watch follows one narrow value, so unrelated changes of the group list redraw nothing.
    m_delayWatch.reset();
    m_selectedWatch.reset();
    m_groupsWatch.reset();
    m_selected.reset();
    m_group.reset();
    m_nestedGroup.reset();
    m_delay.reset();
    if (m_inputs.hasProxies && m_inputs.groupName) {
        m_selectedWatch = m_store.watch(getSelectedProxyNameProvider(*m_inputs.groupName),
                                        [this](const std::optional<QString> &selected) {
                                            m_selected = selected;
                                            recompute();
                                        });
        // setInputs calls rewatch right after replacing the inputs, and that drops this
        // subscription, so the callback doesn't meet a missing groupName.
        m_groupsWatch = m_store.watch(groupsProvider, [this](const QList<Group> &groups) {
            std::optional<Group> group = findGroup(groups, *m_inputs.groupName);
            std::optional<Group> nested =
                m_selected && !m_selected->isEmpty() ? findGroup(groups, *m_selected) : std::nullopt;
            if (group == m_group && nested == m_nestedGroup)
                return;
            m_group = std::move(group);
            m_nestedGroup = std::move(nested);
            recompute();
        });
    }
    recompute();
}

void ProxySelectorCard::recompute()
{
    // The nested group follows the selection.
    if (m_groupsWatch.isActive()) {
        // A new selection reaches only the selection callback, so the nested group is looked up
        // again here; resolving the text before this would pair the new name with the old group's
        // current proxy.
        const QList<Group> &groups = m_store.read(groupsProvider);
        m_nestedGroup = m_selected && !m_selected->isEmpty() ? findGroup(groups, *m_selected) : std::nullopt;
    }
    m_text = resolveProxySelectorText(m_inputs.hasProxies, m_inputs.enabled, m_inputs.statusMessage, m_group,
                                      m_nestedGroup, m_selected);
    setAccessibleName(appLocalizations().nodeSelection() + QStringLiteral(": ") + m_text);

    const bool wantsDelay = m_inputs.hasProxies && m_inputs.enabled && m_selected.has_value();
    const DelayQuery query{m_selected.value_or(QString()), m_group && m_group->testUrl
                                                               ? m_group->testUrl
                                                               : std::optional<QString>(QString())};
    if (!wantsDelay) {
        m_delayWatch.reset();
        m_delay.reset();
    } else {
        // Each recompute subscribes anew, since the query may now name another proxy or test URL.
        // The comparison in the callback spares a repaint and an accessibility event when the
        // delay is the same.
        m_delayWatch = m_store.watch(getDelayProvider(query), [this](const std::optional<int> &delay) {
            if (delay != m_delay) {
                m_delay = delay;
                accessibleDescriptionChanged();
                update();
            }
        });
    }
    update();
}

std::optional<int> ProxySelectorCard::shownDelay() const
{
    // A delay counts only above 0: 0 or -1 gives none and no pill, 1 gives a pill.
    // accessibleDetail and paintEvent both ask here, so the spoken description and the pill agree.
    if (!(m_inputs.hasProxies && m_inputs.enabled && m_selected) || !m_delay || *m_delay <= 0)
        return std::nullopt;
    return m_delay;
}

QString ProxySelectorCard::accessibleDetail() const
{
    const std::optional<int> delay = shownDelay();
    return delay ? QString::number(*delay) + QStringLiteral("ms") : QString();
}

QStringList ProxySelectorCard::accessibleActions() const
{
    return {QAccessibleActionInterface::pressAction()};
}

QSize ProxySelectorCard::sizeHint() const
{
    const CardMetrics m = cardMetricsFor(m_inputs.isNarrow);
    const QFontMetricsF caption(homeCardFont(m.captionPx, 500));
    const QFontMetricsF text(homeCardFont(m.textPx, 600));
    const qreal column = caption.height() + kCaptionGap + text.height();
    // The badge sets the height unless the two text lines and their gap are taller: a wide card
    // with a 38 px column becomes 2 * 5 + 38 = 48.
    const int height = int(std::ceil(2 * m.padY + std::max<qreal>(m.badge, column)));
    return {240, height};
}

QSize ProxySelectorCard::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void ProxySelectorCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    const CardMetrics m = cardMetricsFor(m_inputs.isNarrow);
    const bool enabled = m_inputs.enabled;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The half-pixel inset puts the 1 px outline on whole pixels; without it half of the line
    // would fall outside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor tint = enabled ? c.primary : c.onSurface;
    painter.setPen(QPen(style::withOpacity(enabled ? c.primary : c.outlineVariant, enabled ? 0.25 : 0.6), 1));
    painter.setBrush(style::withOpacity(tint, enabled ? 0.06 : 0.03));
    painter.drawRoundedRect(box, kRadius, kRadius);
    if (m_pressed || m_hovered || focusShown()) {
        painter.setPen(Qt::NoPen);
        const qreal layer = m_pressed      ? style::stateLayer::pressed
                            : focusShown() ? style::stateLayer::focus
                                           : style::stateLayer::hover;
        painter.setBrush(style::withOpacity(tint, layer));
        painter.drawRoundedRect(box, kRadius, kRadius);
    }

    // Badge.
    qreal x = kPadX;
    const QRectF badge(x, (height() - m.badge) / 2.0, m.badge, m.badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::withOpacity(tint, enabled ? 0.12 : 0.06));
    painter.drawEllipse(badge);
    const QColor badgeIcon = enabled ? c.primary : style::withOpacity(c.onSurface, 0.5);
    paintIcon(painter, Icons::public_,
                      QRectF(badge.center().x() - m.badgeIcon / 2.0, badge.center().y() - m.badgeIcon / 2.0,
                             m.badgeIcon, m.badgeIcon),
                      badgeIcon);
    x = badge.right() + kProxySelectorCardIconGap;

    // Right side: chevron, then the delay pill left of it.
    const qreal chevronOuter = m.chevron + 2 * kChevronPad;
    // `right` moves left as items are placed. In a wide-style card of 240 px it starts at 228, the
    // 27 px chevron circle takes it to 201, and a pill with 30 px of text (5 margin, 12 padding)
    // to 154.
    qreal right = width() - kPadX;
    const QRectF chevronCircle(right - chevronOuter, (height() - chevronOuter) / 2.0, chevronOuter,
                               chevronOuter);
    if (enabled) {
        painter.setBrush(style::withOpacity(c.primary, 0.10));
        painter.drawEllipse(chevronCircle);
    }
    paintIcon(painter, Icons::chevron_right,
                      chevronCircle.adjusted(kChevronPad, kChevronPad, -kChevronPad, -kChevronPad),
                      enabled ? c.primary : style::withOpacity(c.onSurface, 0.35));
    right = chevronCircle.left();

    if (const std::optional<int> delay = shownDelay()) {
        const QColor color = proxyDelayColor(*delay);
        const QFont pillFont = homeCardFont(m.pillPx, 600);
        const QString label = QString::number(*delay) + QStringLiteral("ms");
        const qreal textWidth = SizedFontMetrics(pillFont).horizontalAdvance(label);
        const QRectF pill(right - kPillMargin - textWidth - 2 * kPillPadX, (height() - m.pillHeight) / 2.0,
                          textWidth + 2 * kPillPadX, m.pillHeight);
        painter.setPen(QPen(style::withOpacity(color, 0.30), 0.5));
        painter.setBrush(style::withOpacity(color, 0.12));
        painter.drawRoundedRect(pill, kPillRadius, kPillRadius);
        painter.setFont(pillFont);
        painter.setPen(color);
        drawSizedText(painter, pill, Qt::AlignCenter, label);
        right = pill.left();
    }

    // Caption and text.
    const QFont captionFont = homeCardFont(m.captionPx, 500);
    const QFont textFont = emojiFont(homeCardFont(m.textPx, 600));
    const QFontMetricsF cm(captionFont);
    const QFontMetricsF tm(textFont);
    // The text gets what lies between the badge and the items on the right, less 4 px; in the same
    // example x is 56, which leaves 94. The clamp keeps a very small card from eliding to a
    // negative width.
    const qreal available = std::max<qreal>(0, right - 4 - x);
    const qreal column = cm.height() + kCaptionGap + tm.height();
    const qreal top = (height() - column) / 2.0;
    painter.setFont(captionFont);
    painter.setPen(style::withOpacity(c.onSurface, 0.70));
    painter.drawText(QRectF(x, top, available, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     cm.elidedText(appLocalizations().nodeSelection(), Qt::ElideRight, available));
    painter.setFont(textFont);
    painter.setPen(enabled ? c.primary : style::withOpacity(c.onSurface, 0.60));
    painter.drawText(QRectF(x, top + cm.height() + kCaptionGap, available, tm.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(m_text, Qt::ElideRight, available));
}

void ProxySelectorCard::activate()
{
    // This is the card's own flag and not QWidget's enabled state: a disabled card still gets
    // clicks and keys, which lets onDisabledTap run.
    if (m_inputs.enabled) {
        if (onTap)
            onTap();
    } else if (onDisabledTap) {
        onDisabledTap();
    }
}

void ProxySelectorCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    event->accept();
}

void ProxySelectorCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of any button ends the press; only a left release inside the card, after a press
    // on it, activates. activate comes last, so nothing here touches the card after the callback
    // has run.
    const bool wasPressed = std::exchange(m_pressed, false);
    update();
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void ProxySelectorCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        activate();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ProxySelectorCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ProxySelectorCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}
