// An account change seen in the home frame: the pages the account before opened in the tabs go, and the
// keyboard starts on the first page of the account that signs in next.
#include "account_fixture.h"
#include "manager/navigation.h"
#include "pages/account/account_centre_wiring.h"
#include "pages/account/account_kit.h"
#include "pages/account/profile_fragment.h"
#include "pages/account/profile_gift_card.h"
#include "pages/home/home_page.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/payment_web_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/config.h"
#include "providers/home_subscription_loader.h"
#include "providers/runtime_state.h"
#include "providers/status_manager.h"
#include "providers/subscription_profile_sync.h"
#include "providers/unsettled_order_hold.h"
#include "support_ui/home_loader_services.h"
#include "widgets/toast_overlay.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <stdexcept>

namespace accounttest {
namespace {

// The home frame with the program's plans page and account centre, against the fake panel; the
// subscription loader never gets as far as the core.
class AccountSwitchTest : public AccountPageTest, public ::testing::WithParamInterface<Dialect>
{
  protected:
    void SetUp() override
    {
        AccountPageTest::SetUp();
        store.notifier(initProvider).setValue(true);
        keep = store.listen(appSettingProvider, [](const auto *, const auto &) {});
        installAccountCentreLinks(store);
        registerShopPages(store);
        Navigation::setPageBuilder(PageLabel::profile, [this](QWidget *parent) -> QWidget * {
            return new ProfileFragment(store, parent);
        });
        subscriptionCardServices().refreshPanelData = [](store::Store &, bool, bool, bool) -> QCoro::Task<> {
            co_return;
        };
    }

    void TearDown() override
    {
        delete home.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Navigation::setPageBuilder(PageLabel::plans, savedPlans);
        Navigation::setPageBuilder(PageLabel::profile, savedProfile);
        AccountPageTest::TearDown();
    }

    // The page of `label` once the frame shows it, as the side bar opens it.
    template <class Page> Page *shown(PageLabel label)
    {
        store.notifier(currentPageLabelProvider).setValue(label);
        waitUntil([&] { return home->pageView()->currentIndex() == home->pageView()->indexOf(label); });
        return qobject_cast<Page *>(home->pageView()->page(label));
    }

    BaseNavigator *plansTab() const { return home->pageView()->navigator(PageLabel::plans); }

    // The home frame shown with the signed-in account's figures, at its plans.
    PlansPage *showHome()
    {
        store.notifier(userInfoProvider).updateUserInfo(run(api().fetchUserInfo()).data);
        SubscribeInfo subscription;
        subscription.plan.id = 1;
        subscription.plan.name = QStringLiteral("Demo plan");
        subscription.transferEnable = 1073741824;
        store.notifier(subscribeInfoProvider).updateSubscribeInfo(subscription);
        PlansPage *plans = openOnThePlans();
        EXPECT_NE(plans, nullptr);
        return plans;
    }

    // The home frame in the window, showing the plans page once its cards are there.
    PlansPage *openOnThePlans()
    {
        home = new HomePage(store, window.get());
        home->resize(window->size());
        home->show();
        QApplication::setActiveWindow(window.get());
        auto *plans = shown<PlansPage>(PageLabel::plans);
        const bool loaded = plans && waitUntil([&] {
            return !plans->isLoading() && !plans->cards(PlansPage::Filter::all).isEmpty();
        });
        return loaded ? plans : nullptr;
    }

    // The first plan card's Buy: the plan's detail.
    PlanDetailPage *openPlanDetail(PlansPage *plans)
    {
        PlanCard *card = nullptr;
        for (PlanCard *candidate : plans->cards(PlansPage::Filter::all)) {
            if (!card && candidate->buyButton()->isEnabled())
                card = candidate;
        }
        EXPECT_NE(card, nullptr);
        if (!card)
            return nullptr;
        card->buyButton()->click();
        PlanDetailPage *detail = nullptr;
        EXPECT_TRUE(
            waitUntil([&] { return (detail = qobject_cast<PlanDetailPage *>(plansTab()->topPage())); }));
        return detail;
    }

