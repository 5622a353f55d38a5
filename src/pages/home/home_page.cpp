#include "pages/home/home_page.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "manager/navigation_binder.h"
#include "providers/config.h"
#include "providers/home_subscription_loader.h"
#include "providers/proxies_state.h"
#include "providers/status_manager.h"
#include "providers/subscription_profile_sync.h"
#include "providers/system_action.h"
#include "widgets/accessible_control.h"
#include "widgets/account_change.h"
#include "widgets/animation_clock.h"
#include "widgets/base_navigator.h"
#include "widgets/keep_scope.h"
#include "widgets/keyboard_focus.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/modal_route.h"
#include "widgets/side_bar.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;
namespace home = style::home;

// One turn of the indeterminate progress ring.
constexpr std::chrono::milliseconds spinPeriod{1333};
constexpr int spinnerSize = 36;
constexpr qreal spinnerStroke = 4;

QCoro::Task<> swallow(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("home: ") + QString::fromUtf8(error.what()), LogLevel::warning);
    } catch (...) {
    }
}

// Starts `task` without waiting; a failure is logged, never thrown at the event loop.
void startDetached(QCoro::Task<> task)
{
    auto running = swallow(std::move(task));
    Q_UNUSED(running);
}

std::vector<HomePage *> &liveHomePages()
{
    static std::vector<HomePage *> pages;
    return pages;
}

// Registered once, as a plain function.
void returnHomePagesToRoots()
{
    // A copy: a page may go while another one is reset.
    for (const QPointer<HomePage> &page :
         std::vector<QPointer<HomePage>>(liveHomePages().begin(), liveHomePages().end())) {
        if (page)
            page->returnToRoots();
    }
}

bool hasSession()
{
    const std::optional<QString> token = apiService()._getToken();
    return token && !token->isEmpty();
}

QFont overlayFont()
{
    QFont font = style::Theme::current().font(style::TextRole::titleMedium);
    style::setTextPixelSize(font, std::max(1, int(std::round(home::overlayTextSize * style::Theme::current().textScale()))));
    style::setTextWeight(font, QFont::Bold);
    return font;
}

} // namespace

// ---- HomeLoadingOverlay ----

HomeLoadingOverlay::HomeLoadingOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeLoadingOverlay"));
    m_spin = new Animation(spinPeriod, this);
    connect(m_spin, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_spin, &Animation::finished, this, [this] {
        if (isVisible())
            m_spin->forward(0);
    });
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
}

QString HomeLoadingOverlay::text() const
{
    return appLocalizations().checkingSubscription();
}

QSize HomeLoadingOverlay::cardSize() const
{
    const QFontMetrics metrics(overlayFont());
    const int textWidth = metrics.horizontalAdvance(text());
    const int width = std::max(spinnerSize, textWidth) + 2 * home::overlayCardPadding;
    const int height = spinnerSize + home::overlayGap + metrics.height() + 2 * home::overlayCardPadding;
    return QSize(width, height);
}

QRect HomeLoadingOverlay::cardRect() const
{
    QRect card(QPoint(0, 0), cardSize());
    card.moveCenter(rect().center());
    return card;
}

void HomeLoadingOverlay::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), style::withOpacity(Qt::black, home::overlayDimOpacity));

    const QRectF card = cardRect();
    paintSoftShadow(painter, card, home::overlayCardRadius,
                    style::withOpacity(Qt::black, home::overlayCardElevation.opacity),
                    home::overlayCardElevation.blur, home::overlayCardElevation.offsetY, 0);
    QPainterPath shape;
    shape.addRoundedRect(card, home::overlayCardRadius, home::overlayCardRadius);
    painter.fillPath(shape, colors.surface);

    const QRectF ring(card.center().x() - spinnerSize / 2.0 + spinnerStroke / 2,
                      card.top() + home::overlayCardPadding + spinnerStroke / 2, spinnerSize - spinnerStroke,
                      spinnerSize - spinnerStroke);
    const qreal turn = m_spin ? m_spin->value() : 0;
    // The arc grows and shrinks while it turns, like the platform's indeterminate indicator.
    const qreal sweep = 30 + 240 * std::sin(turn * M_PI);
    QPen pen(colors.primary, spinnerStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(ring, int(-(turn * 720) * 16), int(-sweep * 16));

    painter.setFont(overlayFont());
    painter.setPen(colors.onSurface);
    const QRectF textRect(card.left(), ring.bottom() + spinnerStroke / 2 + home::overlayGap, card.width(),
                          card.bottom() - home::overlayCardPadding - (ring.bottom() + home::overlayGap));
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text());
}

