// Every screen of the screenshot table (scripts/screens/screens.txt) built against the fake panel, in
// English and in Simplified Chinese, and read as the accessibility bus reads it: from the window down,
// each control the keyboard can reach must say what it is (a role of its own), be named in the window's
// language and, when it holds a choice, tell whether it is the one chosen, as the control itself holds it;
// under an open dialog or sheet nothing of the page below is reachable, on the bus or by Tab.
#include "catalogue_wordings.h"
#include "manager/navigation.h"
#include "navigation_walk.h"
#include "pages/account/invite_code_page.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_page.h"
#include "pages/auth/register_page.h"
#include "pages/auth/reset_password_page.h"
#include "pages/auth/turnstile.h"
#include "pages/content/knowledge_pages.h"
#include "pages/content/notice_page.h"
#include "pages/editor/editor_page.h"
#include "pages/editor/find_panel.h"
#include "pages/error/running_copy_notice.h"
#include "pages/home/campus_network_tile.h"
#include "pages/home/checkin_dialog.h"
#include "pages/home/dashboard_bottom_card.h"
#include "pages/home/dashboard_top_bar.h"
#include "pages/home/dashboard_view.h"
#include "pages/home/feature_tiles.h"
#include "pages/home/home_page.h"
#include "pages/home/more_page.h"
#include "pages/home/notice_dialog.h"
#include "pages/home/proxy_selector.h"
#include "pages/home/traffic_detail_page.h"
#include "pages/shop/balance_recharge_page.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/orders_page.h"
#include "pages/support/ticket_detail_page.h"
#include "pages/support/ticket_list_page.h"
#include "pages/views/about_view.h"
#include "pages/views/added_rules_view.h"
#include "pages/views/landing_proxy_view.h"
#include "pages/views/logs_view.h"
#include "pages/views/theme_view.h"
#include "pages/views/update_dialog.h"
#include "pages/views/view_controls.h"
#include "providers/home_subscription_loader.h"
#include "providers/logs.h"
#include "providers/proxies_state.h"
#include "providers/shell_state.h"
#include "providers/subscription_profile_sync.h"
#include "providers/unsettled_order_hold.h"
#include "support_ui/focus_walk.h"
#include "support_ui/home_loader_services.h"
#include "widgets/card.h"
#include "widgets/color_scheme_box.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/window_container.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <optional>