    // Buy now on the plan's detail: the payment page of its default period, loaded.
    PaymentPage *openPayment(PlanDetailPage *detail)
    {
        EXPECT_TRUE(waitUntil([&] { return detail->buyButton()->isEnabled(); }));
        detail->buyButton()->click();
        PaymentPage *payment = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            payment = qobject_cast<PaymentPage *>(plansTab()->topPage());
            return payment && !payment->isLoading() && !payment->awaitsOrderDetail();
        }));
        return payment;
    }

    QPointer<HomePage> home;
    store::Subscription keep;
    PageBuilder savedPlans = Navigation::pageBuilder(PageLabel::plans);
    PageBuilder savedProfile = Navigation::pageBuilder(PageLabel::profile);
    SubscriptionProfileSync::ServicesOverride useServices{
        homeLoaderServices([](bool, bool) -> QCoro::Task<SubscribeResponse> {
            throw std::runtime_error("no subscription here");
            co_return SubscribeResponse{};
        })};
    HomeSubscriptionLoader::HooksOverride useHooks{HomeSubscriptionLoader::Hooks{}};
};

INSTANTIATE_TEST_SUITE_P(BothDialects, AccountSwitchTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) {
                             return info.param == Dialect::legacy ? "legacy" : "ppanel";
                         });

// The account before leaves its plan open (on PPanel its payment, with its figures) and the focus on the
// sign-out row; the next one finds the plans at their root and the focus on its first page, where Space
// asks nothing.
TEST_P(AccountSwitchTest, TheNextAccountStartsEveryTabAtItsRootAndTheKeyboardOnItsFirstPage)
{
    const Dialect dialect = GetParam();
    signIn(dialect, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
    PlansPage *plans = showHome();
    ASSERT_NE(plans, nullptr);
    QPointer<PlanDetailPage> detail = openPlanDetail(plans);
    ASSERT_FALSE(detail.isNull());
    QPointer<PaymentPage> payment;
    if (dialect == Dialect::ppanel) {
        payment = openPayment(detail);
        ASSERT_FALSE(payment.isNull());
        ASSERT_TRUE(waitUntil([&] { return payment->orderDetail().has_value(); }));
    }

    // Sign-out from the account centre with the keyboard.
    auto *profile = shown<ProfileFragment>(PageLabel::profile);
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(waitUntil([&] { return profile->view() == ProfileFragment::View::content; }));
    profile->logoutRow()->setFocus(Qt::TabFocusReason);
    pressKey(profile->logoutRow(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    click(topRoute()->findChild<QAbstractButton *>(QStringLiteral("logoutConfirm")));
    ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("login page")) && !topRoute(); }));
    // The sign-in page takes the window meanwhile.
    home->hide();

    // Another account signs in: no plan, no gift.
    testpanel::FakeAccount next;
    next.dialect = dialect;
    next.email = "next@morvane.test";
    next.password = "next-password";
    next.token = "next-token";
    next.subscribeToken = "next-subscription";
    next.userId = 7;
    next.planId = 0;
    panel.addAccount(next);
    run(api().saveToken(QStringLiteral("next-token")));
    store.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    home->show();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(plansTab()->depth(), 0);
    EXPECT_TRUE(detail.isNull());
    EXPECT_TRUE(payment.isNull());
    QWidget *first = home->pageView()->page(PageLabel::dashboard);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == first || first->isAncestorOf(focused)) << focused->metaObject()->className();
    pressKey(focused, Qt::Key_Space);
    EXPECT_EQ(topRoute(), nullptr) << "Space asked to log out";
}

// A desktop without a browser: every payment link opens in the program's own payment page.
class NoBrowser : public PaymentLinkOpener
{
  public:
    bool canOpen(const QUrl &) override { return false; }
    bool open(const QUrl &) override { return false; }
};