void HomeLoadingOverlay::mousePressEvent(QMouseEvent *event)
{
    // Taps on the card are absorbed; only the dim area dismisses.
    m_pressedOutside = !cardRect().contains(event->position().toPoint());
    event->accept();
}

void HomeLoadingOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    const bool outside = !cardRect().contains(event->position().toPoint());
    if (m_pressedOutside && outside)
        Q_EMIT dismissRequested();
    m_pressedOutside = false;
    event->accept();
}

void HomeLoadingOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_spin && !m_spin->isAnimating())
        m_spin->forward(0);
}

void HomeLoadingOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_spin)
        m_spin->stop();
}

// ---- HomePageView ----

HomePageView::HomePageView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homePageView"));
    m_slide = new Animation(home::pageSlide, this);
    m_slide->setValue(1);
    connect(m_slide, &Animation::valueChanged, this, [this] { placePages(); });
    m_overlay = new HomeLoadingOverlay(this);
    m_overlay->hide();
    connect(m_overlay, &HomeLoadingOverlay::dismissRequested, this, &HomePageView::loadingDismissRequested);
}

void HomePageView::setItems(const QList<NavigationItem> &items)
{
    // The navigation state also changes with the page shown; the same list must not disturb a slide.
    if (items == m_items)
        return;
    const PageLabel shown =
        m_index >= 0 && m_index < m_items.size() ? m_items.at(m_index).label : PageLabel::dashboard;
    const bool hadShown = m_index >= 0 && m_index < m_items.size();
    m_items = items;
    // The shown page keeps its place under its new index; the page host jumps to it when it moved.
    if (hadShown) {
        const int moved = indexOf(shown);
        m_index = moved;
    }
    m_fromIndex = -1;
    dropUnkeptPages();
    placePages();
}

int HomePageView::indexOf(PageLabel label) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).label == label)
            return int(i);
    }
    return -1;
}

QWidget *HomePageView::ensurePage(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    const NavigationItem &item = m_items.at(index);
    Hosted &hosted = m_pages[item.label];
    if (hosted.scope)
        return hosted.scope;
    // The latest registration wins: a list computed before a page's view registered still builds it.
    const PageBuilder builder = Navigation::pageBuilder(item.label);
    auto *navigator = new BaseNavigator;
    QWidget *page = builder ? builder(navigator) : nullptr;
    if (!page) {
        delete navigator;
        m_pages.remove(item.label);
        return nullptr;
    }
    navigator->setRoot(page);
    navigator->installEventFilter(this);
    auto *scope = new KeepScope(navigator, item.keep, this);
    scope->setObjectName(QStringLiteral("page_") + qName(item.label));
    markAccessiblePage(scope, [label = item.label] { return Navigation::pageTitle(label); });
    hosted = Hosted{.scope = scope, .navigator = navigator, .page = page};
    scope->hide();
    m_overlay->raise();
    return scope;
}

