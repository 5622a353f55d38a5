/*
 * Reduces what the store knows about one proxy (selection, delay, running tests) to a small
 * comparable look and paints it as a card. Free functions do the steps: read the inputs, derive
 * the look, compute the geometry, paint. ProxyCard chains them, deriving the look again on every
 * watched change and repainting for it only when it differs. A click is matched against the same
 * geometry, so the delay chip starts a test and the rest of the card selects the proxy.
 */
#include "pages/proxies/proxy_card.h"

#include "common/common_print.h"
#include "common/store/store.h"
#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "pages/proxies/proxy_group_view.h"
#include "providers/derived_state.h"
#include "providers/proxies_action.h"
#include "providers/proxies_delay.h"
#include "providers/proxies_state.h"
#include "state.h"
#include "widgets/card_paint.h"
#include "widgets/emoji_text.h"
#include "widgets/icon.h"
#include "widgets/style_tokens.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>
#include <exception>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The delay colours of the material palette: red for failures, green below 600 ms, amber above. They do
// not follow the theme, so a delay reads the same in every scheme.
constexpr QRgb kTimeoutColor = style::signal::bad;
constexpr QRgb kFastColor = style::signal::good;
constexpr QRgb kSlowColor = style::signal::slowDelay;
constexpr int kSlowFrom = 600;

// Inner padding of the card and the size of its parts.
constexpr qreal kPaddingH = 12;
constexpr qreal kChipHeight = 20;
constexpr qreal kChipPaddingH = 6;
constexpr qreal kGap = 8;
constexpr qreal kMarkSize = 12;
constexpr qreal kMarkInset = 3;
constexpr auto kSpinnerTurn = 1000ms;

QFont nameFont()
{
    QFont font = style::Theme::current().font(style::TextRole::bodyMedium);
    style::setTextWeight(font, QFont::DemiBold);
    return font;
}

QFont chipFont()
{
    return style::Theme::current().font(style::TextRole::labelSmall);
}

// Takes the proxy and the URL by value, because the coroutine may outlive its caller's arguments;
// the store is a reference and must outlive the test. No one awaits the result, so exceptions end
// here in the log.
QCoro::Task<> runDetachedTest(store::Store &store, Proxy proxy, std::optional<QString> testUrl)
{
    try {
        auto testing = proxyDelayTest(store, std::move(proxy), std::move(testUrl));
        co_await std::move(testing);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("proxy delay test error: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    } catch (...) {
        commonPrint().log(QStringLiteral("proxy delay test error"), LogLevel::warning);
    }
}

void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, qreal phase)
{
    // A chip's icon box is 12 wide, which gives a stroke of exactly 1.5; smaller boxes keep that
    // minimum. The pen is centred on its path, so the arc is moved in by half a stroke to stay
    // inside the box.
    const qreal stroke = std::max<qreal>(1.5, box.width() / 8.0);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF arc = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Qt counts angles anticlockwise in sixteenths of a degree.
    const int start = int(-phase * 360.0 * 16.0) + 90 * 16;
    painter.drawArc(arc, start, -270 * 16);
}

void paintCheckCircle(QPainter &painter, const QRectF &box, const QColor &fill, const QColor &mark)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(box);
    paintIcon(painter, Icons::check, box.adjusted(1.5, 1.5, -1.5, -1.5), mark);
}

// A chip without text is as wide as it is high, a circle for the icon or the spinner. Otherwise
// the text width is rounded up and padded on both sides: 41.3 becomes 42 + 12 = 54.
qreal chipWidth(const DelayChip &chip)
{
    if (chip.text.isEmpty())
        return kChipHeight;
    return std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(chip.text)) + 2 * kChipPaddingH;
}

} // namespace

// The order of the checks matters: a running test hides the last delay, and a missing delay is
// told apart before the value is read. A negative delay is a timeout; 599 gives a fast "599 ms"
// and 600 a slow "600 ms".
DelayChip delayChipOf(std::optional<int> delay, bool testing)
{
    if (testing)
        return {DelayChipKind::testing, {}};
    if (!delay)
        return {DelayChipKind::untested, {}};
    if (*delay < 0)
        return {DelayChipKind::timeout, QStringLiteral("Timeout")};
    const QString text = QString::number(*delay) + QStringLiteral(" ms");
    return {*delay < kSlowFrom ? DelayChipKind::fast : DelayChipKind::slow, text};
}

QColor delayChipColor(DelayChipKind kind)
{
    switch (kind) {
    case DelayChipKind::timeout:
        return QColor::fromRgba(kTimeoutColor);
    case DelayChipKind::fast:
        return QColor::fromRgba(kFastColor);
    case DelayChipKind::slow:
        return QColor::fromRgba(kSlowColor);
    // These two kinds carry no text and take the theme's primary colour for their spinner or icon.
    // They are listed instead of using a default label, so a compiler can warn about a kind added
    // later.
    case DelayChipKind::testing:
    case DelayChipKind::untested:
        break;
    }
    return style::Theme::current().colors().primary;
}