// The account that leaves (signing out, or found expired by a refresh) takes along what it opened over the
// window, the pages it was paying on, its checkout dialog, the orders sheet, and whatever waited on them acts
// on nothing: nothing of it shows over the window afterwards, its hold on new orders and its lasting messages
// go with it.
TEST_P(AccountSwitchTest, NothingTheAccountOpenedStaysOverTheWindowOnceItLeaves)
{
    const Dialect dialect = GetParam();
    const bool legacy = dialect == Dialect::legacy;
    enum class Open { inAppPayment, checkoutDialog, ordersSheet };
    const struct
    {
        const char *name;
        Open open;
        // Signed out from the account centre; otherwise a refresh finds the session expired.
        bool signOut;
    } cases[] = {
        {"the in-app payment page, signed out", Open::inAppPayment, true},
        {"the in-app payment page, expired", Open::inAppPayment, false},
        {"the checkout dialog, expired", Open::checkoutDialog, false},
        {"the orders sheet, expired", Open::ordersSheet, false},
    };
    NoBrowser noBrowser;
    PaymentLinkOpener *savedOpener = setPaymentLinkOpener(&noBrowser);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(dialect);
        // The account finds the hold of the case before again as it comes back: each case starts without.
        UnsettledOrderHold::account().release();
        // The legacy account's unpaid order would refuse a new one, and its balance would pay it whole.
        for (const Order &order : run(api().fetchOrders()).data) {
            if (order.status == OrderStatus::waitingPayment)
                run(api().cancelOrder(order.tradeNo));
        }
        panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                          [](testpanel::FakeAccount &account) { account.balance = 0; });
        StatusManager messages;
        PlansPage *plans = showHome();
        ASSERT_NE(plans, nullptr);
        // What runs on what is open, until it ends.
        std::optional<QCoro::Task<>> waiting;
        if (c.open == Open::ordersSheet) {
            waiting.emplace(showOrders(plans, store));
            ASSERT_TRUE(waitUntil([&] { return topRoute() && topRoute()->findChild<OrdersPage *>(); }));
        } else {
            PlanDetailPage *detail = openPlanDetail(plans);
            ASSERT_NE(detail, nullptr);
            PaymentPage *payment = openPayment(detail);
            ASSERT_NE(payment, nullptr);
            // A link (legacy Card, PPanel EPay), or a QR code (Alipay).
            payment->selectMethod(c.open == Open::checkoutDialog ? 1 : legacy ? 2 : 4);
            ASSERT_TRUE(payment->selectedMethod().has_value());
            waiting.emplace(payment->submitPayment());
            if (c.open == Open::inAppPayment)
                ASSERT_TRUE(waitUntil([&] { return qobject_cast<PaymentWebPage *>(plansTab()->topPage()); }));
            else
                ASSERT_TRUE(waitUntil([&] {
                    return topRoute() && qobject_cast<PaymentCheckoutDialog *>(topRoute()->content());
                }));
        }
        UnsettledOrderHold::account().hold(QStringLiteral("outcome unknown"),
                                           UnsettledOrderHold::ticketNow());
        showNotifier(QStringLiteral("outcome unknown"), MessageAction{QStringLiteral("Orders"), [] {}},
                     StatusManager::untilDismissed);

        if (c.signOut) {
            auto *profile = shown<ProfileFragment>(PageLabel::profile);
            ASSERT_NE(profile, nullptr);
            ASSERT_TRUE(waitUntil([&] { return profile->view() == ProfileFragment::View::content; }));
            click(profile->logoutRow());
            ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
            click(topRoute()->findChild<QAbstractButton *>(QStringLiteral("logoutConfirm")));
            ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("login page")); }));
        } else {
            run(navigateToLoginAfterSessionExpired());
            ASSERT_TRUE(events.contains(QStringLiteral("login page")));
        }
        ASSERT_TRUE(waitUntil([&] { return waiting->isReady(); }));
        ASSERT_TRUE(waitUntil([&] { return !topRoute(); }));
        EXPECT_EQ(plansTab()->depth(), 0);
        EXPECT_FALSE(UnsettledOrderHold::account().isHeld());
        // (A short notice of the payment may still be on its way out.)
        EXPECT_TRUE(
            std::none_of(messages.shown().cbegin(), messages.shown().cend(), [](const CommonMessage &shown) {
                return shown.duration == StatusManager::untilDismissed;
            }));
        EXPECT_EQ(messages.waitingCount(), 0);

        delete home.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        events.clear();
    }
    setPaymentLinkOpener(savedOpener);
}

