// What the shop says and sends when an answer about an order was lost: a cancel is told from the order as
// the panel holds it, never from the close's answer alone, and the hold on new orders stays with the
// account that lost the answer.

#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/order_services.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/shop_panel_fixture.h"
#include "pages/shop/shop_services.h"
#include "providers/status_manager.h"
#include "support/fake_panel.h"

#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using sessiontest::Dialect;
using testsupport::runUntil;

constexpr char purchasePath[] = "/v1/public/order/purchase";

// A PPanel account beside the demo's.
const testpanel::FakeAccount otherAccount{
    .dialect = Dialect::ppanel, .email = "other@morvane.test", .token = "other-token", .userId = 7};

// The requests the panel saw, as "METHOD path" without the API root.
QStringList requestLine(const testpanel::FakePanel &panel)
{
    QStringList line;
    for (const testpanel::RecordedRequest &request : panel.requests()) {
        QString path = QString::fromStdString(request.path);
        path.remove(QRegularExpression(QStringLiteral("^/(api/)?v1/")));
        line.append(QString::fromStdString(request.method) + u' ' + path);
    }
    return line;
}

// The payment page of a new order of plan 1 paid from the balance, loaded, in a navigator of its own.
PaymentPage *openPaymentOfPlanOne(std::unique_ptr<BaseNavigator> &navigator, store::Store &store)
{
    navigator = std::make_unique<BaseNavigator>();
    navigator->resize(900, 720);
    navigator->setRoot(new QWidget);
    navigator->show();
    auto *payment = new PaymentPage(store, PaymentPageArgs{.planId = 1,
                                                           .period = QStringLiteral("ppanel_q_1"),
                                                           .ppanelQuantity = 1,
                                                           .listPrice = 1000,
                                                           .finalPrice = 1000});
    navigator->push(payment);
    EXPECT_TRUE(runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));
    payment->selectMethod(-1);
    return payment;
}

// A new order of plan 1 paid from the balance, as the payment page makes it.
QCoro::Task<PurchaseResult> orderPlanOne()
{
    const QString period = QStringLiteral("ppanel_q_1");
    return apiService().createPpanelPlanOrderWithPayment(std::nullopt, -1, period, 1, 1);
}

class UnsettledOrderTest : public ShopPanelFixture
{
  protected:
    void SetUp() override
    {
        ShopPanelFixture::SetUp();
        m_savedOrders = orderServices();
        checkoutServices().showMessage = [this](const QString &text, std::chrono::milliseconds, MessageTone) {
            messages.append(text);
        };
        checkoutServices().refreshPendingOrderCount = [] {};
        orderServices().notify = [this](const QString &text, std::chrono::milliseconds, MessageTone) {
            messages.append(text);
        };
        orderServices().setPendingOrderCount = [](qint64) {};
    }
    void TearDown() override
    {
        orderServices() = m_savedOrders;
        ShopPanelFixture::TearDown();
    }

    // Signed in to the PPanel demo account, without the unpaid order it starts with.
    void signInWithoutWaitingOrders()
    {
        signIn(Dialect::ppanel);
        for (const Order &order : testsupport::run(api().fetchOrders()).data) {
            if (order.status == OrderStatus::waitingPayment)
                testsupport::run(api().cancelOrder(order.tradeNo));
        }
    }

    // A new order of plan 1 paid from the balance, as the payment page makes and pays it: its checkout is
    // done at the panel, and the answer is lost on the way back.
    PaymentPage *payWithTheAnswerLost()
    {
        PaymentPage *payment = openPaymentOfPlanOne(navigator, store);
        panel.failNext("POST", "/v1/public/portal/order/checkout", 1, testpanel::Reply::drop().afterTheRoute());
        testsupport::run(payment->submitPayment());
        return payment;
    }

    QStringList messages;

  private:
    OrderServices m_savedOrders;
};