// Gathers in one place what a look depends on. Each input read here needs its listener in
// watchProxyCardInputs(), or cards would keep an outdated look when it changes. Without a profile
// the selected map stays at its default.
ProxyCardInputs readProxyCardInputs(store::Store &store, const QString &groupName)
{
    ProxyCardInputs inputs;
    inputs.groups = store.read(groupsProvider);
    const std::optional<Profile> &profile = store.read(currentProfileProvider);
    if (profile)
        inputs.selectedMap = profile->selectedMap;
    inputs.delays = store.read(delayDataSourceProvider);
    inputs.testing = store.read(delayTestingProvider);
    inputs.effectiveTestUrl = store.read(effectiveTestUrlProvider);
    inputs.selectedName = store.read(getSelectedProxyNameProvider(groupName));
    inputs.storedName = store.read(getProxyNameProvider(groupName));
    return inputs;
}

std::vector<store::Subscription> watchProxyCardInputs(store::Store &store, const QString &groupName,
                                                      std::function<void()> changed)
{
    // Generic parameters let one callback serve providers of different value types. The old and
    // new values are ignored, since the receiver reads all inputs again.
    auto any = [changed](const auto *, const auto &) { changed(); };
    std::vector<store::Subscription> subscriptions;
    subscriptions.push_back(store.listen(groupsProvider, any));
    subscriptions.push_back(store.listen(selectedMapProvider, any));
    subscriptions.push_back(store.listen(delayDataSourceProvider, any));
    subscriptions.push_back(store.listen(delayTestingProvider, any));
    subscriptions.push_back(store.listen(effectiveTestUrlProvider, any));
    subscriptions.push_back(store.listen(getSelectedProxyNameProvider(groupName), any));
    subscriptions.push_back(store.listen(getProxyNameProvider(groupName), any));
    return subscriptions;
}

ProxyCardLook proxyCardLookOf(const ProxyCardInputs &inputs, GroupType groupType,
                              const std::optional<QString> &testUrl, const Proxy &proxy)
{
    ProxyCardLook look;
    look.name = proxy.name;
    look.selected = inputs.selectedName && *inputs.selectedName == proxy.name;
    // The entry in use and the stored one are compared separately, so in a group of a computed
    // type the two marks can sit on different cards. In other groups the second mark is never set.
    look.fixed = GroupTypeExtension::isComputedSelected(groupType) && inputs.storedName &&
                 *inputs.storedName == proxy.name;
    // The entry's name is resolved through the groups and the selected map. Delay and test state
    // are looked up for the result, while the name and the marks stay those of the card's own
    // entry.
    const SelectedProxyState real =
        computeRealSelectedProxyState(proxy.name, inputs.groups, inputs.selectedMap);
    const QString url = ProxiesStateExt::realTestUrl(testUrl, inputs.effectiveTestUrl);
    const std::optional<int> delay = ProxiesStateExt::delayOf(inputs.delays, real, url);
    // The same URL a test of this entry would run under.
    const QString testedUrl = StringNullExt::takeFirstValid(real.testUrl, {url});
    // Running tests are keyed by URL and proxy together, so a test of the same proxy under another
    // URL does not show here.
    look.chip = delayChipOf(delay, inputs.testing.contains(testedUrl, real.proxyName));
    return look;
}

// Puts into words what the card shows by colour and marks: the name, then the test state or delay,
// then the marks. An untested proxy adds nothing for its chip.
QString proxyCardAccessibleName(const ProxyCardLook &look)
{
    const AppLocalizations &l = appLocalizations();
    QStringList parts{look.name};
    if (look.chip.kind == DelayChipKind::testing)
        parts << l.testingNodeLatency();
    else if (!look.chip.text.isEmpty())
        parts << look.chip.text;
    if (look.selected)
        parts << l.currentSelection();
    if (look.fixed)
        parts << l.selected();
    return parts.join(QStringLiteral(", "));
}