// The lasting message's Orders, pressed by the keyboard once the page that showed it has gone, opens the
// orders inside the account's frame, not over the window's own navigator around it. Closed, the orders give
// the keyboard back to where it was before the message; left open, they go with the account.
TEST_P(AccountSwitchTest, TheOrdersAMessageOpensOnceItsPageWentBelongToTheAccount)
{
    signIn(GetParam());
    store.notifier(userInfoProvider).updateUserInfo(run(api().fetchUserInfo()).data);
    // The window's own navigator holds the frame, as the program's does.
    auto *outer = new BaseNavigator(window.get());
    outer->resize(window->size());
    home = new HomePage(store);
    outer->setRoot(home);
    outer->show();
    QApplication::setActiveWindow(window.get());
    auto *plans = shown<PlansPage>(PageLabel::plans);
    ASSERT_TRUE(plans && waitUntil([&] { return !plans->isLoading() && !plans->cards(PlansPage::Filter::all).isEmpty(); }));
    StatusManager messages;
    auto *toasts = new ToastOverlay(messages, window.get());
    toasts->resize(window->size());
    const ShopServices savedShop = shopServices();
    shopServices().showOrders = [this](QWidget *context) { showOrders(context, store); };

    for (const bool accountLeaves : {false, true}) {
        SCOPED_TRACE(accountLeaves ? "the account leaves" : "the orders are closed");
        QWidget *before = plans->cards(PlansPage::Filter::all).front()->buyButton();
        before->setFocus(Qt::TabFocusReason);
        UnsettledOrderHold::account().hold(QStringLiteral("outcome unknown"), UnsettledOrderHold::ticketNow());
        QPointer<PlanDetailPage> detail = openPlanDetail(plans);
        ASSERT_TRUE(waitUntil([&] { return toasts->card() && toasts->card()->findChild<QAbstractButton *>(); }));
        plansTab()->pop();
        ASSERT_TRUE(waitUntil([&] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !detail && before->hasFocus();
        }));

        auto *orders = toasts->card()->findChild<QAbstractButton *>(QStringLiteral("toastAction"));
        orders->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(orders->hasFocus());
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(orders, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(orders, &up);
        ASSERT_TRUE(waitUntil([&] { return topRoute() && topRoute()->findChild<OrdersPage *>(); }));
        EXPECT_EQ(topRoute()->scope(), home.data());
        if (accountLeaves) {
            run(navigateToLoginAfterSessionExpired());
            EXPECT_TRUE(waitUntil([&] { return !topRoute(); }));
        } else {
            topRoute()->pop();
            ASSERT_TRUE(waitUntil([&] { return !topRoute(); }));
            EXPECT_EQ(QApplication::focusWidget(), before);
        }
    }
    shopServices() = savedShop;
}

// A page change puts the keyboard on a control of the page shown now; a press that fails leaves it where
// the user was. PPanel, whose account pays its orders from the balance.
class FocusAfterAPageChange : public AccountSwitchTest
{
  protected:
    // Home, with a control of its own.
    void SetUp() override
    {
        AccountSwitchTest::SetUp();
        Navigation::setPageBuilder(PageLabel::dashboard, [](QWidget *parent) -> QWidget * {
            auto *page = new QWidget(parent);
            new QPushButton(QStringLiteral("Quick connect"), page);
            return page;
        });
    }
    void TearDown() override
    {
        AccountSwitchTest::TearDown();
        Navigation::setPageBuilder(PageLabel::dashboard, savedDashboard);
    }

    PageBuilder savedDashboard = Navigation::pageBuilder(PageLabel::dashboard);

    // Whether the keyboard is on a named control (not a frame, not a scroll area) inside `page`.
    static testing::AssertionResult onAControlOf(const QWidget *page)
    {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return testing::AssertionFailure() << "no widget has the focus";
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(focused);
        const QString what =
            QString::fromLatin1(focused->metaObject()->className()) + u' ' + focused->objectName();
        if (!page || !page->isAncestorOf(focused))
            return testing::AssertionFailure() << what.toStdString() << " lies outside the page";
        if (qobject_cast<QAbstractScrollArea *>(focused) || face->role() == QAccessible::Client ||
            face->text(QAccessible::Name).trimmed().isEmpty())
            return testing::AssertionFailure() << what.toStdString() << " is no named control";
        return testing::AssertionSuccess();
    }

