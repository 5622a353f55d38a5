/*
 * Shows one tab and one page of cards per proxy group, and an empty state while there are no
 * groups or no tabs. Two store values drive it: the controller state (group names and the current
 * name) resets the tab bar, the tab state (groups, columns, card type) refreshes the pages. Both
 * end in rebuild(), which keeps pages only for visited tabs and the neighbours of the current one.
 * A tab change travels the other way: a zero timer writes the group's name to the store, unless
 * the tabs were replaced in the meantime.
 */
#include "pages/proxies/proxies_tab_view.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/proxies/proxy_group_view.h"
#include "pages/proxies/proxy_tab_bar.h"
#include "providers/derived_state.h"
#include "providers/proxies_action.h"
#include "providers/proxies_delay.h"
#include "providers/theme_state.h"
#include "widgets/card.h"
#include "widgets/choice_button.h"
#include "widgets/empty_state.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"
#include "widgets/sheet.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace {

// Serves as the button's width and as the overflow inset given to the tab bar, so the two stay in
// step.
constexpr int kMoreWidth = 56;

// The button laid over the right end of an overflowing tab bar, on a background that fades in from
// transparent over its first tenth.
class GroupMoreButton : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit GroupMoreButton(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        applyWithLanguage(this, [this] { setAccessibleName(appLocalizations().more()); });
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    }

    // A downward arrow in the mobile view, a chevron pointing right otherwise.
    void setMobile(bool mobile)
    {
        if (mobile == m_mobile)
            return;
        m_mobile = mobile;
        update();
    }
    bool isMobile() const { return m_mobile; }

    QSize sizeHint() const override { return {kMoreWidth, style::size::minTarget}; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &scheme = style::Theme::current().colors();
        // At a width of 56 the fade takes the first 5.6 pixels. The rest is filled with the
        // surface colour, so that the tabs running underneath do not show behind the icon.
        QLinearGradient fade(0, 0, width(), 0);
        fade.setColorAt(0, style::withOpacity(scheme.surface, 0));
        fade.setColorAt(0.1, scheme.surface);
        fade.setColorAt(1, scheme.surface);
        painter.fillRect(rect(), fade);

        const qreal side = style::size::minTarget;
        // A square at the right end, centred vertically. Only this part shows the hover circle and
        // the focus ring, but the whole width takes clicks, since the button's hit area is not
        // narrowed.
        const QRectF target(width() - side, (height() - side) / 2.0, side, side);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::withOpacity(
                scheme.onSurfaceVariant, isDown() ? style::stateLayer::pressed : style::stateLayer::hover));
            painter.drawEllipse(target);
        }
        if (focusShown())
            paintFocusRing(painter, target, side / 2);
        const qreal icon = style::size::icon;
        const QRectF glyph(target.center().x() - icon / 2, target.center().y() - icon / 2, icon, icon);
        if (!m_mobile) {
            // Positive angles turn clockwise in Qt, so -90 makes the downward arrow point right.
            // Moving the origin to the glyph's centre and back turns it in place. The circle and
            // the ring are painted before this and are not affected.
            painter.translate(glyph.center());
            painter.rotate(-90);
            painter.translate(-glyph.center());
        }
        paintIcon(painter, Icons::expand_more, glyph, scheme.onSurfaceVariant);
    }

  private:
    bool m_mobile = false;
};

// Children laid out left to right, wrapped, every run centred: the group of the choices they are.
class CenteredWrap : public ChoiceGroup
{
  public:
    explicit CenteredWrap(QWidget *parent = nullptr) : ChoiceGroup(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // Adding does not position the child, which happens only in resizeEvent(). updateGeometry()
    // tells the enclosing layout that the height needed may have changed.
    void add(QWidget *child)
    {
        child->setParent(this);
        m_children.append(child);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {300, place(300, false)}; }

  protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

  private:
    // Fills each run with as many children as fit and returns the total height. With `apply` false
    // it only measures, so heightForWidth() and the real layout share one calculation. At width
    // 300, children 100, 120 and 90 wide give 100, then 228, then 326: the third opens a new run,
    // and the first run starts at x = (300 - 228) / 2 = 36.
    int place(int width, bool apply) const
    {
        constexpr int gap = 8;
        int top = 0;
        int i = 0;
        while (i < m_children.size()) {
            int runWidth = 0;
            int runHeight = 0;
            int end = i;
            while (end < m_children.size()) {
                const QSize hint = m_children.at(end)->sizeHint();
                const int next = runWidth + (end > i ? gap : 0) + std::min(hint.width(), width);
                // The first child of a run is taken whatever its width, so the outer loop always
                // moves on. A child wider than the whole widget is narrowed to it.
                if (end > i && next > width)
                    break;
                runWidth = next;
                runHeight = std::max(runHeight, hint.height());
                ++end;
            }
            int x = std::max(0, (width - runWidth) / 2);
            for (int k = i; k < end; ++k) {
                const QSize hint = m_children.at(k)->sizeHint();
                const int w = std::min(hint.width(), width);
                if (apply)
                    m_children.at(k)->setGeometry(x, top, w, hint.height());
                x += w + gap;
            }
            top += runHeight + gap;
            i = end;
        }
        // Each run adds a gap below itself; the last one is taken off again. Without children the
        // result is 0, not -8.
        return std::max(0, top - gap);
    }

    QList<QWidget *> m_children;
};

} // namespace