// Shared by painting and hit testing, so a click lands on what is drawn. In a cell 160 wide with a
// chip of 20, the chip starts at 160 - 12 - 20 = 128 and the name runs from 12 to 120. A cell too
// narrow for both gives the name width 0.
ProxyCardGeometry proxyCardGeometry(const QRectF &cell, const ProxyCardLook &look)
{
    ProxyCardGeometry geometry;
    geometry.card = cell;
    const qreal width = chipWidth(look.chip);
    geometry.chip =
        QRectF(cell.right() - kPaddingH - width, cell.center().y() - kChipHeight / 2, width, kChipHeight);
    const qreal nameLeft = cell.left() + kPaddingH;
    geometry.name = QRectF(nameLeft, cell.top(), std::max<qreal>(0, geometry.chip.left() - kGap - nameLeft),
                           cell.height());
    // Marks fill the top right corner from the right. At width 160 the check starts at 145 and a
    // badge beside it at 131; a badge alone takes the place at 145. A mark not wanted keeps an
    // empty rectangle, which the painting tests for.
    qreal markRight = cell.right() - kMarkInset;
    if (look.selected) {
        geometry.check = QRectF(markRight - kMarkSize, cell.top() + kMarkInset, kMarkSize, kMarkSize);
        markRight = geometry.check.left() - 2;
    }
    if (look.fixed)
        geometry.badge = QRectF(markRight - kMarkSize, cell.top() + kMarkInset, kMarkSize, kMarkSize);
    return geometry;
}

void paintProxyCard(QPainter &painter, const QRectF &cell, const ProxyCardLook &look,
                    const ProxyCardPaintState &state)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    const ProxyCardGeometry geometry = proxyCardGeometry(cell, look);
    // The caller's painter is given back as it came, so several cards can be drawn with one
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    CardState cardState;
    cardState.selected = look.selected;
    cardState.active = state.hovered || state.pressed;
    const CardColors colors = resolveCardColors(cardState, scheme);
    const CornerRadii radii = CornerRadii::all(defaultCardRadius);
    paintCardSurface(painter, geometry.card, radii, colors);
    if (state.pressed) {
        painter.fillPath(continuousRectPath(geometry.card, radii),
                         style::withOpacity(colors.foreground, style::stateLayer::pressed));
    }

    // The name: one line, cut with an ellipsis in its middle, so that names told apart by their end (the
    // numbers of one provider's nodes) stay apart; emoji runs in the emoji font.
    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(look.name, Qt::ElideMiddle, geometry.name.width());
    // Centres the line on ascent and descent: with 15 and 5 the baseline lies 5 below the middle,
    // and the text reaches 10 above and 10 below it.
    const qreal baseline = geometry.name.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    qreal x = geometry.name.left();
    painter.setPen(colors.foreground);
    const QFont emoji = emojiFont(font);
    // The shortened text is split, not the full name, so the ellipsis is drawn as well. Each span
    // moves x on by its width in its own font.
    for (const EmojiSpan &span : emojiSpans(shown)) {
        const QFont &spanFont = span.emoji ? emoji : font;
        painter.setFont(spanFont);
        painter.drawText(QPointF(x, baseline), span.text);
        x += QFontMetricsF(spanFont).horizontalAdvance(span.text);
    }

    // The delay chip.
    const QRectF chip = geometry.chip;
    const qreal chipRadius = chip.height() / 2;
    const QColor tint = delayChipColor(look.chip.kind);
    // No text means testing or untested: a neutral circle with the spinner or the bolt. The inset
    // of 4 leaves a 12 pixel box in a chip 20 high.
    if (look.chip.text.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(scheme.onSurface, style::stateLayer::dragged / 2));
        painter.drawRoundedRect(chip, chipRadius, chipRadius);
        const QRectF icon = chip.adjusted(4, 4, -4, -4);
        if (look.chip.kind == DelayChipKind::testing)
            paintSpinner(painter, icon, tint, state.spinner);
        else
            paintIcon(painter, Icons::bolt, icon, tint);
    } else {
        painter.setPen(QPen(style::withOpacity(tint, 0.6), style::size::outlineWidth));
        painter.setBrush(style::withOpacity(tint, 0.08));
        const QRectF inner = chip.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(inner, chipRadius, chipRadius);
        painter.setPen(tint);
        painter.setFont(chipFont());
        painter.drawText(chip, Qt::AlignCenter, look.chip.text);
    }

    // The marks: the check circle of the entry in use, the badge of the entry the user fixed.
    if (!geometry.check.isEmpty())
        paintCheckCircle(painter, geometry.check, scheme.primary, scheme.onPrimary);
    // Nested circles: an outer one of 12, an inner one of 9, and a check icon of 6 within that.
    if (!geometry.badge.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(scheme.secondaryContainer);
        painter.drawEllipse(geometry.badge);
        paintCheckCircle(painter, geometry.badge.adjusted(1.5, 1.5, -1.5, -1.5), scheme.inversePrimary,
                         scheme.onPrimaryContainer);
    }
    painter.restore();
}

