/*
 * Draws one proxy group as a scrolling grid of painted cards and turns pointer, keyboard and
 * accessibility input into selections and delay tests. Store watches mark the cached card inputs
 * dirty and ask for a repaint; the next look that is needed reads them again, and painting
 * computes looks for the visible cells alone. Cards have no widgets of their own: an index into
 * m_proxies stands for a card, and cellRect and indexAt translate between indices and viewport
 * positions. Hovered, pressed and current indices therefore have to be reset or remapped whenever
 * the list is replaced. Scroll positions live in a map shared by all views, and m_restoring keeps
 * programmatic scrolling from overwriting them.
 */
#include "pages/proxies/proxy_group_view.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/clash_config.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/proxies_state.h"
#include "widgets/accessible_alert.h"
#include "widgets/card_paint.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/keyboard_focus.h"
#include "widgets/measure.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_manager.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

int baseItemHeight(ProxyCardType type)
{
    switch (type) {
    case ProxyCardType::expand:
        return 56;
    case ProxyCardType::shrink:
        return 52;
    case ProxyCardType::min:
        return 48;
    }
    // Reached only by a value outside the three enumerators; such a value gets the height of the
    // expand card.
    return 56;
}

qreal currentBodyMediumHeight()
{
    // Without a theme manager the height is measured directly from the current theme, so row
    // heights can be computed before one exists.
    if (const ThemeManager *manager = ThemeManager::current())
        return manager->measure().bodyMediumHeight();
    return Measure(style::Theme::current().data()).bodyMediumHeight();
}

} // namespace

int getSheetItemHeight(ProxyCardType type, qreal bodyMediumHeight)
{
    // Text up to 20 high leaves the base height alone, and taller text adds at most 6. For a
    // shrink card, a text height of 23.4 gives 3.4, rounded to 3, so 52 becomes 55; a text height
    // of 40 stops at 58.
    const qreal adjustment = std::clamp(bodyMediumHeight - 20.0, 0.0, 6.0);
    return baseItemHeight(type) + int(std::round(adjustment));
}

int getSheetItemHeight(ProxyCardType type)
{
    return getSheetItemHeight(type, currentBodyMediumHeight());
}

qreal getScrollToSelectedOffset(qsizetype index, int columns, int rowHeight)
{
    // Counts the rows above the entry and the gaps between them, without the top padding. Index 7
    // in 3 columns is row 2: two row heights and one gap. Row 0 yields minus one gap, which the
    // caller has to make up for.
    const qsizetype row = index / std::max(1, columns);
    return qreal(row) * rowHeight + qreal(row - 1) * proxy_grid::spacing;
}

// The result is 0 for no selection, for a name the list does not have and for an empty list alike,
// so it is a valid index only when the list is not empty. Of duplicate names the first wins.
qsizetype selectedProxyIndex(const QList<Proxy> &proxies, const std::optional<QString> &selectedName)
{
    if (!selectedName)
        return 0;
    for (qsizetype i = 0; i < proxies.size(); ++i) {
        if (proxies.at(i).name == *selectedName)
            return i;
    }
    return 0;
}

QList<Proxy> shownProxiesOf(const Group &group, Mode mode)
{
    // Only the GLOBAL group in global mode is filtered; every other combination shows its entries
    // unchanged, DIRECT and REJECT included.
    if (mode != Mode::global || group.name != QLatin1String("GLOBAL"))
        return group.all;
    QList<Proxy> shown;
    shown.reserve(group.all.size());
    for (const Proxy &proxy : group.all) {
        if (proxy.name != QLatin1String("DIRECT") && proxy.name != QLatin1String("REJECT"))
            shown.append(proxy);
    }
    return shown;
}

QString proxiesPageStorageKey(std::optional<qint64> profileId, const QString &groupName)
{
    // The profile id keeps groups of the same name in different profiles apart. Profile 12 with
    // group Auto gives "12_proxiesTabList_Auto", and no profile gives "null_proxiesTabList_Auto".
    const QString id = profileId ? QString::number(*profileId) : QStringLiteral("null");
    return id + QStringLiteral("_proxiesTabList_") + groupName;
}

QHash<QString, int> &proxiesPageScrollMemory()
{
    // One map for the whole process, so a view that is destroyed and built again finds its old
    // position.
    static QHash<QString, int> memory;
    return memory;
}