namespace accounttest {
namespace {

// One control the keyboard can reach, as the bus reads it.
struct ShownControl
{
    QString where;
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
    // The widget it is, or the one that paints it (an item's); checked by the control itself, when it holds
    // a state of that kind.
    QPointer<QObject> widget;
    std::optional<bool> ownChecked;
};

// Whether the control itself holds its choice as made (a switch on, a box ticked, a choice chosen), for
// the kinds of control the program has; none for the others and for the items a control paints.
std::optional<bool> ownCheckedState(QObject *object)
{
    // A row holds what its switch or radio shows.
    if (auto *row = qobject_cast<ListItem *>(object)) {
        if (row->switchControl())
            return row->switchControl()->value();
        if (row->radioControl())
            return row->radioControl()->isSelected();
        return std::nullopt;
    }
    if (auto *card = qobject_cast<CommonCard *>(object)) {
        const QAccessible::Role role = QAccessible::queryAccessibleInterface(card)->role();
        if (role == QAccessible::RadioButton || role == QAccessible::CheckBox)
            return card->isSelected();
        return std::nullopt;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->isCheckable() ? std::optional<bool>(button->isChecked()) : std::nullopt;
    if (auto *box = qobject_cast<ColorSchemeBox *>(object))
        return box->isSelected();
    if (auto *toggle = qobject_cast<CommonSwitch *>(object))
        return toggle->value();
    if (auto *radio = qobject_cast<CommonRadio *>(object))
        return radio->isSelected();
    if (auto *tick = qobject_cast<CommonCheckBox *>(object))
        return tick->value().value_or(false);
    return std::nullopt;
}

// A scroll area that frames a page's controls takes the focus from a click only, so that the page keys
// scroll the page afterwards: it is no Tab stop (Tab goes to the controls inside it, and focusing one
// scrolls it into view), and no control of its own.
bool isClickOnlyFrame(const QObject *object)
{
    const auto *area = qobject_cast<const QScrollArea *>(object);
    return area && !(area->focusPolicy() & Qt::TabFocus) && !isTabStop(area);
}

QString describe(QAccessibleInterface *face)
{
    QObject *object = face->object();
    if (!object)
        return QStringLiteral("item of ") + describe(face->parent());
    QString text = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        return text + u'#' + object->objectName();
    // An object without a name of its own is told by where it stands.
    for (QObject *up = object->parent(); up; up = up->parent()) {
        if (!up->objectName().isEmpty())
            return text + QStringLiteral(" in ") + QString::fromLatin1(up->metaObject()->className()) + u'#' +
                   up->objectName();
    }
    return text;
}

// The controls that take the focus under `face`, as the bus walks its children: what is hidden is
// passed over with everything inside it.
void collectControls(QAccessibleInterface *face, QList<ShownControl> &out, int depth = 0)
{
    if (!face || depth > 64)
        return;
    const QAccessible::State state = face->state();
    if (state.invisible)
        return;
    if (state.focusable && depth > 0 && !isClickOnlyFrame(face->object())) {
        QObject *widget =
            face->object() ? face->object() : (face->parent() ? face->parent()->object() : nullptr);
        out.append({describe(face), face->role(), face->text(QAccessible::Name), state, widget,
                    face->object() ? ownCheckedState(face->object()) : std::nullopt});
    }
    for (int i = 0; i < face->childCount(); ++i)
        collectControls(face->child(i), out, depth + 1);
}

// What is wrong with each control for a screen reader in a window of the given language.
QStringList faultsOf(const QList<ShownControl> &controls, bool chinese)
{
    static const Wordings english(QStringLiteral("en"), QStringLiteral("zh_CN"));
    QStringList faults;
    for (const ShownControl &control : controls) {
        const QString name = control.name.trimmed();
        const QString label = control.where + QStringLiteral(" \"") + name + u'"';
        if (name.isEmpty())
            faults << label + QStringLiteral(": no name");
        if (control.role == QAccessible::NoRole || control.role == QAccessible::Client ||
            control.role == QAccessible::Pane || control.role == QAccessible::Grouping)
            faults << label + QStringLiteral(": no role of its own (%1)").arg(int(control.role));
        const bool choice = control.role == QAccessible::CheckBox ||
                            control.role == QAccessible::RadioButton || control.role == QAccessible::PageTab;
        if (choice && !control.state.checkable && !control.state.selectable)
            faults << label + QStringLiteral(": holds a choice without telling it");
        if (control.ownChecked && bool(control.state.checked) != *control.ownChecked)
            faults << label + QStringLiteral(": the bus reads it %1, it is %2")
                                  .arg(control.state.checked ? QStringLiteral("checked")
                                                             : QStringLiteral("not checked"),
                                       *control.ownChecked ? QStringLiteral("checked")
                                                           : QStringLiteral("not checked"));
        // A name made of the texts a control frames joins them with commas.
        if (chinese) {
            for (const QString &part : name.split(QStringLiteral(", "))) {
                if (english.foundIn(part) && !panelTexts.contains(part.trimmed())) {
                    faults << label + QStringLiteral(": left in English");
                    break;
                }
            }
        }
    }
    return faults;
}

// Whether `widget` lies under the route on top of its host (a page or a route below it), out of reach
// while that route is open.
bool coveredBy(const QObject *widget, const ModalRoute *top)
{
    const auto *w = qobject_cast<const QWidget *>(widget);
    const QWidget *host = top ? top->parentWidget() : nullptr;
    return w && host && host->isAncestorOf(w) && w != top && !top->isAncestorOf(w);
}

// The controls under an open dialog or sheet that the bus reaches, or that Tab reaches from where the
// focus is, going round the whole chain.
QStringList reachableUnder(const QList<ShownControl> &controls, const ModalRoute *top, QWidget *window)
{
    QStringList faults;
    if (!top)
        return faults;
    for (const ShownControl &control : controls) {
        if (coveredBy(control.widget, top))
            faults << control.where + QStringLiteral(" \"") + control.name +
                          QStringLiteral("\": on the bus under ") +
                          QString::fromLatin1(top->metaObject()->className());
    }
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        focused = const_cast<ModalRoute *>(top);
    QList<QWidget *> seen;
    const int limit = int(window->findChildren<QWidget *>().size());
    for (int i = 0; i < limit && focused && !seen.contains(focused); ++i) {
        seen << focused;
        if (coveredBy(focused, top))
            faults << focuswalk::describe(focused) + QStringLiteral(": reached by Tab under the open ") +
                          QString::fromLatin1(top->metaObject()->className());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focused, &tab);
        focuswalk::settle();
        focused = QApplication::focusWidget();
    }
    return faults;
}

// A screen of the table and the window's language.
using ScreenCase = std::tuple<std::string, std::string>;

class ScreenAccessibility : public NavigationWalkTest, public ::testing::WithParamInterface<ScreenCase>
{
  public:
    // One screen of the table: the dialect it is taken in and how it is opened, from the account centre
    // of that dialect, ending once it stands.
    struct Screen
    {
        std::string name;
        Dialect dialect;
        std::function<void(ScreenAccessibility &)> open;
    };
    static const std::vector<Screen> &screens();