void HomePageView::dropUnkeptPages()
{
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        const bool listed = indexOf(it.key()) >= 0;
        const bool shown = m_index >= 0 && m_index < m_items.size() && m_items.at(m_index).label == it.key();
        if (!it.value().scope || (!shown && (!listed || KeepScope::mayDispose(it.value().scope)))) {
            if (it.value().scope)
                it.value().scope->deleteLater();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
}

bool HomePageView::focusInShownPage() const
{
    const QWidget *focused = QApplication::focusWidget();
    if (!focused || m_index < 0 || m_index >= m_items.size())
        return false;
    const auto it = m_pages.constFind(m_items.at(m_index).label);
    return it != m_pages.cend() && it->scope && it->scope->isAncestorOf(focused);
}

void HomePageView::jumpTo(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // A change of page made from inside the page (a purchase done goes Home) takes the keyboard along to
    // the new page; one made from the side bar leaves it there.
    const bool carryFocus = index != m_index && focusInShownPage();
    m_slide->setValue(1);
    m_fromIndex = -1;
    m_index = index;
    ensurePage(index);
    dropUnkeptPages();
    placePages();
    if (carryFocus)
        focusFirstControl(shownPage());
    Q_EMIT routesChanged();
}

QCoro::Task<> HomePageView::animateTo(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return;
    if (index == m_index && !isAnimating())
        co_return;
    QPointer<HomePageView> self(this);
    const bool carryFocus = index != m_index && focusInShownPage();
    m_fromIndex = m_index;
    m_index = index;
    ensurePage(index);
    m_slide->forward(0);
    placePages();
    if (carryFocus)
        focusFirstControl(shownPage());
    Q_EMIT routesChanged();
    QPointer<Animation> slide = m_slide;
    co_await qCoro(slide.data(), &Animation::finished);
    if (!self)
        co_return;
    m_fromIndex = -1;
    dropUnkeptPages();
    placePages();
}

bool HomePageView::isAnimating() const
{
    return m_slide && m_slide->isAnimating();
}

QWidget *HomePageView::page(PageLabel label) const
{
    const auto it = m_pages.constFind(label);
    return it == m_pages.cend() ? nullptr : it->page.data();
}

BaseNavigator *HomePageView::navigator(PageLabel label) const
{
    const auto it = m_pages.constFind(label);
    return it == m_pages.cend() ? nullptr : it->navigator.data();
}

void HomePageView::popToRoots(const QVariant &result)
{
    for (const Hosted &hosted : std::as_const(m_pages)) {
        if (hosted.navigator)
            hosted.navigator->popToRoot(result);
    }
}

QWidget *HomePageView::shownPage() const
{
    if (m_index < 0 || m_index >= m_items.size())
        return nullptr;
    const auto it = m_pages.constFind(m_items.at(m_index).label);
    if (it == m_pages.cend())
        return nullptr;
    if (it->navigator && it->navigator->topPage())
        return it->navigator->topPage();
    return it->page;
}

void HomePageView::setBottomInset(int inset)
{
    if (inset == m_bottomInset)
        return;
    m_bottomInset = inset;
    placePages();
}

void HomePageView::setLoadingShown(bool shown)
{
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(shown);
    if (shown)
        m_overlay->raise();
}

bool HomePageView::isLoadingShown() const
{
    return m_overlay->isVisible();
}

void HomePageView::placePages()
{
    const int w = width();
    const int h = std::max(0, height() - m_bottomInset);
    const qreal t = style::motion::transform(style::motion::Curve::easeOut, m_slide ? m_slide->value() : 1.0);
    const bool sliding = m_fromIndex >= 0 && m_fromIndex != m_index && t < 1.0;
    const qreal position = sliding ? m_fromIndex + (m_index - m_fromIndex) * t : m_index;
    QList<Hosted> lifted;
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        QWidget *scope = it->scope;
        if (!scope)
            continue;
        // A route over the page hides the tab bar, so the navigator takes the full height for it. The
        // page under the route keeps the height it had, so its scroll position is unchanged when the
        // route goes (a taller view would clamp a list scrolled to its end).
        const bool routeOpen = it->navigator && it->navigator->depth() > 0;
        const bool coverInset = routeOpen && m_bottomInset > 0;
        const int pageLimit = coverInset ? h : QWIDGETSIZE_MAX;
        if (it->page && it->page->maximumHeight() != pageLimit) {
            if (pageLimit == QWIDGETSIZE_MAX)
                lifted.append(*it);
            it->page->setMaximumHeight(pageLimit);
        }
        const int index = indexOf(it.key());
        const qreal offset = index - position;
        const bool visible = index >= 0 && std::abs(offset) < 1.0 &&
                             (index == m_index || (sliding && index == m_fromIndex));
        if (visible) {
            scope->setGeometry(int(std::round(offset * w)), 0, w, coverInset ? height() : h);
            scope->show();
        } else {
            scope->hide();
        }
    }
    // A lifted limit leaves a page at its old height when its navigator keeps its size (the tab bar went
    // while a route covered the page): it fills its navigator again, once the navigator has its new size.
    for (const Hosted &hosted : std::as_const(lifted)) {
        if (hosted.page && hosted.navigator && hosted.page->parentWidget() == hosted.navigator)
            hosted.page->setGeometry(QRect(hosted.page->pos(), hosted.navigator->size()));
    }
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void HomePageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePages();
}