ProxyGroupView::ProxyGroupView(store::Store &store, Group group, int columns, ProxyCardType cardType,
                               QWidget *parent)
    : QAbstractScrollArea(parent), m_store(store), m_group(std::move(group)), m_columns(std::max(1, columns)),
      m_cardType(cardType)
{
    setFrameShape(QFrame::NoFrame);
    CommonScrollBar::installOverlay(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    // Each turn repaints the whole viewport, not just the spinning chips. Such a full repaint also
    // lets paintEvent notice that no test is visible any more and stop the spinner.
    connect(&m_spinner, &DelaySpinner::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        // A theme change can alter the text height and so the rows. The separate repaint is needed
        // because updateRowHeight returns early when the height stays the same, while colours may
        // still have changed.
        updateRowHeight();
        viewport()->update();
    });
    // Every scroll position is remembered under the page's storage key for the rest of the run.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_restoring)
            proxiesPageScrollMemory().insert(storageKey(), value);
    });

    m_watch.push_back(
        m_store.watch(store::select(patchClashConfigProvider, &ClashConfig::mode), [this](Mode mode) {
            if (mode == m_mode)
                return;
            m_mode = mode;
            rebuildProxies();
        }));
    // Selecting just the id keeps other edits of the profile from touching the scroll position; a
    // new id means a new storage key and so a different remembered place.
    m_watch.push_back(m_store.watch(store::select(currentProfileProvider,
                                                  [](const std::optional<Profile> &profile) {
                                                      return profile ? std::optional<qint64>(profile->id)
                                                                     : std::optional<qint64>();
                                                  }),
                                    [this](const std::optional<qint64> &id) {
                                        if (id == m_profileId)
                                            return;
                                        m_profileId = id;
                                        restoreScroll();
                                    }));
    m_mode = m_store.read(patchClashConfigProvider).mode;
    watchGroup();
    // The row height has to be known before the list and the scroll position are set up, as the
    // scroll range is computed from it.
    updateRowHeight();
    rebuildProxies();
    restoreScroll();
}

ProxyGroupView::~ProxyGroupView() = default;

void ProxyGroupView::setGroup(const Group &group)
{
    if (group == m_group)
        return;
    const bool renamed = group.name != m_group.name;
    m_group = group;
    // The group's name is part of both the store watches and the storage key, so a rename needs
    // new watches and the position kept under the new name. The range may still be that of the old
    // list here; rebuildProxies corrects it when the entries differ.
    if (renamed) {
        watchGroup();
        restoreScroll();
    }
    m_inputsDirty = true;
    rebuildProxies();
}

void ProxyGroupView::setColumns(int columns)
{
    // At least one column, because the layout divides by this number.
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    updateScrollRange();
    viewport()->update();
}

void ProxyGroupView::setCardType(ProxyCardType cardType)
{
    if (cardType == m_cardType)
        return;
    m_cardType = cardType;
    updateRowHeight();
}

void ProxyGroupView::watchGroup()
{
    // Assigning the new vector destroys the subscriptions of the group watched before. The inputs
    // are marked dirty as well, since the cached ones may belong to another group.
    m_groupWatch = watchProxyCardInputs(m_store, m_group.name, [this] { onInputsChanged(); });
    m_inputsDirty = true;
}

void ProxyGroupView::onInputsChanged()
{
    // Has to come before followCurrentLook, which reads the inputs and would otherwise compare
    // against the stale look.
    m_inputsDirty = true;
    viewport()->update();
    followCurrentLook(true);
}

const ProxyCardInputs &ProxyGroupView::inputs() const
{
    // The inputs are read at most once per invalidation, however many cards ask for them, so a
    // burst of store changes between two paints usually costs a single read. This const method
    // refreshes the cache, and everything that needs a look should go through it.
    if (m_inputsDirty) {
        m_inputs = readProxyCardInputs(m_store, m_group.name);
        m_inputsDirty = false;
    }
    return m_inputs;
}