  protected:
    void SetUp() override
    {
        NavigationWalkTest::SetUp();
        // Scroll views as the program gives them their look and behaviour.
        CommonScrollBars::installApplicationWide();
        // The program's own window: its header, and a body over which routes are laid, showing the bus
        // only the top one.
        auto *frame = new WindowContainer;
        navigator = new BaseNavigator;
        frame->setPageArea(navigator);
        window.reset(frame);
        frame->resize(1100, 720);
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
        frame->show();
        for (const PageLabel label :
             {PageLabel::dashboard, PageLabel::plans, PageLabel::more, PageLabel::profile})
            savedBuilders.insert(label, Navigation::pageBuilder(label));
        savedTurnstile =
            TurnstileView::setFactory([](QWidget *parent) { return new StillTurnstile(parent); });
        savedOpener = setPaymentLinkOpener(&browser);
        checkinServices().checkIn = []() -> QCoro::Task<QString> { co_return QString(); };
    }

    void TearDown() override
    {
        ownWindow.reset();
        // A screen may end under a question that guards the way back (leaving a waiting order asks
        // first): what it left open is taken down without one.
        for (int i = 0; i < 10 && topRoute(); ++i) {
            QPointer<ModalRoute> route = topRoute();
            route->pop();
            waitUntil([&] { return topRoute() != route; }, 5s);
        }
        navigator->popToRoot();
        closeEverything();
        navigator->setRoot(nullptr);
        drain();
        checkinServices() = CheckinServices{};
        setPaymentLinkOpener(savedOpener);
        TurnstileView::setFactory(savedTurnstile);
        for (auto it = savedBuilders.cbegin(); it != savedBuilders.cend(); ++it)
            Navigation::setPageBuilder(it.key(), it.value());
        homeServices.reset();
        homeHooks.reset();
        NavigationWalkTest::TearDown();
    }

    // The demo account of the dialect, with every entry of the account centre, the More page and, on
    // the legacy panel, invitations to show.
    void signInForScreens(Dialect dialect)
    {
        testpanel::installMoreContent(panel);
        signIn(dialect, [this](Json &config) {
            testpanel::addAccountSupportSwitches(panel, config);
            testpanel::addMoreToRemoteConfig(config, panel);
        });
        if (dialect == Dialect::legacy)
            testpanel::serveAccountInvitations(panel, 3, 4);
    }

    const Screen &screen() const
    {
        for (const Screen &candidate : screens()) {
            if (candidate.name == std::get<0>(GetParam()))
                return candidate;
        }
        throw std::logic_error("no such screen");
    }

    // A Turnstile check that shows nothing: the real one is a web page of the provider's.
    class StillTurnstile : public TurnstileView
    {
      public:
        using TurnstileView::TurnstileView;
        void loadPage(const QString &, const QUrl &) override {}
        void removeHandler(const QString &) override {}
    };

    // A desktop whose browser takes every link.
    class TakingBrowser : public PaymentLinkOpener
    {
      public:
        bool canOpen(const QUrl &) override { return true; }
        bool open(const QUrl &) override { return true; }
    };

    // A sign-in page (the sign-in form, the registration, the password reset) as the window's page,
    // with its settings loaded; the panel offers every optional row of its forms.
    template <class Page> Page *signInPage()
    {
        testpanel::setRegistrationOptions(panel, screen().dialect,
                                          testpanel::allRegistrationOptions(screen().dialect));
        auto *page = new Page(store);
        navigator->setRoot(page);
        if constexpr (requires { page->awaitConfigLoad(); }) {
            run(page->awaitConfigLoad());
            run(page->awaitPrefill());
        } else {
            run(page->awaitSettings());
        }
        return page;
    }