// The panel paid the order and the checkout's answer was lost. Back reads the order first: it is paid, so
// the page says so and asks nothing, and no close goes to a panel that would answer it with success.
TEST_F(UnsettledOrderTest, BackAfterALostCheckoutSaysTheOrderIsPaidAndClosesNothing)
{
    signInWithoutWaitingOrders();
    StatusManager manager;
    panel.clearRequests();
    PaymentPage *payment = payWithTheAnswerLost();
    ASSERT_FALSE(manager.shown().isEmpty());
    EXPECT_TRUE(manager.shown().last().text.endsWith(
        appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder"))));
    messages.clear();
    const QString orderNo = payment->effectiveOrderNo();
    panel.clearRequests();

    navigator->back();
    ASSERT_TRUE(runUntil([&] { return cancelOrderQuestion() || !messages.isEmpty(); }, kBound));
    if (QWidget *question = cancelOrderQuestion()) {
        question->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"))->click();
        ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
    }
    EXPECT_EQ(requestLine(panel).value(0), QStringLiteral("GET public/order/detail"));
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/close"), 0u);
    EXPECT_EQ(messages, QStringList{appLocalizations().orderPaidSuccess()});
    EXPECT_TRUE(OrderStatus::isPaid(testsupport::run(api().checkOrderStatus(orderNo))));
}

// A checkout whose answer was lost holds new orders of its account: not of another account signed in after
// it, but of the same account signed in again, and across a restart of the program (the hold is on disk as
// it is made, under a key that does not name the e-mail). Plan and payment pages opened then say why Buy
// and Pay wait and make no order, until the account's orders are read; then one press buys and pays.
TEST_F(UnsettledOrderTest, TheHoldStaysWithItsAccountAcrossASignInAgainAndARestart)
{
    const QString email = sessiontest::qs(testpanel::FakePanel::ppanelDemoEmail);
    signInWithoutWaitingOrders();
    // The sign-in page keeps the account's e-mail beside its token, for the next start.
    setSecure(SecureKeys::email, email);
    StatusManager manager;
    payWithTheAnswerLost();
    navigator.reset();
    ASSERT_TRUE(UnsettledOrderHold::account().isHeld());
    // Written as it is made, on the preferences' own thread.
    const std::string key = UnsettledOrderHold::storeKey(email)->toStdString();
    EXPECT_TRUE(runUntil([&] { return preferencesFile().contains(key); }, kBound));
    EXPECT_EQ(preferencesFile().dump().find(testpanel::FakePanel::ppanelDemoEmail), std::string::npos);

    panel.addAccount(otherAccount);
    const struct
    {
        const char *name;
        std::function<void()> then;
        bool held;
    } steps[] = {
        {"another account",
         [&] {
             testsupport::run(clearLocalPanelSession());
             testsupport::run(
                 api().saveToken(sessiontest::qs(otherAccount.token), sessiontest::qs(otherAccount.email)));
         },
         false},
        {"the account again",
         [&] {
             testsupport::run(clearLocalPanelSession());
             signIn(Dialect::ppanel);
         },
         true},
        // The token and the e-mail as the next start reads them back.
        {"restarted", [&] { testsupport::run(api().loadSavedToken()); }, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.then();
        EXPECT_EQ(UnsettledOrderHold::account().isHeld(), step.held);
    }

    const ShopServices saved = shopServices();
    shopServices().showOrders = [this](QWidget *context) { showOrders(context, store); };
    panel.clearRequests();
    messages.clear();
    auto *detail = showAtRoot(new PlanDetailPage(store, testsupport::run(api().fetchPlanDetail(1)), {}));
    ASSERT_TRUE(runUntil([&] { return detail->selectedOption() && !manager.shown().isEmpty(); }, kBound));
    EXPECT_FALSE(detail->buyButton()->isEnabled());
    const CommonMessage said = manager.shown().last();
    EXPECT_EQ(said.text, appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder")));
    ASSERT_TRUE(said.actionState.has_value());
    EXPECT_EQ(said.actionState->label, appLocalizations().orders());
    testsupport::run(detail->buyNow());
    EXPECT_EQ(navigator->depth(), 0);

    ASSERT_FALSE(manager.shown().isEmpty());
    manager.pressAction(manager.shown().last().id);
    ASSERT_TRUE(runUntil([&] { return detail->buyButton()->isEnabled(); }, kBound));
    if (ModalRoute *sheet = ModalRoute::topmost(navigator.get()))
        sheet->pop();
    ASSERT_TRUE(runUntil([&] { return !ModalRoute::topmost(navigator.get()); }, kBound));
    testsupport::run(detail->buyNow());
    auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
    ASSERT_NE(payment, nullptr);
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));
    payment->selectMethod(-1);
    testsupport::run(payment->submitPayment());
    EXPECT_EQ(messages, QStringList{appLocalizations().paymentSuccess()});
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/purchase"), 1u);
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 1u);
    // The orders were read before the new order was made.
    const QStringList line = requestLine(panel);
    EXPECT_GE(line.indexOf(QStringLiteral("GET public/order/list")), 0);
    EXPECT_LT(line.indexOf(QStringLiteral("GET public/order/list")), line.indexOf(QStringLiteral("POST public/order/purchase")));
    navigator.reset();
    shopServices() = saved;
}

// The user confirms the cancel while the order is paid elsewhere: the panel answers the close with
// success, and the order read after it says what holds. The page says it is paid.
TEST_F(UnsettledOrderTest, ACloseAnsweredWithSuccessIsReadBackBeforeItIsSaidDone)
{
    signInWithoutWaitingOrders();
    checkoutServices().refreshPendingOrderCount = [] {};
    const QString orderNo = testsupport::run(orderPlanOne()).orderNo;
    navigator = std::make_unique<BaseNavigator>();
    navigator->resize(900, 720);
    navigator->setRoot(new QWidget);
    navigator->show();
    auto *payment = new PaymentPage(store, PaymentPageArgs{.tradeNo = orderNo, .planId = 1});
    navigator->push(payment);
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));

    navigator->back();
    ASSERT_TRUE(runUntil([&] { return cancelOrderQuestion() != nullptr; }, kBound));
    ASSERT_TRUE(testsupport::run(api().submitPayment(orderNo, -1)).isPaid());
    panel.clearRequests();
    cancelOrderQuestion()->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"))->click();
    ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
    // (The paid order is news for the account's figures, which are read again after.)
    EXPECT_EQ(requestLine(panel).mid(0, 2), (QStringList{"POST public/order/close", "GET public/order/detail"}));
    EXPECT_EQ(messages, QStringList{appLocalizations().orderPaidNotCanceled()});
}