void ProxyGroupView::rebuildProxies()
{
    QList<Proxy> shown = shownProxiesOf(m_group, m_mode);
    if (shown == m_proxies)
        return;
    // The keyboard stays on the same entry wherever the new list has it (a sort by delay moves it).
    const QString currentName =
        m_current >= 0 && m_current < m_proxies.size() ? m_proxies.at(m_current).name : QString();
    m_proxies = std::move(shown);
    // These indices refer to the old list. Clearing the pressed one also means that a release
    // after the list changed does nothing, instead of acting on whichever entry moved into that
    // place.
    m_hovered = -1;
    m_pressed = -1;
    if (m_current >= 0) {
        const auto kept = std::find_if(m_proxies.cbegin(), m_proxies.cend(),
                                       [&](const Proxy &proxy) { return proxy.name == currentName; });
        // If the entry is gone, the keyboard stays at the same index, pulled back to the last card
        // when the list got shorter. An empty list gives -1, which means no current card.
        m_current = kept != m_proxies.cend() ? kept - m_proxies.cbegin()
                                             : std::min<qsizetype>(m_current, m_proxies.size() - 1);
    }
    // Only stores the look of the current entry as the new baseline; announcing here could report
    // the difference between two different entries as a change of one.
    followCurrentLook(false);
    updateScrollRange();
    viewport()->update();
    accessibleItemsChanged();
    accessibleCurrentItemChanged();
}

void ProxyGroupView::updateRowHeight()
{
    const int height = getSheetItemHeight(m_cardType);
    if (height == m_rowHeight)
        return;
    m_rowHeight = height;
    updateScrollRange();
    viewport()->update();
}

int ProxyGroupView::contentHeight() const
{
    // Rounds up so that a partly filled last row counts: 10 entries in 3 columns give (10 + 2) / 3
    // = 4 rows, with 3 gaps between them.
    const qsizetype rows = (m_proxies.size() + m_columns - 1) / m_columns;
    if (rows == 0)
        return proxy_grid::paddingTop + proxy_grid::paddingBottom;
    return int(proxy_grid::paddingTop + rows * m_rowHeight + (rows - 1) * proxy_grid::spacing +
               proxy_grid::paddingBottom);
}

void ProxyGroupView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    // Shrinking the range can clamp the bar's value and emit valueChanged, which would store the
    // clamped value over the remembered one. The previous flag is put back rather than cleared,
    // because restoreScroll calls this with the guard already up and still has to set its own
    // value.
    const bool restoring = m_restoring;
    m_restoring = true;
    bar->setRange(0, std::max(0, contentHeight() - page));
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(m_rowHeight / 2 + proxy_grid::spacing);
    m_restoring = restoring;
    if (!restoring) {
        // A range that grew back (groups arrive after the page) still reaches the kept position.
        const auto kept = proxiesPageScrollMemory().constFind(storageKey());
        // The kept position is applied only once the range reaches it; until then it stays in the
        // map untouched and is tried again at the next range update.
        if (kept != proxiesPageScrollMemory().constEnd() && bar->value() != *kept &&
            *kept <= bar->maximum()) {
            m_restoring = true;
            bar->setValue(*kept);
            m_restoring = false;
        }
    }
}

void ProxyGroupView::restoreScroll()
{
    m_restoring = true;
    updateScrollRange();
    // With too short a range the bar clamps this value. The guard is still up, so the map keeps
    // the full position for updateScrollRange to reach later. A group never scrolled starts at the
    // top.
    verticalScrollBar()->setValue(proxiesPageScrollMemory().value(storageKey(), 0));
    m_restoring = false;
}

QString ProxyGroupView::storageKey() const
{
    return proxiesPageStorageKey(m_profileId, m_group.name);
}

QRect ProxyGroupView::cellRect(qsizetype index) const
{
    const int width = viewport()->width() - proxy_grid::paddingLeft - proxy_grid::paddingRight;
    // The width is fractional, and both edges are rounded separately so that errors do not add up
    // across columns. With 320 usable pixels, 3 columns and a spacing of 8, a cell is 101.33 wide,
    // and the cells cover 0 to 101, 109 to 211 and 219 to 320, counted from the left padding.
    const qreal cellWidth = qreal(width - (m_columns - 1) * proxy_grid::spacing) / m_columns;
    const qsizetype row = index / m_columns;
    const int column = int(index % m_columns);
    const qreal left = proxy_grid::paddingLeft + column * (cellWidth + proxy_grid::spacing);
    const qreal right = left + cellWidth;
    // Subtracting the scroll value gives viewport coordinates, so a result goes stale as soon as
    // the page scrolls.
    const int top = int(proxy_grid::paddingTop + row * (m_rowHeight + proxy_grid::spacing)) -
                    verticalScrollBar()->value();
    // QRect built from two points includes both corners, hence the minus one on the right and
    // bottom.
    return QRect(QPoint(int(std::round(left)), top),
                 QPoint(int(std::round(right)) - 1, top + m_rowHeight - 1));
}