    // The signed-in frame: the side bar (the floating tab bar at a narrow `size`) beside the pages the
    // program's builders make, the start page shown.
    DashboardView *startPage(bool narrowWindow = false)
    {
        if (narrowWindow)
            narrow();
        store::Store *shared = &store;
        Navigation::setPageBuilder(PageLabel::dashboard, [shared](QWidget *parent) -> QWidget * {
            return new DashboardView(*shared, parent);
        });
        Navigation::setPageBuilder(PageLabel::profile, [shared](QWidget *parent) -> QWidget * {
            return new ProfileFragment(*shared, parent);
        });
        registerShopPages(store);
        registerMorePage();
        // The subscription the start page shows comes from the panel; no core starts.
        homeServices.emplace(homeLoaderServices([](bool, bool) -> QCoro::Task<SubscribeResponse> {
            auto fetching = apiService().fetchSubscribeInfo();
            co_return co_await std::move(fetching);
        }));
        homeHooks.emplace(HomeSubscriptionLoader::Hooks{});
        Group global;
        global.name = QStringLiteral("GLOBAL");
        global.now = QStringLiteral("Tokyo 01");
        global.hidden = false;
        for (const QString &node : {QStringLiteral("Tokyo 01"), QStringLiteral("Singapore 02")})
            global.all.append(
                Proxy{.name = node, .type = QStringLiteral("Shadowsocks"), .now = std::nullopt});
        store.notifier(groupsProvider).setValue({global});
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{true, std::nullopt});
        auto *home = new HomePage(store);
        navigator->setRoot(home);
        DashboardView *dashboard = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                dashboard = home->findChild<DashboardView *>();
                return dashboard && dashboard->isVisible();
            },
            15s))
            << "no start page";
        return dashboard;
    }

    // The frame's page of `label`, shown.
    void homePage(PageLabel label)
    {
        auto *home = qobject_cast<HomePage *>(navigator->root());
        ASSERT_NE(home, nullptr);
        start(home->toPage(label, true));
        ASSERT_TRUE(waitUntil(
            [&] {
                QWidget *page = home->pageView()->page(label);
                return page && page->isVisible();
            },
            15s));
    }

    // The narrow window: pages pushed in place of side sheets, the account centre's tools entry.
    void narrow()
    {
        window->resize(400, 720);
        store.notifier(viewSizeProvider).setValue(QSizeF(400, 720));
    }

    // The Feature panel, opened from the start page's top row.
    QWidget *featurePanel()
    {
        DashboardView *start = startPage();
        const QWidget *before = shownTop();
        click(start->topRow()->featureButton());
        waitForNewTop(before);
        return shownTop();
    }

    // The account centre as the root page, loaded.
    ProfileFragment *accountCentre()
    {
        if (auto *shown = qobject_cast<ProfileFragment *>(navigator->root()))
            return shown;
        auto *profile = new ProfileFragment(store);
        navigator->setRoot(profile);
        EXPECT_TRUE(waitUntil([&] { return profile->view() == ProfileFragment::View::content; }, 15s));
        return profile;
    }

    // The plans page as the root page, loaded.
    PlansPage *plans()
    {
        auto *page = new PlansPage(store);
        navigator->setRoot(page);
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }, 15s));
        return page;
    }

    // The detail of the first plan that can be bought.
    PlanDetailPage *planDetail()
    {
        PlansPage *page = plans();
        PlanCard *card = nullptr;
        for (PlanCard *candidate : page->cards(PlansPage::Filter::all)) {
            if (!card && candidate->buyButton()->isEnabled())
                card = candidate;
        }
        EXPECT_NE(card, nullptr) << "no plan to buy";
        if (!card)
            return nullptr;
        const QWidget *before = shownTop();
        card->buyButton()->click();
        waitForNewTop(before);
        auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
        EXPECT_NE(detail, nullptr);
        if (detail) {
            EXPECT_TRUE(waitUntil([&] { return detail->buyButton()->isEnabled(); }, 15s));
        }
        return detail;
    }

    // The payment page of a new order of that plan.
    PaymentPage *paymentPage()
    {
        PlanDetailPage *detail = planDetail();
        if (!detail)
            return nullptr;
        const QWidget *before = shownTop();
        detail->buyButton()->click();
        waitForNewTop(before);
        return loaded<PaymentPage>();
    }

    // Chooses the method named `name` and pays: the checkout's dialog comes up.
    void payBy(PaymentPage *page, const QString &name)
    {
        ASSERT_NE(page, nullptr);
        std::optional<qint64> id;
        for (const PaymentMethod &method : page->offeredMethods()) {
            if (method.name == name)
                id = method.id;
        }
        QStringList names;
        for (const PaymentMethod &method : page->offeredMethods())
            names << method.name;
        ASSERT_TRUE(id) << "no method " << name.toStdString() << " among " << names.join(u',').toStdString();
        page->selectMethod(*id);
        const QWidget *before = shownTop();
        ASSERT_TRUE(waitUntil([page] { return !page->awaitsOrderDetail(); }, 15s));
        page->payButton()->click();
        waitForNewTop(before);
    }

    // The account's waiting orders are cancelled and its balance taken away, so that Buy now makes a new
    // order, paid through a method.
    void cancelWaitingOrders(Dialect dialect)
    {
        UnsettledOrderHold::account().release();
        for (const Order &order : run(api().fetchOrders()).data) {
            if (order.status == OrderStatus::waitingPayment)
                run(api().cancelOrder(order.tradeNo));
        }
        if (dialect == Dialect::legacy)
            panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                              [](testpanel::FakeAccount &account) { account.balance = 0; });
    }

    // The logs page with a few lines.
    LogsView *logs()
    {
        for (const QString &payload :
             {QStringLiteral("[TCP] 127.0.0.1:52344 --> api.example.com:443 using Proxy"),
              QStringLiteral("[DNS] resolve cdn.example.org from cache")})
            store.notifier(logsProvider)
                .addLog(Log{.logLevel = LogLevel::info,
                            .payload = payload,
                            .dateTime = QStringLiteral("2026-12-15 21:10:00")});
        const QWidget *before = shownTop();
        start(ToolPages::openLogsView(accountCentre(), store));
        waitForNewTop(before);
        return loaded<LogsView>();
    }

    // `page` in a side sheet over the window.
    void sideSheet(QWidget *page)
    {
        const QWidget *before = shownTop();
        start(showModalSideSheet(window.get(), page, 450, true));
        waitForNewTop(before);
    }

    // The first ticket's detail.
    void ticketDetail()
    {
        openEntry(SupportEntry::myTickets);
        auto *list = loaded<TicketListPage>();
        ASSERT_FALSE(list->tickets().isEmpty());
        const QWidget *before = shownTop();
        start(list->openTicket(list->tickets().first()));
        waitForNewTop(before);
        loaded<TicketDetailPage>();
    }

    // The chain proxies of the landing-proxy pages.
    static LandingProxyStore chainProxies()
    {
        const LandingProxyData home{.id = QStringLiteral("1"),
                                    .label = QStringLiteral("Home server"),
                                    .ip = QStringLiteral("203.0.113.10"),
                                    .port = 1080};
        const LandingProxyData office{.id = QStringLiteral("2"),
                                      .ip = QStringLiteral("proxy.example.com"),
                                      .port = 8080,
                                      .protocol = QStringLiteral("http")};
        return LandingProxyStore{.activeId = home.id, .items = {home, office}};
    }
    static LandingProxyServices chainProxyServices()
    {
        return LandingProxyServices{
            .load = []() -> QCoro::Task<LandingProxyLoad> {
                co_return LandingProxyLoad{.store = chainProxies()};
            },
            .save = [](LandingProxyStore) -> QCoro::Task<bool> { co_return true; },
            .restartCore = []() -> QCoro::Task<> { co_return; },
            .edit = [](QWidget *, std::optional<LandingProxyData>)
                -> QCoro::Task<std::optional<LandingProxyData>> { co_return std::nullopt; },
            .confirmDelete = [](QWidget *, QString) -> QCoro::Task<bool> { co_return false; },
        };
    }

    // What shows on top: the top route, else the top page.
    QWidget *shownTop() const
    {
        if (ModalRoute *route = topRoute())
            return route;
        return navigator->depth() > 0 ? navigator->topPage() : navigator->root();
    }

    // Waits for something new on top, come to rest.
    void waitForNewTop(const QWidget *before)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                QWidget *top = shownTop();
                auto *route = qobject_cast<ModalRoute *>(top);
                return top && top != before && (!route || route->animation().value() >= 1);
            },
            10s))
            << "nothing new opened";
    }

    // Waits for the page of type `Page` to show and to finish loading.
    template <class Page> Page *loaded()
    {
        Page *page = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                page = window->findChild<Page *>();
                if (!page || !page->isVisible())
                    return false;
                if constexpr (requires { page->isLoading(); })
                    return !page->isLoading();
                else if constexpr (requires { page->view(); })
                    return page->view() != Page::View::loading;
                return true;
            },
            15s))
            << "no " << Page::staticMetaObject.className();
        return page;
    }

    // Opens the account centre's entry.
    void openEntry(SupportEntry entry)
    {
        ProfileFragment *profile = accountCentre();
        ASSERT_NE(profile->entryRow(entry), nullptr);
        const QWidget *before = shownTop();
        click(profile->entryRow(entry));
        waitForNewTop(before);
    }

    // Opens the tools and, from them, the rows named one after another, each in what the one before
    // opened.
    void openTools(const QStringList &rows)
    {
        ProfileFragment *profile = accountCentre();
        const QWidget *before = shownTop();
        start(openToolsView(profile, store));
        waitForNewTop(before);
        for (const QString &name : rows) {
            ListItem *row = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] {
                    row = shownTop()->findChild<ListItem *>(name);
                    return row && row->isVisible();
                },
                10s))
                << "no row " << name.toStdString();
            before = shownTop();
            click(row);
            waitForNewTop(before);
        }
    }

    // The controls the keyboard reaches in the program's windows, as the bus reads them.
    static QList<ShownControl> shownControls()
    {
        QList<ShownControl> controls;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !top->isMinimized())
                collectControls(QAccessible::queryAccessibleInterface(top), controls);
        }
        return controls;
    }

    // A window of its own that a screen opened (the message beside a running copy).
    std::unique_ptr<QWidget> ownWindow;

  private:
    QHash<PageLabel, PageBuilder> savedBuilders;
    TurnstileView::Factory savedTurnstile;
    TakingBrowser browser;
    PaymentLinkOpener *savedOpener = nullptr;
    std::optional<SubscriptionProfileSync::ServicesOverride> homeServices;
    std::optional<HomeSubscriptionLoader::HooksOverride> homeHooks;
};