ProxiesTabView::ProxiesTabView(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    m_body = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_body);

    m_empty = proxiesNullStatus(
        m_body, [this] { return ProxiesStateExt::failureText(m_store.read(groupsFailureProvider)); });
    m_body->addWidget(m_empty);

    m_content = new QWidget(m_body);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabRow = new QWidget(m_content);
    m_tabRow->installEventFilter(this);
    m_tabBar = new ProxyTabBar(m_tabRow);
    m_tabBar->setOverflowInset(kMoreWidth);
    // Without a layout the row has no size hint to offer the column, so its height is fixed from
    // the bar's.
    m_tabRow->setFixedHeight(m_tabBar->sizeHint().height());
    auto *more = new GroupMoreButton(m_tabRow);
    more->hide();
    // The button's class is local to this file, so the member is a plain QWidget. The lambdas
    // below capture the typed pointer instead.
    m_more = more;
    column->addWidget(m_tabRow);
    m_pages = new QStackedWidget(m_content);
    column->addWidget(m_pages, 1);
    m_body->addWidget(m_content);
    m_body->setCurrentWidget(m_empty);

    connect(m_tabBar, &ProxyTabBar::scrollMetricsChanged, this,
            [this] { setOverflow(m_tabBar->maxScrollExtent() > 0); });
    connect(m_tabBar, &ProxyTabBar::currentChanged, this, [this](int index) { onTabIndex(index); });
    connect(more, &QAbstractButton::clicked, this, [this] { showMoreMenu(); });

    // Subscriptions come last because the controller listener fires while it is being registered
    // and reaches the bar, the button and the pages. m_tabState is still at its default then, so
    // that first rebuild() stops at the empty state until the tab state arrives.
    m_watch.push_back(
        m_store.watch(groupsFailureProvider, [this](GroupsFailure) { m_empty->refreshLabel(); }));
    m_watch.push_back(m_store.watch(isMobileViewProvider, [more](bool mobile) { more->setMobile(mobile); }));
    m_watch.push_back(m_store.listen(
        proxiesTabControllerStateProvider,
        [this](const ProxiesTabControllerState *, const ProxiesTabControllerState &state) {
            onControllerState(state);
        },
        store::ListenOptions{.fireImmediately = true}));
    m_watch.push_back(m_store.watch(proxiesTabStateProvider, [this](const ProxiesTabState &state) {
        m_tabState = state;
        rebuild();
    }));
}

ProxiesTabView::~ProxiesTabView()
{
    // The pages watch the store too: they go before the subscriptions of this view.
    m_watch.clear();
}

// Resets the tabs only when the list of names differs. When just the current name changed, the
// state is stored and nothing moves, so a name this view wrote itself does not throw away the
// visited pages.
void ProxiesTabView::onControllerState(const ProxiesTabControllerState &state)
{
    if (m_controllerState && (*m_controllerState == state || m_controllerState->a == state.a)) {
        m_controllerState = state;
        return;
    }
    m_controllerState = state;
    destroyTabController();
    const QList<QString> &names = state.a;
    // -1 stands for no current name or for one that is not among the tabs; updateTabController()
    // then takes the first tab.
    const int index = state.b ? int(names.indexOf(*state.b)) : -1;
    updateTabController(names, index);
}

// Raising the token voids the name updates still waiting in a timer, whose index belongs to the
// old tab list. Until updateTabController() sets the flag again, rebuild() shows the empty state.
void ProxiesTabView::destroyTabController()
{
    m_hasController = false;
    ++m_deferredToken;
}