qsizetype ProxyGroupView::indexAt(const QPoint &position) const
{
    const int y = position.y() + verticalScrollBar()->value() - proxy_grid::paddingTop;
    if (y < 0)
        return -1;
    const qsizetype row = y / (m_rowHeight + proxy_grid::spacing);
    // The remainder is the offset inside the row and the gap below it. With rows of 56 and a gap
    // of 8, y = 130 is row 2 at offset 2, a hit, while y = 60 is offset 60 of row 0, in the gap,
    // and hits nothing.
    if (y - row * (m_rowHeight + proxy_grid::spacing) >= m_rowHeight)
        return -1;
    for (int column = 0; column < m_columns; ++column) {
        const qsizetype index = row * m_columns + column;
        if (index >= m_proxies.size())
            return -1;
        if (cellRect(index).contains(position))
            return index;
    }
    return -1;
}

ProxyCardLook ProxyGroupView::lookAt(qsizetype index)
{
    // Counts the looks computed for painting and for pointer releases; the accessibility paths use
    // lookNow and leave the counter alone.
    ++m_computedLooks;
    return lookNow(index);
}

ProxyCardLook ProxyGroupView::lookNow(qsizetype index) const
{
    return proxyCardLookOf(inputs(), m_group.type, m_group.testUrl, m_proxies.at(index));
}

void ProxyGroupView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int scroll = verticalScrollBar()->value();
    const int stride = m_rowHeight + proxy_grid::spacing;
    // Only the rows that cross the dirty band are laid out: the first is the first whose bottom reaches
    // the band (rounded down, so a band starting inside the top row still paints it).
    const qsizetype firstRow = std::max<qsizetype>(
        0,
        qsizetype(std::floor(qreal(dirty.top() + scroll - proxy_grid::paddingTop - m_rowHeight) / stride)) +
            1);
    const qsizetype lastRow = std::max(0, (dirty.bottom() + scroll - proxy_grid::paddingTop) / stride);
    bool testing = false;
    int painted = 0;
    for (qsizetype row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const qsizetype index = row * m_columns + column;
            if (index >= m_proxies.size())
                break;
            const QRect cell = cellRect(index);
            if (!cell.intersects(dirty))
                continue;
            const ProxyCardLook look = lookAt(index);
            testing = testing || look.chip.kind == DelayChipKind::testing;
            ProxyCardPaintState state;
            state.hovered = index == m_hovered;
            state.pressed = index == m_pressed;
            state.spinner = m_spinner.phase();
            paintProxyCard(painter, QRectF(cell), look, state);
            if (index == m_current && showsKeyboardFocus(this))
                paintFocusRing(painter, QRectF(cell), defaultCardRadius);
            ++painted;
        }
    }
    m_paintedCards = painted;
    // A partial repaint that saw no running test does not know about the rest of the page.
    if (testing || dirty.contains(viewport()->rect()))
        m_spinner.setActive(testing && isVisible());
}

void ProxyGroupView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ProxyGroupView::scrollContentsBy(int, int)
{
    // Cell positions are derived from the scroll value while painting, so the whole viewport is
    // drawn again rather than shifted.
    viewport()->update();
}

void ProxyGroupView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_pressed = indexAt(event->position().toPoint());
    if (m_pressed >= 0) {
        viewport()->update(cellRect(m_pressed));
        // The keyboard goes on from the card last pressed.
        if (m_pressed != m_current)
            setCurrent(m_pressed, false);
    }
}

void ProxyGroupView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const qsizetype pressed = m_pressed;
    // Cleared before any return, so no path leaves a card drawn as pressed.
    m_pressed = -1;
    if (pressed < 0)
        return;
    viewport()->update(cellRect(pressed));
    const QPoint position = event->position().toPoint();
    // A press dragged off its card before the release is abandoned.
    if (indexAt(position) != pressed)
        return;
    const Proxy proxy = m_proxies.at(pressed);
    const ProxyCardLook look = lookAt(pressed);
    const ProxyCardGeometry parts = proxyCardGeometry(QRectF(cellRect(pressed)), look);
    // The chip takes the tap even while a test runs and it does nothing, so tapping a spinner
    // never selects the entry.
    if (parts.chip.contains(event->position())) {
        if (look.chip.tappable())
            startProxyDelayTest(m_store, proxy, m_group.testUrl);
        return;
    }
    selectProxyInGroup(m_store, m_group.name, m_group.type, proxy);
}