// The orders list's Cancel reads the order first and closes only one still waiting; a close the panel
// answers for a number it does not know is not taken as done either.
TEST_F(UnsettledOrderTest, TheOrdersListCancelsOnlyWhatThePanelHoldsWaiting)
{
    signInWithoutWaitingOrders();
    const QString orderNo = testsupport::run(orderPlanOne()).orderNo;
    const std::string list = "/v1/public/order/list";
    const struct
    {
        const char *name;
        // The card the list shows; the order paid elsewhere once it shows.
        QString shown;
        bool paidElsewhere;
        QStringList requests;
        QString said;
    } cases[] = {
        {"paid elsewhere", orderNo, true, {"GET public/order/detail", "GET public/order/list"},
         appLocalizations().orderPaidNotCanceled()},
        {"a number the panel does not know", QStringLiteral("PP2026999999"), false,
         {"GET public/order/detail", "POST public/order/close", "GET public/order/detail"},
         appLocalizations().checkOrderStatusFailed() + QStringLiteral(": Order does not exist")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.failNext("GET", list, 1,
                       testpanel::Reply::envelope(Json{{"list", Json::array({{{"order_no", c.shown.toStdString()},
                                                                               {"status", 1},
                                                                               {"amount", 1000},
                                                                               {"subscribe_id", 1},
                                                                               {"quantity", 1},
                                                                               {"type", 1}}})},
                                                       {"total", 1}}));
        auto *orders = showAtRoot(new OrdersPage(store));
        ASSERT_TRUE(runUntil([&] { return !orders->isLoading(); }, kBound));
        ASSERT_EQ(orders->orders().size(), 1);
        if (c.paidElsewhere)
            ASSERT_TRUE(testsupport::run(api().submitPayment(orderNo, -1)).isPaid());
        panel.clearRequests();
        messages.clear();
        testsupport::run(orders->cancelOrder(orders->orders().front()));
        ASSERT_TRUE(runUntil([&] { return !orders->isLoading(); }, kBound));
        EXPECT_EQ(requestLine(panel), c.requests);
        EXPECT_EQ(messages, QStringList{c.said});
    }
}

// An order request is written down for its account before it leaves, and struck off once its answer is known:
// after an answer, one that refuses it too, and after the account signed in again meanwhile (its own request
// under way is no hold of the account). An answer lost leaves the hold in its place. Both dialects alike.
TEST_F(UnsettledOrderTest, AnOrderRequestIsOnDiskUntilItsAnswerIsKnown)
{
    using testpanel::Reply;
    const struct
    {
        const char *name;
        Dialect dialect;
        Reply reply;
        bool signInAgain;
        bool lost;
    } cases[] = {
        {"answered", Dialect::ppanel, Reply::envelope(Json{{"order_no", "PP2026000100"}}).afterTheRoute(),
         false, false},
        {"refused", Dialect::ppanel, Reply::envelope(nullptr, 60006, "Subscribe quota limit"), false, false},
        {"answered, the account signed in again meanwhile", Dialect::ppanel,
         Reply::envelope(Json{{"order_no", "PP2026000101"}}).afterTheRoute(), true, false},
        {"lost", Dialect::ppanel, Reply::drop().afterTheRoute(), false, true},
        {"legacy, lost", Dialect::legacy, Reply::drop().afterTheRoute(), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool legacy = c.dialect == Dialect::legacy;
        const std::string path = legacy ? "/api/v1/user/order/save" : purchasePath;
        const QString email = sessiontest::qs(legacy ? testpanel::FakePanel::legacyDemoEmail
                                                     : testpanel::FakePanel::ppanelDemoEmail);
        const std::string underWay = UnsettledOrderHold::underWayStoreKey(email)->toStdString();
        const std::string held = UnsettledOrderHold::storeKey(email)->toStdString();
        signIn(c.dialect);
        panel.clearRequests();
        const auto answer = std::make_shared<testpanel::ReplyHold>();
        Reply reply = c.reply;
        panel.failNext("POST", path, 1, std::move(reply).heldBy(answer));
        QCoro::Task<> ordering = [](bool legacy) -> QCoro::Task<> {
            if (legacy)
                co_await apiService().createOrder(1, QStringLiteral("month_price"), std::nullopt);
            else
                co_await orderPlanOne();
        }(legacy);
        ASSERT_TRUE(runUntil([&] { return panel.requestCount("POST", path) == 1; }, kBound));
        EXPECT_TRUE(preferencesFile().contains(underWay));
        if (c.signInAgain) {
            testsupport::run(clearLocalPanelSession());
            signIn(c.dialect);
        }
        answer->release();
        ASSERT_TRUE(runUntil([&] { return ordering.isReady(); }, kBound));
        EXPECT_EQ(UnsettledOrderHold::account().isHeld(), c.lost);
        EXPECT_TRUE(runUntil(
            [&] {
                const Json file = preferencesFile();
                return !file.contains(underWay) && file.contains(held) == c.lost;
            },
            kBound))
            << preferencesFile().dump();
        UnsettledOrderHold::account().release();
    }
}

// ---- The program killed while the answer of its order is awaited ----

// A run of the program in a process of its own, as the test below starts it: it keeps its preferences
// where the test says, so that they outlive it, and talks to the test's panel, which outlives it too.
constexpr char runHomeVariable[] = "MORVANE_TEST_RUN_DATA_HOME";
constexpr char runPanelVariable[] = "MORVANE_TEST_RUN_PANEL";

class ProgramRun : public sessiontest::SessionTest
{
  protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(runHomeVariable))
            GTEST_SKIP() << "a run that ARunKilledWhileItsOrderIsUnansweredHoldsTheAccountInTheNext starts";
        // Before the preferences are first opened.
        qputenv("XDG_DATA_HOME", qgetenv(runHomeVariable));
        startPanelClient();
        usePanel(Dialect::ppanel, qEnvironmentVariable(runPanelVariable));
        // As the program's start makes it.
        UnsettledOrderHold::account();
    }

    static void signInAs(const std::string &token, const std::string &email)
    {
        testsupport::run(apiService().saveToken(sessiontest::qs(token), sessiontest::qs(email)));
    }
};