const std::vector<ScreenAccessibility::Screen> &ScreenAccessibility::screens()
{
    using T = ScreenAccessibility;
    const auto tools = [](QStringList rows) { return [rows](T &t) { t.openTools(rows); }; };
    const QString advanced = QStringLiteral("advancedConfigItem");
    const auto orders = [](T &t) {
        t.openEntry(SupportEntry::orders);
        t.loaded<OrdersPage>();
    };
    const auto topUp = [](T &t) {
        const QWidget *before = t.shownTop();
        start(t.accountCentre()->openBalanceRecharge());
        t.waitForNewTop(before);
        t.loaded<BalanceRechargePage>();
    };
    static const std::vector<Screen> table{
        // Sign-in and the start page.
        {"signin", Dialect::legacy, [](T &t) { t.signInPage<LoginPage>(); }},
        {"signin_wrong_password", Dialect::legacy,
         [](T &t) {
             auto *page = t.signInPage<LoginPage>();
             page->emailField()->setText(QString::fromLatin1(FakePanel::legacyDemoEmail));
             page->passwordField()->setText(QStringLiteral("wrong-password"));
             start(page->login());
             ASSERT_TRUE(waitUntil([page] { return !page->isSigningIn(); }));
         }},
        {"register", Dialect::legacy, [](T &t) { t.signInPage<RegisterPage>(); }},
        {"register_ppanel", Dialect::ppanel, [](T &t) { t.signInPage<RegisterPage>(); }},
        {"reset_password", Dialect::legacy, [](T &t) { t.signInPage<ResetPasswordPage>(); }},
        {"start_page", Dialect::legacy, [](T &t) { t.startPage(); }},
        {"start_page_narrow", Dialect::legacy, [](T &t) { t.startPage(true); }},
        {"node_sheet", Dialect::legacy,
         [](T &t) {
             DashboardView *home = t.startPage();
             const QWidget *before = t.shownTop();
             click(home->bottomArea()->card()->proxySelector()->card());
             t.waitForNewTop(before);
         }},
        {"feature_panel", Dialect::legacy, [](T &t) { t.featurePanel(); }},
        {"tun_sheet", Dialect::legacy,
         [](T &t) {
             QWidget *panel = t.featurePanel();
             auto *tun = panel->findChild<FeatureToggleCard *>(QStringLiteral("tunTile"));
             ASSERT_NE(tun, nullptr);
             const QWidget *before = t.shownTop();
             tun->card()->press();
             t.waitForNewTop(before);
         }},
        {"checkin", Dialect::legacy,
         [](T &t) {
             DashboardView *home = t.startPage();
             const QWidget *before = t.shownTop();
             start(showCheckinDialog(home, QStringLiteral("checkin")));
             t.waitForNewTop(before);
         }},
        {"notice_popup", Dialect::legacy,
         [](T &t) {
             DashboardView *home = t.startPage();
             const ApiService::NoticeList notices = run(t.api().fetchNotices());
             ASSERT_FALSE(notices.isEmpty());
             const QWidget *before = t.shownTop();
             start(showNoticeDialog(home, qs(notices.front().value("title", "")),
                                    qs(notices.front().value("content", ""))));
             t.waitForNewTop(before);
         }},
        {"more", Dialect::legacy,
         [](T &t) {
             t.startPage();
             t.homePage(PageLabel::more);
             t.loaded<MorePage>();
         }},
        {"running_copy_notice", Dialect::legacy,
         [](T &t) {
             t.ownWindow = std::make_unique<RunningCopyNotice>();
             t.ownWindow->show();
         }},
        {"campus_picker", Dialect::legacy,
         [](T &t) {
             DashboardView *home = t.startPage();
             const QWidget *before = t.shownTop();
             start(CampusNetworkTile::chooseOperator(home, CampusOperator::telecom));
             t.waitForNewTop(before);
         }},
        {"campus_confirm", Dialect::legacy,
         [](T &t) {
             DashboardView *home = t.startPage();
             const QWidget *before = t.shownTop();
             start(CampusNetworkTile::confirmEnabling(home));
             t.waitForNewTop(before);
         }},
        // Panel content.
        {"notices", Dialect::legacy,
         [](T &t) {
             const QWidget *before = t.shownTop();
             start(openNoticeCenter(t.accountCentre(), t.store));
             t.waitForNewTop(before);
             auto *page = t.loaded<NoticePage>();
             ASSERT_FALSE(page->notices().isEmpty());
             page->toggleExpanded(0);
         }},
        {"knowledge", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::knowledgeCenter);
             t.loaded<KnowledgeCenterPage>();
         }},
        {"article", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::knowledgeCenter);
             auto *centre = t.loaded<KnowledgeCenterPage>();
             ASSERT_TRUE(centre->list() && !centre->list()->categories.empty());
             const QWidget *before = t.shownTop();
             start(centre->openArticle(centre->list()->categories.front().items.front()));
             t.waitForNewTop(before);
             t.loaded<KnowledgeDetailPage>();
         }},
        // The account centre and what it opens.
        {"account_centre", Dialect::legacy, [](T &t) { t.accountCentre(); }},
        {"account_centre_ppanel", Dialect::ppanel, [](T &t) { t.accountCentre(); }},
        {"account_centre_narrow", Dialect::legacy,
         [](T &t) {
             t.narrow();
             t.accountCentre();
         }},
        {"change_password", Dialect::legacy, [](T &t) { t.openEntry(SupportEntry::changePassword); }},
        {"invitations", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::inviteManagement);
             t.loaded<InviteCodePage>();
         }},
        {"invite_qr", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::inviteManagement);
             auto *page = t.loaded<InviteCodePage>();
             ASSERT_FALSE(page->codeTexts().isEmpty());
             const QWidget *before = t.shownTop();
             page->showQRCodeDialog(page->codeTexts().first());
             t.waitForNewTop(before);
         }},
        {"withdraw", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::inviteManagement);
             auto *page = t.loaded<InviteCodePage>();
             const QWidget *before = t.shownTop();
             start(page->handleWithdrawButtonClick());
             t.waitForNewTop(before);
         }},
        {"commission_records", Dialect::ppanel,
         [](T &t) {
             t.openEntry(SupportEntry::inviteManagement);
             auto *page = t.loaded<InviteCodePage>();
             page->setCurrentTab(1);
             ASSERT_TRUE(waitUntil(
                 [page] { return page->commissionView() == InviteCodePage::CommissionView::records; }));
         }},
        {"orders", Dialect::legacy, orders},
        {"orders_ppanel", Dialect::ppanel, orders},
        {"top_up", Dialect::legacy, topUp},
        {"top_up_ppanel", Dialect::ppanel, topUp},
        {"traffic_detail", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::trafficDetail);
             t.loaded<TrafficDetailPage>();
         }},
        // The shop.
        {"plans", Dialect::legacy, [](T &t) { t.plans(); }},
        {"plan_detail", Dialect::legacy, [](T &t) { t.planDetail(); }},
        {"plan_detail_ppanel", Dialect::ppanel, [](T &t) { t.planDetail(); }},
        {"payment", Dialect::ppanel, [](T &t) { t.paymentPage(); }},
        {"checkout_qr", Dialect::ppanel,
         [](T &t) {
             // The demo account holds the demo plan as often as one user may: a year of the second.
             const QString period = QStringLiteral("ppanel_q_1");
             const QString orderNo =
                 run(t.api().createPpanelPlanOrderWithPayment(std::nullopt, 1, period, 2, 1)).orderNo;
             auto *page = new PaymentPage(t.store, {.tradeNo = orderNo, .planId = 2, .period = period});
             const QWidget *before = t.shownTop();
             start(t.navigator->push(page));
             t.waitForNewTop(before);
             t.payBy(t.loaded<PaymentPage>(), QStringLiteral("Alipay"));
         }},
        {"checkout_confirm", Dialect::legacy,
         [](T &t) {
             t.cancelWaitingOrders(Dialect::legacy);
             PaymentPage *page = t.paymentPage();
             t.payBy(page, QStringLiteral("Card"));
         }},
        {"cancel_order", Dialect::legacy,
         [](T &t) {
             t.cancelWaitingOrders(Dialect::legacy);
             ASSERT_NE(t.paymentPage(), nullptr);
             const QWidget *before = t.shownTop();
             t.navigator->back();
             t.waitForNewTop(before);
         }},
        // The tools and the settings pages they open.
        {"tools", Dialect::legacy, tools({})},
        // The narrow window's way in: the account centre's last entry opens the tools as a page.
        {"tools_narrow", Dialect::legacy,
         [](T &t) {
             t.narrow();
             t.openEntry(SupportEntry::tools);
         }},
        {"language_dialog", Dialect::legacy, tools({QStringLiteral("localeItem")})},
        {"basic_config", Dialect::legacy, tools({QStringLiteral("configItem")})},
        {"ports_dialog", Dialect::legacy, tools({QStringLiteral("configItem"), QStringLiteral("portItem")})},
        {"network", Dialect::legacy, tools({advanced, QStringLiteral("networkRow")})},
        {"dns", Dialect::legacy, tools({advanced, QStringLiteral("dnsRow")})},
        {"list_page", Dialect::legacy,
         tools({advanced, QStringLiteral("networkRow"), QStringLiteral("bypassDomainItem")})},
        {"theme", Dialect::legacy, tools({QStringLiteral("themeItem")})},
        {"palette", Dialect::legacy,
         [](T &t) {
             t.openTools({QStringLiteral("themeItem")});
             auto *theme = t.loaded<ThemeView>();
             const QWidget *before = t.shownTop();
             start(theme->colorItem()->handleAdd());
             t.waitForNewTop(before);
         }},
        {"app_settings", Dialect::legacy, tools({QStringLiteral("applicationItem")})},
        {"about", Dialect::legacy, tools({QStringLiteral("aboutItem")})},
        {"update_dialog", Dialect::legacy,
         [](T &t) {
             t.openTools({QStringLiteral("aboutItem")});
             auto *about = t.loaded<AboutView>();
             const QWidget *before = t.shownTop();
             start(showUpdateDialog(about, QStringLiteral("99.0.0"), QStringLiteral("Faster start-up."),
                                    false));
             t.waitForNewTop(before);
         }},
        {"developer", Dialect::legacy,
         [](T &t) {
             const QWidget *before = t.shownTop();
             start(ToolPages::openDeveloperView(t.accountCentre(), t.store));
             t.waitForNewTop(before);
         }},
        {"logs", Dialect::legacy, [](T &t) { t.logs(); }},
        {"log_details", Dialect::legacy,
         [](T &t) {
             LogsView *logs = t.logs();
             ASSERT_GT(logs->model()->rowCount(), 0);
             const QWidget *before = t.shownTop();
             start(logs->showLogDetail(logs->model()->logAt(0)));
             t.waitForNewTop(before);
         }},
        {"resources", Dialect::legacy,
         [](T &t) {
             const QWidget *before = t.shownTop();
             start(ToolPages::openResourcesView(t.accountCentre(), t.store));
             t.waitForNewTop(before);
         }},
        {"chain_proxies", Dialect::legacy,
         [](T &t) { t.sideSheet(buildLandingProxyView(SheetType::sideSheet, chainProxyServices())); }},
        {"chain_proxy_edit", Dialect::legacy,
         [](T &t) {
             t.sideSheet(buildLandingProxyEditPage(SheetType::sideSheet, chainProxies().items.front()));
         }},
        {"added_rules", Dialect::legacy, tools({advanced, QStringLiteral("addedRulesRow")})},
        {"rule_dialog", Dialect::legacy,
         [advanced](T &t) {
             t.openTools({advanced, QStringLiteral("addedRulesRow")});
             auto *rules = t.loaded<AddedRulesView>();
             const QWidget *before = t.shownTop();
             start(rules->handleAddOrUpdate());
             t.waitForNewTop(before);
         }},
        {"scripts", Dialect::legacy, tools({advanced, QStringLiteral("scriptRow")})},
        {"editor_find", Dialect::legacy,
         [](T &t) {
             EditorPageProps props;
             props.title = QStringLiteral("demo.yaml");
             props.content = QStringLiteral("mixed-port: 7890\nmode: rule\n");
             props.languages = {Language::yaml};
             auto *page = new EditorPage(t.store, props);
             page->handleSearch();
             page->findPanel()->input()->setText(QStringLiteral("mode"));
             t.sideSheet(page);
         }},
        // Support.
        {"tickets", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::myTickets);
             t.loaded<TicketListPage>();
         }},
        {"ticket_create", Dialect::legacy,
         [](T &t) {
             t.openEntry(SupportEntry::myTickets);
             auto *list = t.loaded<TicketListPage>();
             const QWidget *before = t.shownTop();
             start(list->createTicket());
             t.waitForNewTop(before);
         }},
        {"ticket_detail", Dialect::legacy, [](T &t) { t.ticketDetail(); }},
        {"ticket_detail_ppanel", Dialect::ppanel, [](T &t) { t.ticketDetail(); }},
    };
    return table;
}