void ProxyGroupView::mouseMoveEvent(QMouseEvent *event)
{
    const qsizetype hovered = indexAt(event->position().toPoint());
    if (hovered != m_hovered) {
        if (m_hovered >= 0)
            viewport()->update(cellRect(m_hovered));
        m_hovered = hovered;
        if (m_hovered >= 0)
            viewport()->update(cellRect(m_hovered));
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

bool ProxyGroupView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave && m_hovered >= 0) {
        // The leave event arrives at the viewport and no mouse move follows it, so the hover mark
        // has to be removed here.
        viewport()->update(cellRect(m_hovered));
        m_hovered = -1;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ProxyGroupView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Hiding stopped the spinner, and the full repaint starts it again if a test is still visible.
    viewport()->update();
}

void ProxyGroupView::hideEvent(QHideEvent *event)
{
    // A hidden page keeps no animation running.
    m_spinner.setActive(false);
    QAbstractScrollArea::hideEvent(event);
}

void ProxyGroupView::scrollToSelected()
{
    jumpIfReady();
    // Once more after the next frame, for a page that is still being laid out.
    QTimer::singleShot(0, this, [self = QPointer<ProxyGroupView>(this)] {
        if (self)
            self->jumpIfReady();
    });
}

void ProxyGroupView::jumpIfReady()
{
    if (!isVisible())
        return;
    updateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    // Nothing to scroll: the content fits, or the layout has not produced a range yet.
    if (bar->maximum() <= 0)
        return;
    const std::optional<QString> selected = m_store.read(getSelectedProxyNameProvider(m_group.name));
    const qsizetype index = selectedProxyIndex(m_proxies, selected);
    const qreal offset = getScrollToSelectedOffset(index, m_columns, m_rowHeight);
    // Adds the top padding and the gap that getScrollToSelectedOffset leaves out, which gives the
    // top edge of the row. With rows of 56 and a gap of 8, row 2 yields 120 + 8 = 128 plus the
    // padding, that is two strides of 64.
    const qreal target = offset + proxy_grid::paddingTop + proxy_grid::spacing;
    bar->setValue(int(std::min<qreal>(target, bar->maximum())));
}

void ProxyGroupView::keyPressEvent(QKeyEvent *event)
{
    const qsizetype count = m_proxies.size();
    if (count == 0)
        return QAbstractScrollArea::keyPressEvent(event);
    if (isActivationKey(event)) {
        event->accept();
        noteKeyboardFocus(this);
        // A held key is accepted but picks only once; repeats would otherwise alternately fix and
        // release an entry in a URLTest or Fallback group.
        if (!event->isAutoRepeat())
            pickCurrent();
        return;
    }
    const qsizetype current = std::clamp<qsizetype>(m_current, 0, count - 1);
    const qsizetype last = count - 1;
    // Whole rows that fit the viewport, but at least one so that paging moves even in a very low
    // window.
    const qsizetype pageRows = std::max(1, viewport()->height() / (m_rowHeight + proxy_grid::spacing));
    qsizetype next = current;
    switch (event->key()) {
    case Qt::Key_Left:
        next = current - 1;
        break;
    case Qt::Key_Right:
        next = current + 1;
        break;
    case Qt::Key_Up:
        next = current - m_columns;
        break;
    case Qt::Key_Down:
        next = current + m_columns;
        // From the row above a shorter last row, Down still reaches its last card.
        if (next > last && current / m_columns < last / m_columns)
            next = last;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = last;
        break;
    case Qt::Key_PageUp:
        next = current - pageRows * m_columns;
        // Paging past the top stops in the first row of the same column: card 7 of 3 columns goes
        // to card 1.
        if (next < 0)
            next = current % m_columns;
        break;
    case Qt::Key_PageDown:
        next = std::min(current + pageRows * m_columns, last);
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
    noteKeyboardFocus(this);
    // The first navigation key only brings the keyboard to the selected entry, or to the first
    // card without one, whichever key it was.
    if (m_current < 0)
        next = selectedProxyIndex(m_proxies, inputs().selectedName);
    if (next >= 0 && next <= last && next != m_current)
        setCurrent(next);
}

void ProxyGroupView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // A click makes the card under the pointer the current one; the keyboard comes to the one it left,
    // or to the group's selected entry.
    if (event->reason() == Qt::MouseFocusReason || m_proxies.isEmpty())
        return;
    if (m_current < 0)
        m_current = selectedProxyIndex(m_proxies, inputs().selectedName);
    // Only the keyboard scrolls to where it arrives: a window coming to the front keeps the page's place.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        ensureVisible(m_current);
    viewport()->update(cellRect(m_current));
    accessibleFocusEntered();
}

void ProxyGroupView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (m_current >= 0 && m_current < m_proxies.size())
        viewport()->update(cellRect(m_current));
}