bool HomePageView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        // The navigator counts its routes after it took the page; look once that is done.
        QPointer<HomePageView> self(this);
        QMetaObject::invokeMethod(
            this, [self] {
                if (!self)
                    return;
                self->placePages();
                Q_EMIT self->routesChanged();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// ---- HomePage ----

HomePage::HomePage(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("homePage"));
    liveHomePages().push_back(this);
    addHookOnce(panelSessionHooks().leaveAccountPages, &returnHomePagesToRoots);
    // What the account opens over the window goes with it.
    ModalRoute::markScope(this);
    // The back key reaches the frame from whichever control inside it holds the focus; the frame takes none
    // itself, so neither Tab nor a click leaves the keyboard on a blank filler. Entered, it starts on the
    // page it shows, not on the side bar.
    setFocusPolicy(Qt::NoFocus);
    setStartControl(this, [this]() -> QWidget * { return m_view ? m_view->shownPage() : nullptr; });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new SideBarContainer(this);
    layout->addWidget(m_frame);

    m_surface = new QWidget;
    m_surface->setObjectName(QStringLiteral("homeSurface"));
    m_surface->setAutoFillBackground(true);
    setSurfaceColor(style::Theme::current().colors().surface);
    // A new theme fades the surface from its colour to the new one over 200 ms.
    m_surfaceFade = new Animation(std::chrono::milliseconds(200), this);
    connect(m_surfaceFade, &Animation::valueChanged, this, [this](qreal value) {
        setSurfaceColor(style::lerpColor(m_surfaceFrom, style::Theme::current().colors().surface,
                                         style::motion::transform(style::motion::Curve::fastOutSlowIn, value)));
    });
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        if (!m_surface)
            return;
        m_surfaceFrom = m_surface->palette().color(QPalette::Window);
        m_surfaceFade->forward(0);
    });
    m_frame->setContent(m_surface);
    m_surface->installEventFilter(this);

    m_view = new HomePageView(m_surface);
    m_tabBar = new IosLiquidTabBar(m_surface);
    // Its items are the stops: the bar around them shows no focus of its own.
    m_tabBar->setFocusPolicy(Qt::NoFocus);
    m_tabBar->hide();

    QPointer<HomePage> self(this);
    connect(m_view, &HomePageView::loadingDismissRequested, this, [this] {
        if (isValid())
            setLoading(false);
    });
    connect(m_view, &HomePageView::routesChanged, this, [this] { updateTabBarVisibility(); });
    connect(m_tabBar, &IosLiquidTabBar::tapped, this, [this](int index) {
        const QList<NavigationItem> &items = m_view->items();
        if (index >= 0 && index < items.size())
            m_store.notifier(navigationActionProvider).toPage(items.at(index).label);
    });

    // The loader lives as long as this page; a run it started finds the page inactive afterwards.
    m_loader = HomeSubscriptionLoader::create(
        m_store, [self] { return self && self->isValid(); },
        [self](bool visible) {
            if (self && self->isValid() && self->m_showLoading != visible)
                self->setLoading(visible);
        });

    m_subscriptions.push_back(m_store.listen(
        currentPageLabelProvider,
        [self](const PageLabel *previous, const PageLabel &next) {
            if (!self || (previous && *previous == next))
                return;
            startDetached(self->toPage(next));
        },
        store::ListenOptions{.fireImmediately = false}));

    m_binder = std::make_unique<NavigationBinder>(m_store, m_frame);
    connect(m_binder.get(), &NavigationBinder::stateChanged, this, [this] { onNavigationState(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { onNavigationState(); });
    onNavigationState();

    m_subscriptions.push_back(m_store.listen(
        panelRefreshSignalProvider,
        [self](const PanelRefreshValue *previous, const PanelRefreshValue &next) {
            if (!self || !self->isValid())
                return;
            if (previous && previous->tick == next.tick)
                return;
            self->handlePanelSignal(next);
        },
        store::ListenOptions{.fireImmediately = true}));
    m_subscriptions.push_back(m_store.listen(groupsProvider, [self](const QList<Group> *, const QList<Group> &) {
        if (self && self->m_loader)
            self->m_loader->_tryDismissLoading();
    }));

    QMetaObject::invokeMethod(
        this, [self] {
            if (self)
                self->firstCheck();
        },
        Qt::QueuedConnection);

    m_coldStartTimer.cancel();
    m_coldStartTimer = appClock().start(coldStartDelay, [self] {
        if (self)
            self->onColdStart();
    });
}

HomePage::~HomePage()
{
    std::erase(liveHomePages(), this);
    m_disposed = true;
    if (m_loader)
        m_loader->dispose();
    m_subscriptions.clear();
    m_coldStartTimer.cancel();
    m_loader.reset();
}

void HomePage::setLoading(bool visible)
{
    m_showLoading = visible;
    if (m_view)
        m_view->setLoadingShown(visible);
}

void HomePage::onNavigationState()
{
    if (!m_binder || !m_view)
        return;
    const NavigationState &state = m_binder->state();
    m_mobile = state.viewMode == ViewMode::mobile;
    m_view->setItems(state.navigationItems);
    m_view->setBottomInset(m_mobile ? home::tabBarClearance : 0);

    QList<IosTabBarEntry> entries;
    for (const SideBarItem &item : sideBarItems(state))
        entries.append(IosTabBarEntry{.icon = item.icon, .label = item.label});
    m_tabBar->setItems(entries);
    m_tabBar->setCurrentIndex(state.currentIndex);

    const qsizetype count = state.navigationItems.size();
    const PageLabel label = m_store.read(currentPageLabelProvider);
    if (!m_itemCount || *m_itemCount != count) {
        m_itemCount = count;
        startDetached(toPage(label, true));
    }
    // The first page: the current label's, else the first item's.
    if (m_view->currentIndex() < 0 && count > 0)
        m_view->jumpTo(std::max(0, m_view->indexOf(label)));
    updateTabBarVisibility();
    layoutSurface();
}

void HomePage::updateTabBarVisibility()
{
    if (!m_tabBar || !m_view)
        return;
    // A route a page opened covers the page area; the tab bar would float over it.
    const QList<NavigationItem> &items = m_view->items();
    const int index = m_view->currentIndex();
    BaseNavigator *navigator =
        index >= 0 && index < items.size() ? m_view->navigator(items.at(index).label) : nullptr;
    const bool routeOpen = navigator && navigator->depth() > 0;
    m_tabBar->setVisible(m_mobile && !routeOpen && !items.isEmpty());
    if (m_tabBar->isVisible())
        m_tabBar->raise();
}

void HomePage::setSurfaceColor(const QColor &color)
{
    if (!m_surface)
        return;
    QPalette palette = m_surface->palette();
    palette.setColor(QPalette::Window, color);
    m_surface->setPalette(palette);
}

void HomePage::layoutSurface()
{
    if (!m_surface || !m_view || !m_tabBar)
        return;
    const QRect area = m_surface->rect();
    m_view->setGeometry(area);
    const int barHeight = m_tabBar->sizeHint().height();
    m_tabBar->setGeometry(0, area.height() - barHeight, area.width(), barHeight);
}

bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_surface && event->type() == QEvent::Resize)
        layoutSurface();
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> HomePage::toPage(PageLabel label, bool jumpOnly)
{
    QPointer<HomePage> self(this);
    if (!isValid() || !m_view)
        co_return;
    const int index = m_view->indexOf(label);
    if (index < 0)
        co_return;
    const bool animate = m_store.read(appSettingProvider).isAnimateToPage && m_mobile && !jumpOnly;
    if (animate) {
        auto sliding = m_view->animateTo(index);
        co_await std::move(sliding);
        if (!self)
            co_return;
    } else {
        m_view->jumpTo(index);
    }
    updateTabBarVisibility();
}