// Signs in, as the sign-in page leaves it for the next start, and orders; the test kills it before the
// answer comes.
TEST_F(ProgramRun, DISABLED_OrdersAndIsKilledBeforeTheAnswer)
{
    signInAs(testpanel::FakePanel::ppanelDemoToken, testpanel::FakePanel::ppanelDemoEmail);
    setSecure(SecureKeys::email, sessiontest::qs(testpanel::FakePanel::ppanelDemoEmail));
    QCoro::Task<PurchaseResult> ordering = orderPlanOne();
    runUntil([&] { return ordering.isReady(); }, 2 * kBound);
    ADD_FAILURE() << "the order was answered, or the run not killed";
}

// The next start: the account is held from the start and at its sign-in again, not another account; Pay
// makes no order; the account's orders, read, end the hold and what was on disk for it.
TEST_F(ProgramRun, DISABLED_StartsAgainAfterTheKill)
{
    const QString email = sessiontest::qs(testpanel::FakePanel::ppanelDemoEmail);
    const struct
    {
        const char *name;
        std::function<void()> then;
        bool held;
    } steps[] = {
        {"the account, as the start restores it", [] { testsupport::run(apiService().loadSavedToken()); },
         true},
        {"another account",
         [] {
             testsupport::run(clearLocalPanelSession());
             signInAs(otherAccount.token, otherAccount.email);
         },
         false},
        {"the account again",
         [] {
             testsupport::run(clearLocalPanelSession());
             signInAs(testpanel::FakePanel::ppanelDemoToken, testpanel::FakePanel::ppanelDemoEmail);
         },
         true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.then();
        EXPECT_EQ(UnsettledOrderHold::account().isHeld(), step.held);
    }

    StatusManager manager;
    store::Store store;
    std::unique_ptr<BaseNavigator> navigator;
    PaymentPage *payment = openPaymentOfPlanOne(navigator, store);
    testsupport::run(payment->submitPayment());
    ASSERT_FALSE(manager.shown().isEmpty());
    EXPECT_EQ(manager.shown().last().text,
              appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder")));

    testsupport::run(readAccountOrders());
    EXPECT_FALSE(UnsettledOrderHold::account().isHeld());
    EXPECT_TRUE(runUntil(
        [&] {
            const Json file = preferencesFile();
            return !file.contains(UnsettledOrderHold::storeKey(email)->toStdString()) &&
                   !file.contains(UnsettledOrderHold::underWayStoreKey(email)->toStdString());
        },
        kBound))
        << preferencesFile().dump();
}

// The program is killed (SIGKILL) while the panel, which made the order, holds its answer back. The next run
// holds the account, and no other, until the account's orders are read: it makes no second order. The
// account's e-mail is nowhere on disk in clear.
TEST(UnsettledOrderKillTest, ARunKilledWhileItsOrderIsUnansweredHoldsTheAccountInTheNext)
{
    testpanel::FakePanel panel;
    panel.addAccount(otherAccount);
    panel.failNext("POST", purchasePath, 1, testpanel::Reply::stall().afterTheRoute());
    // The runs' preferences, and their temporary folders (a killed run leaves its own behind).
    QTemporaryDir runs;
    ASSERT_TRUE(runs.isValid());
    const QString dataHome = runs.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(dataHome) && QDir().mkpath(runs.filePath(QStringLiteral("tmp"))));
    const auto startRun = [&](QProcess &program, const char *test) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), runs.filePath(QStringLiteral("tmp")));
        environment.insert(QLatin1String(runHomeVariable), dataHome);
        environment.insert(QLatin1String(runPanelVariable), panel.ppanelBase());
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=ProgramRun.") + QLatin1String(test),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
        return program.waitForStarted();
    };

    QProcess first;
    ASSERT_TRUE(startRun(first, "DISABLED_OrdersAndIsKilledBeforeTheAnswer"));
    ASSERT_TRUE(runUntil(
        [&] {
            return panel.requestCount("POST", purchasePath) == 1 || first.state() == QProcess::NotRunning;
        },
        kBound));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
    // SIGKILL: nothing of the program's own exit runs.
    first.kill();
    ASSERT_TRUE(first.waitForFinished());
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
    // The order is on disk for its account as the kill found it, under the account's hash.
    const QByteArray underWay =
        UnsettledOrderHold::underWayStoreKey(sessiontest::qs(testpanel::FakePanel::ppanelDemoEmail))->toUtf8();
    bool noted = false;
    for (QDirIterator files(dataHome, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        noted = noted || bytes.contains(underWay);
        EXPECT_FALSE(bytes.contains(testpanel::FakePanel::ppanelDemoEmail)) << file.fileName().toStdString();
    }
    EXPECT_TRUE(noted);

    panel.clearRequests();
    QProcess second;
    ASSERT_TRUE(startRun(second, "DISABLED_StartsAgainAfterTheKill"));
    ASSERT_TRUE(runUntil([&] { return second.state() == QProcess::NotRunning; }, 2 * kBound));
    const std::string output = second.readAll().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << output;
    EXPECT_NE(output.find("[       OK ] ProgramRun.DISABLED_StartsAgainAfterTheKill"), std::string::npos)
        << output;
    const QStringList line = requestLine(panel);
    EXPECT_FALSE(line.contains(QStringLiteral("POST public/order/purchase")))
        << line.join(u',').toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("POST public/portal/order/checkout")))
        << line.join(u',').toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("GET public/order/list"))) << line.join(u',').toStdString();
}

} // namespace