    static void pressSpace(QWidget *button)
    {
        button->setFocus(Qt::TabFocusReason);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(button, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(button, &up);
    }
};

INSTANTIATE_TEST_SUITE_P(Ppanel, FocusAfterAPageChange, ::testing::Values(Dialect::ppanel),
                         [](const auto &) { return "ppanel"; });

TEST_P(FocusAfterAPageChange, TheKeyboardGoesToTheNewPageOrStaysWhereTheUserWas)
{
    signIn(Dialect::ppanel, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config, 1); });
    store.notifier(userInfoProvider).updateUserInfo(run(api().fetchUserInfo()).data);
    PlansPage *plans = openOnThePlans();
    ASSERT_NE(plans, nullptr);
    plans->cards(PlansPage::Filter::all).front()->buyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PlanDetailPage *>(plansTab()->topPage()); }));
    auto *detail = qobject_cast<PlanDetailPage *>(plansTab()->topPage());
    ASSERT_TRUE(waitUntil([&] { return detail->buyButton()->isEnabled(); }));
    QPointer<PaymentPage> payment;
    // The order is made as the account's plan is held: renewed, else bought.
    std::string ordering;

    struct Step
    {
        const char *name;
        std::function<void()> act;
        std::function<bool()> done;
        std::function<testing::AssertionResult()> focus;
    };
    const Step steps[] = {
        {"after Buy now", [&] { pressSpace(detail->buyButton()); },
         [&] {
             payment = qobject_cast<PaymentPage *>(plansTab()->topPage());
             return payment && !payment->isLoading() && payment->orderDetail().has_value() &&
                    !payment->paymentMethods().isEmpty();
         },
         [&] { return onAControlOf(payment); }},
        {"after a failing Pay",
         [&] {
             payment->selectMethod(-1);
             ordering =
                 payment->args().renewsHeldPlan ? "/v1/public/order/renewal" : "/v1/public/order/purchase";
             panel.failNext("POST", ordering, 1,
                            Reply::envelope(Json(), 500, "Payment refused").withDelay(800ms));
             pressSpace(payment->payButton());
             // While it works it keeps the keyboard and says it is busy.
             ASSERT_TRUE(waitUntil([&] { return payment->payButton()->isBusy(); }));
             EXPECT_TRUE(QAccessible::queryAccessibleInterface(payment->payButton())->state().busy);
             EXPECT_TRUE(payment->payButton()->hasFocus());
         },
         [&] { return panel.requestCount("POST", ordering) == 1 && !payment->payButton()->isBusy(); },
         [&]() -> testing::AssertionResult {
             if (payment->payButton()->hasFocus())
                 return testing::AssertionSuccess();
             return testing::AssertionFailure() << "the focus left Pay";
         }},
        {"after the payment went through", [&] { pressSpace(payment->payButton()); },
         [&] {
             return plansTab()->depth() == 0 &&
                    home->pageView()->currentIndex() == home->pageView()->indexOf(PageLabel::dashboard);
         },
         [&] { return onAControlOf(home->pageView()->page(PageLabel::dashboard)); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(waitUntil(step.done));
        EXPECT_TRUE(step.focus());
    }

    // A refused gift card leaves the keyboard on Redeem.
    auto *profile = shown<ProfileFragment>(PageLabel::profile);
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return profile->view() == ProfileFragment::View::content && profile->giftCard(); }));
    ProfileGiftCardRedeem *gift = profile->giftCard();
    gift->setExpanded(true);
    gift->codeField()->setText(QStringLiteral("NO-SUCH-CARD"));
    pressSpace(gift->redeemButton());
    ASSERT_TRUE(waitUntil([&] { return !gift->isRedeeming(); }));
    EXPECT_TRUE(gift->redeemButton()->hasFocus());
}

} // namespace
} // namespace accounttest