void ProxiesTabView::updateTabController(const QList<QString> &names, int index)
{
    if (names.isEmpty()) {
        rebuild();
        return;
    }
    // Visited tabs are remembered by index, which means nothing once the list of names has
    // changed.
    m_visited.clear();
    const int start = index < 0 ? 0 : index;
    m_visited.insert(start);
    m_currentIndex = start;
    {
        // Signals are held back so that setTabs() cannot reach onTabIndex() before m_hasController
        // is set. The overflow and the tab change are therefore applied by hand below.
        const QSignalBlocker quiet(m_tabBar);
        m_tabBar->setTabs(names, start);
    }
    m_hasController = true;
    setOverflow(m_tabBar->maxScrollExtent() > 0);
    onTabIndex(start);
}

// A negative index leaves the current and the visited tabs alone and writes no name, but the pages
// are still rebuilt.
void ProxiesTabView::onTabIndex(int index)
{
    if (index >= 0) {
        m_currentIndex = index;
        m_visited.insert(index);
    }
    rebuild();
    // The profile learns of the tab after the current frame, so a burst of tab moves settles first.
    const int token = m_deferredToken;
    QTimer::singleShot(0, this, [this, token, index] {
        // A different token means the tabs were replaced after this was scheduled, and the index
        // could name another group. The groups are read afresh and the range is checked because
        // the list may have shrunk since. With the view as context object, the timer does not fire
        // once the view is gone.
        if (token != m_deferredToken || !m_hasController || index < 0)
            return;
        const QList<Group> &groups = m_store.read(currentGroupsStateProvider).value;
        if (groups.isEmpty() || index >= groups.size())
            return;
        m_store.notifier(proxiesActionProvider).updateCurrentGroupName(groups.at(index).name);
    });
}

// Only the bar is moved; its currentChanged signal then runs onTabIndex(). Before there are tabs
// the call does nothing.
void ProxiesTabView::selectTab(int index)
{
    if (!m_hasController)
        return;
    m_tabBar->setCurrentIndex(index, true);
}

// Drops the pages of groups that are gone, and entries whose page was already deleted elsewhere.
// deleteLater() lets a page finish an event it may be handling at the moment. erase() returns the
// next position, so the iterator advances by itself only in the other branch.
void ProxiesTabView::syncKeyMap()
{
    QSet<QString> names;
    for (const Group &group : std::as_const(m_tabState.groups))
        names.insert(group.name);
    for (auto it = m_pageByName.begin(); it != m_pageByName.end();) {
        if (!names.contains(it.key()) || !it.value()) {
            if (it.value())
                it.value()->deleteLater();
            it = m_pageByName.erase(it);
        } else {
            ++it;
        }
    }
}

void ProxiesTabView::rebuild()
{
    // The tab list and the groups arrive through separate subscriptions, so one can be there
    // before the other. The pages are shown only when both are.
    if (m_tabState.groups.isEmpty() || !m_hasController) {
        m_body->setCurrentWidget(m_empty);
        return;
    }
    syncKeyMap();
    m_body->setCurrentWidget(m_content);
    const QList<Group> &groups = m_tabState.groups;
    // The index comes from the controller's names while the groups come from the tab state, and
    // their lengths may differ for a moment. Index 4 with three groups becomes 2.
    const int current = std::clamp(m_currentIndex, 0, int(groups.size()) - 1);
    ProxyGroupView *shown = nullptr;
    for (int i = 0; i < groups.size(); ++i) {
        const Group &group = groups.at(i);
        // With six tabs, tab 2 current and tabs 0 and 2 visited, pages 0 to 3 are kept: 1 and 3 as
        // neighbours, 4 and 5 not at all.
        const bool built = m_visited.contains(i) || std::abs(i - current) <= 1;
        // The lookup inserts a null entry for a new group, which the branch below removes again if
        // no page is wanted. `page` refers into the hash, so it must not be used after that
        // removal.
        QPointer<ProxyGroupView> &page = m_pageByName[group.name];
        if (!built) {
            // Neither visited nor next to the current tab: nothing is kept built for it.
            if (page)
                page->deleteLater();
            m_pageByName.remove(group.name);
            continue;
        }
        // Null covers a page never built and one deleted since. An existing page is updated in
        // place, so it survives a change of columns or card type.
        if (!page) {
            page = new ProxyGroupView(m_store, group, m_tabState.columns, m_tabState.proxyCardType, m_pages);
            m_pages->addWidget(page);
        } else {
            page->setGroup(group);
            page->setColumns(m_tabState.columns);
            page->setCardType(m_tabState.proxyCardType);
        }
        if (i == current)
            shown = page;
    }
    if (shown && m_pages->currentWidget() != shown)
        m_pages->setCurrentWidget(shown);
}

ProxyGroupView *ProxiesTabView::pageAt(int index) const
{
    if (index < 0 || index >= m_tabState.groups.size())
        return nullptr;
    return pageOf(m_tabState.groups.at(index).name);
}