void ProxyGroupView::setCurrent(qsizetype index, bool reveal)
{
    // The old card is repainted before the index changes, to drop its focus ring. The new one is
    // repainted after revealing it, because scrolling changes its rectangle.
    if (m_current >= 0 && m_current < m_proxies.size())
        viewport()->update(cellRect(m_current));
    m_current = index;
    followCurrentLook(false);
    if (reveal)
        ensureVisible(index);
    viewport()->update(cellRect(index));
    accessibleCurrentItemChanged();
}

void ProxyGroupView::ensureVisible(qsizetype index)
{
    if (index < 0 || index >= m_proxies.size())
        return;
    const QRect cell = cellRect(index);
    QScrollBar *bar = verticalScrollBar();
    // The top edge is checked first, so in a viewport too low for a whole card its top is what
    // shows. Either branch moves the bar just far enough to leave the padding between the card and
    // the edge.
    if (cell.top() < proxy_grid::paddingTop)
        bar->setValue(bar->value() + cell.top() - proxy_grid::paddingTop);
    else if (cell.bottom() >= viewport()->height() - proxy_grid::paddingBottom)
        bar->setValue(bar->value() + cell.bottom() + 1 - viewport()->height() + proxy_grid::paddingBottom);
}

void ProxyGroupView::pickCurrent()
{
    if (m_current >= 0 && m_current < m_proxies.size())
        selectProxyInGroup(m_store, m_group.name, m_group.type, m_proxies.at(m_current));
}

void ProxyGroupView::followCurrentLook(bool announce)
{
    if (!accessibleChangesHeard() || m_current < 0 || m_current >= m_proxies.size()) {
        // With no listener or no current card the baseline is dropped, so the first look seen
        // later is only recorded and not announced as a change against an old one.
        m_currentLook.reset();
        return;
    }
    const ProxyCardLook look = lookNow(m_current);
    if (announce && m_currentLook && *m_currentLook != look) {
        if (m_currentLook->selected != look.selected) {
            QAccessible::State selection;
            // In a state change event a set flag names the state that changed, not its new value,
            // so it is true for deselection too.
            selection.selected = true;
            accessibleItemStateChanged(int(m_current), selection);
            // The desktop's reader says a new selection of the entry it is on only when Space made it,
            // and no new name of a list's entry: the entry the keyboard is on, chosen, is read out.
            if (look.selected && hasFocus()) {
                if (!m_note)
                    m_note = new SpokenNote(this);
                m_note->show();
                m_note->say(proxyCardAccessibleName(look));
            }
        }
        // Sent for every difference in the look, since the accessible name also carries the delay
        // and the running test.
        accessibleItemNameChanged(int(m_current));
    }
    m_currentLook = look;
}

AccessibleItem ProxyGroupView::accessibleItem(int index) const
{
    AccessibleItem item;
    const ProxyCardLook look = lookNow(index);
    item.role = QAccessible::ListItem;
    item.text = proxyCardAccessibleName(look);
    // Cells are laid out in viewport coordinates, while the item is reported in those of this
    // widget; accessibleItemAt takes the same offset off again.
    item.rect = cellRect(index).translated(viewport()->geometry().topLeft());
    item.state.selectable = true;
    item.state.selected = look.selected;
    item.state.busy = look.chip.kind == DelayChipKind::testing;
    item.actions = {QAccessibleActionInterface::pressAction()};
    // The chip's own tap: a test of this entry.
    if (look.chip.tappable())
        item.actions << appLocalizations().latencyTest();
    return item;
}

int ProxyGroupView::accessibleItemAt(const QPoint &position) const
{
    return int(indexAt(position - viewport()->geometry().topLeft()));
}

void ProxyGroupView::doAccessibleItemAction(int index, const QString &action)
{
    const Proxy proxy = m_proxies.at(index);
    // Every action other than the press is taken as the delay test, so a further action offered by
    // accessibleItem needs its own branch here.
    if (action == QAccessibleActionInterface::pressAction())
        selectProxyInGroup(m_store, m_group.name, m_group.type, proxy);
    else
        startProxyDelayTest(m_store, proxy, m_group.testUrl);
}