TEST_P(ScreenAccessibility, EveryControlIsNamedInTheWindowsLanguageWithItsRoleAndChoice)
{
    const QString language = QString::fromStdString(std::get<1>(GetParam()));
    useLanguage(language);
    signInForScreens(screen().dialect);
    // Focus goes only to an active window: the screen gives it where the program does.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    screen().open(*this);
    if (HasFatalFailure())
        return;
    const QList<ShownControl> controls = shownControls();
    EXPECT_FALSE(controls.isEmpty()) << "nothing the keyboard reaches";
    const QStringList faults = faultsOf(controls, language == QStringLiteral("zh_CN"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    const QStringList covered = reachableUnder(controls, topRoute(), window.get());
    EXPECT_TRUE(covered.isEmpty()) << covered.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ScreenshotTable, ScreenAccessibility,
                         ::testing::Combine(::testing::ValuesIn([] {
                                                std::vector<std::string> names;
                                                for (const ScreenAccessibility::Screen &screen :
                                                     ScreenAccessibility::screens())
                                                    names.push_back(screen.name);
                                                return names;
                                            }()),
                                            ::testing::Values("en", "zh_CN")),
                         [](const ::testing::TestParamInfo<ScreenCase> &info) {
                             return std::get<0>(info.param) + '_' + std::get<1>(info.param);
                         });

} // namespace
} // namespace accounttest