ProxyGroupView *ProxiesTabView::pageOf(const QString &groupName) const
{
    // value() yields null for an unknown name without inserting an entry, as operator[] would.
    return m_pageByName.value(groupName).data();
}

// The name kept in the profile, which trails the tab on screen until the timer of onTabIndex() has
// run. Empty without a profile or when the profile has no group name.
std::optional<QString> ProxiesTabView::currentGroupName() const
{
    const std::optional<Profile> &profile = m_store.read(currentProfileProvider);
    return profile ? profile->currentGroupName : std::nullopt;
}

void ProxiesTabView::scrollToGroupSelected()
{
    const std::optional<QString> name = currentGroupName();
    if (!name)
        return;
    if (ProxyGroupView *page = pageOf(*name))
        page->scrollToSelected();
}

QCoro::Task<> ProxiesTabView::delayTestCurrentGroup()
{
    QList<Proxy> proxies;
    std::optional<QString> testUrl;
    const std::optional<QString> name = currentGroupName();
    if (ProxyGroupView *page = name ? pageOf(*name) : nullptr) {
        proxies = page->currentProxies();
        testUrl = page->testUrl();
    }
    // Only locals from here on: the view may close while the tests run.
    store::Store &store = m_store;
    auto testing = delayTest(store, std::move(proxies), std::move(testUrl));
    co_await std::move(testing);
}

void ProxiesTabView::setOverflow(bool overflow)
{
    if (overflow == m_overflow)
        return;
    // Stored before the padding changes: should setPadding() report new scroll metrics with the
    // same outcome, the nested call ends at the check above.
    m_overflow = overflow;
    m_tabBar->setPadding(16, overflow ? 32 : 16);
    m_more->setVisible(overflow);
    placeMoreButton();
}

void ProxiesTabView::placeMoreButton()
{
    // The event filter is installed before the bar and the button are created, so a resize may
    // find either still null.
    if (!m_tabBar || !m_more)
        return;
    m_tabBar->setGeometry(0, 0, m_tabRow->width(), m_tabRow->height());
    const int width = kMoreWidth;
    m_more->setGeometry(m_tabRow->width() - width, 0, width, m_tabRow->height());
    // The bar spans the full row, including the part under the button, so the button has to be
    // kept on top.
    m_more->raise();
}

bool ProxiesTabView::eventFilter(QObject *watched, QEvent *event)
{
    // The tab row has no layout of its own: the bar fills it and the more button sits over its end.
    if (watched == m_tabRow && event->type() == QEvent::Resize)
        placeMoreButton();
    return QWidget::eventFilter(watched, event);
}

// The sheet lists the names as they were when it was opened. Its callbacks hold guarded pointers,
// because the view and the sheet can each go away before the other.
void ProxiesTabView::showMoreMenu()
{
    if (!m_controllerState)
        return;
    const QList<QString> names = m_controllerState->a;
    const std::optional<QString> current = m_controllerState->b;
    QPointer<ProxiesTabView> self(this);
    auto builder = [self, names, current](SheetType type) -> QWidget * {
        auto *scroll = new QScrollArea();
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *padded = new QWidget();
        auto *layout = new QVBoxLayout(padded);
        layout->setContentsMargins(16, 16, 16, 16);
        auto *wrap = new CenteredWrap();
        // A widget inside the sheet, by which a click tells popSheet() which sheet to close; null
        // once that content is destroyed.
        const QPointer<QWidget> sheetContent(wrap);
        for (const QString &name : names) {
            auto *card = new SettingTextCard(name, current && *current == name, [self, name, sheetContent] {
                if (!self)
                    return;
                // Looked up again by name, since the tabs may have changed while the sheet was
                // open. For a group that is gone the click does nothing and the sheet stays.
                const int index = int(self->m_tabBar->tabs().indexOf(name));
                if (index < 0)
                    return;
                self->m_tabBar->setCurrentIndex(index, true);
                // Stores the name at once instead of waiting for the timer of onTabIndex().
                self->m_store.notifier(proxiesActionProvider).updateCurrentGroupName(name);
                if (sheetContent)
                    popSheet(sheetContent);
            });
            wrap->add(card);
        }
        layout->addWidget(wrap);
        layout->addStretch(1);
        scroll->setWidget(padded);
        return new AdaptiveSheetScaffold(type, scroll, [] { return appLocalizations().proxyGroup(); });
    };
    // Nobody waits for the sheet's result: the choice is handled entirely in the cards' callbacks.
    [[maybe_unused]] auto showing = showSheet(this, m_store, std::move(builder));
}