// Only selector groups and groups of a computed type accept a choice; for others the user gets a
// notice and nothing is stored.
void selectProxyInGroup(store::Store &store, const QString &groupName, GroupType groupType,
                        const Proxy &proxy)
{
    if (groupType != GroupType::Selector && !GroupTypeExtension::isComputedSelected(groupType)) {
        globalState().showNotifier(appLocalizations().notSelectedTip());
        return;
    }
    ProxiesAction &action = store.notifier(proxiesActionProvider);
    const std::optional<QString> stored = store.read(getProxyNameProvider(groupName));
    QString next = proxy.name;
    // A second tap on the entry the user fixed hands the choice back to the core.
    if (GroupTypeExtension::isComputedSelected(groupType) && stored == proxy.name)
        next.clear();
    // Runs from a pointer event: nothing may escape into the event loop.
    try {
        // The map has to be updated first: the name it returns is what the debounced change is
        // given.
        const QString storedName = action.updateCurrentSelectedMap(groupName, next);
        action.changeProxyDebounce(groupName, storedName);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("select proxy error: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
}

// QCoro tasks start at once and run on after their task object is dropped, so the test continues
// when this returns. The proxy and the URL are copied into the coroutine at the call.
void startProxyDelayTest(store::Store &store, const Proxy &proxy, const std::optional<QString> &testUrl)
{
    [[maybe_unused]] auto running = runDetachedTest(store, proxy, testUrl);
}

DelaySpinner::DelaySpinner(QObject *parent) : QObject(parent), m_turn(kSpinnerTurn)
{
    connect(&m_turn, &Animation::valueChanged, this, &DelaySpinner::changed);
    // The animation covers a single turn; starting it again from 0 each time it finishes makes the
    // spinner run without end while active.
    connect(&m_turn, &Animation::finished, this, [this] {
        if (m_active)
            m_turn.forward(0);
    });
}

void DelaySpinner::setActive(bool active)
{
    // Cards call this on every refresh, so an unchanged state must not throw a running turn back
    // to its start.
    if (m_active == active)
        return;
    // Set before stop(), so that a finished signal raised by stopping would not start another
    // turn.
    m_active = active;
    if (active)
        m_turn.forward(0);
    else
        m_turn.stop();
}

ProxyCard::ProxyCard(store::Store &store, QString groupName, Proxy proxy, GroupType groupType,
                     ProxyCardType cardType, std::optional<QString> testUrl, QWidget *parent)
    : QWidget(parent), m_store(store), m_groupName(std::move(groupName)), m_proxy(std::move(proxy)),
      m_groupType(groupType), m_cardType(cardType), m_testUrl(std::move(testUrl))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    connect(&m_spinner, &DelaySpinner::changed, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
    // The listeners are not asked to fire on registration, so the refresh() below fills in the
    // first look. The callback uses this card, and the subscriptions are therefore kept as its
    // member.
    m_watching = watchProxyCardInputs(m_store, m_groupName, [this] { refresh(); });
    refresh();
}

ProxyCard::~ProxyCard() = default;

QSize ProxyCard::sizeHint() const
{
    return {160, getSheetItemHeight(m_cardType)};
}

void ProxyCard::refresh()
{
    const ProxyCardLook look =
        proxyCardLookOf(readProxyCardInputs(m_store, m_groupName), m_groupType, m_testUrl, m_proxy);
    m_spinner.setActive(look.chip.kind == DelayChipKind::testing);
    // The watched values cover every proxy, so most of their changes may leave this card alone;
    // comparing looks saves the repaint.
    if (look == m_look)
        return;
    m_look = look;
    update();
}

void ProxyCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The phase is taken at paint time and kept out of the look. Spinner ticks can thus repaint
    // the card directly without reading the store again.
    m_paint.spinner = m_spinner.phase();
    paintProxyCard(painter, QRectF(rect()), m_look, m_paint);
}

void ProxyCard::enterEvent(QEnterEvent *event)
{
    m_paint.hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ProxyCard::leaveEvent(QEvent *event)
{
    m_paint.hovered = false;
    // Dropping the press here means that a later release no longer counts as a click.
    m_paint.pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void ProxyCard::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class, which ignores the event so that it can reach the parent
    // widget. A left press stays accepted, and its release therefore comes back to this card.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_paint.pressed = true;
    update();
}

void ProxyCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_paint.pressed)
        return QWidget::mouseReleaseEvent(event);
    m_paint.pressed = false;
    update();
    // Releasing outside the card cancels the click, after the pressed look has been cleared.
    if (!rect().contains(event->position().toPoint()))
        return;
    // This geometry() returns the card's parts; it is not QWidget's rectangle of the same name.
    const ProxyCardGeometry parts = geometry();
    if (parts.chip.contains(event->position())) {
        // A click on the chip never selects the proxy: when the chip is not tappable the click is
        // simply used up.
        if (m_look.chip.tappable())
            startProxyDelayTest(m_store, m_proxy, m_testUrl);
        return;
    }
    selectProxyInGroup(m_store, m_groupName, m_groupType, m_proxy);
}