bool HomePage::handlePanelSignal(const PanelRefreshValue &signal)
{
    if (m_lastPanelTick && *m_lastPanelTick == signal.tick)
        return true;
    if (signal == PanelRefreshValue{})
        return false;
    m_lastPanelTick = signal.tick;
    if (m_loader)
        m_loader->handlePanelRefresh(signal);
    return true;
}

void HomePage::firstCheck()
{
    if (!isValid())
        return;
    if (!hasSession()) {
        setLoading(false);
        return;
    }
    handlePanelSignal(m_store.read(panelRefreshSignalProvider));
    if (m_loader)
        m_loader->_tryDismissLoading();
}

void HomePage::onColdStart()
{
    if (!isValid() || !hasSession() || !m_loader)
        return;
    if (m_store.read(panelRefreshSignalProvider) != PanelRefreshValue{})
        return;
    commonPrint().log(QStringLiteral("[订阅更新] 启动信号缺失，触发冷启动兜底检查"), LogLevel::info);
    const bool force =
        m_store.read(groupsProvider).isEmpty() || !SubscriptionProfileSync::hasUrlProfile(m_store);
    startDetached(m_loader->checkAndLoad(force));
}

QCoro::Task<> HomePage::requestBack()
{
    QPointer<HomePage> self(this);
    const PageLabel label = m_store.read(currentPageLabelProvider);
    BaseNavigator *navigator = m_view ? m_view->navigator(label) : nullptr;
    if (!navigator)
        navigator = BaseNavigator::of(this);
    if (navigator && navigator->depth() > 0) {
        navigator->pop();
        co_return;
    }
    std::function<QCoro::Task<>()> close = m_closeAction;
    if (!close) {
        store::Store *store = &m_store;
        close = [store] { return store->notifier(systemActionProvider).handleClose(); };
    }
    auto closing = close();
    co_await std::move(closing);
}

void HomePage::returnToRoots()
{
    // The routes on top first: a dialog that waits on its page must not see the page go before itself.
    ModalRoute::closeScope(this, closedForAccountChange());
    if (m_view)
        m_view->popToRoots(closedForAccountChange());
    if (StatusManager *messages = StatusManager::current())
        messages->dismissLasting();
    // Kept, it would be given the focus again when the frame shows.
    if (QWidget *remembered = focusWidget())
        remembered->clearFocus();
    m_focusPageOnShow = true;
}

void HomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_focusPageOnShow || !m_view)
        return;
    if (QWidget *page = m_view->shownPage()) {
        m_focusPageOnShow = false;
        focusFirstControl(page);
    }
}

void HomePage::keyPressEvent(QKeyEvent *event)
{
    // The system back key; Escape is left to dialogs and routes, so it never closes the window.
    if (event->key() == Qt::Key_Back) {
        startDetached(requestBack());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
