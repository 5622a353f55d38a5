#include "api/session/session_fixture.h"
#include "l10n/app_localizations.h"
#include "models/order.h"
#include "models/payment_method.h"
#include "models/ppanel_adapters.h"

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace sessiontest {
namespace {

class PpanelOrdersTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        signIn(Dialect::ppanel);
    }

    // The demo account's subscription, edited.
    void editSubscription(const std::function<void(testpanel::FakeAccount &)> &edit)
    {
        ASSERT_TRUE(panel.editAccount(Dialect::ppanel, FakePanel::ppanelDemoEmail, edit));
    }
    std::optional<std::int64_t> heldExpiry() const
    {
        return panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->expiredAt;
    }

    // The JSON body of the one request to `path` since the requests were last cleared.
    Json onlyBodySentTo(const std::string &path)
    {
        const auto sent = panel.requestsTo("POST", ppanelPath(path));
        EXPECT_EQ(sent.size(), 1u) << path;
        return sent.empty() ? Json() : sent.front().json().value_or(Json());
    }
};

// Unix seconds `months` calendar months after `from`.
std::int64_t monthsAfter(std::int64_t from, int months)
{
    return QDateTime::fromSecsSinceEpoch(from, Qt::UTC).addMonths(months).toSecsSinceEpoch();
}

// The panel's own balance is the method -1, and every order that names a method sends its id as it is.
// An order naming no method (0) is refused as the server refuses it: the purchase and the top-up with its
// failed lookup, the reset with its internal error, as a reset naming a subscription the user does not hold.
TEST_F(PpanelOrdersTest, PaymentIdsGoAsTheyAreAndTheBalanceIsMinusOne)
{
    PpanelAdapters::currentUserSubscribeId = 1002;
    const struct
    {
        const char *name;
        std::function<QCoro::Task<PurchaseResult>(qint64 method)> order;
        std::string path;
        qint64 method;
        // The failure, none when the order is made.
        std::optional<QString> refused;
    } cases[] = {
        {"purchase from the balance",
         [](qint64 method) {
             return apiService().createPpanelPlanOrderWithPayment(std::nullopt, method, qs("ppanel_q_1"), 1, 1);
         },
         "public/order/purchase", -1, std::nullopt},
        {"purchase by card",
         [](qint64 method) {
             return apiService().createPpanelPlanOrderWithPayment(std::nullopt, method, qs("ppanel_q_1"), 1, 1);
         },
         "public/order/purchase", 2, std::nullopt},
        {"purchase naming no method",
         [](qint64 method) {
             return apiService().createPpanelPlanOrderWithPayment(std::nullopt, method, qs("ppanel_q_1"), 1, 1);
         },
         "public/order/purchase", 0, qs("Database query error")},
        {"reset from the balance",
         [](qint64 method) {
             return apiService().createPpanelPlanOrderWithPayment(std::nullopt, method, qs("reset_price"), 1,
                                                                  std::nullopt);
         },
         "public/order/reset", -1, std::nullopt},
        {"reset naming no method",
         [](qint64 method) {
             return apiService().createPpanelPlanOrderWithPayment(std::nullopt, method, qs("reset_price"), 1,
                                                                  std::nullopt);
         },
         "public/order/reset", 0, qs("Internal Server Error")},
        {"reset of a subscription the user does not hold",
         [](qint64 method) {
             PpanelAdapters::currentUserSubscribeId = 1009;
             return apiService().createPpanelPlanOrderWithPayment(std::nullopt, method, qs("reset_price"), 1,
                                                                  std::nullopt);
         },
         "public/order/reset", -1, qs("Internal Server Error")},
        {"top-up naming no method",
         [](qint64 method) { return apiService().createPpanelBalanceRechargeOrder(1500, method); },
         "public/order/recharge", 0, qs("Database query error")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PpanelAdapters::currentUserSubscribeId = 1002;
        panel.clearRequests();
        const std::optional<QString> failure = failureOf(c.order(c.method));
        EXPECT_EQ(onlyBodySentTo(c.path).value("payment", Json()), Json(c.method));
        EXPECT_EQ(failure, c.refused);
    }

    PpanelAdapters::currentUserSubscribeId = 1002;
    // The balance pays at once.
    const QString orderNo =
        run(api().createPpanelPlanOrderWithPayment(std::nullopt, -1, qs("ppanel_q_1"), 1, 1)).orderNo;
    EXPECT_EQ(run(api().fetchOrderDetail(orderNo)).paymentId, -1);
    EXPECT_TRUE(run(api().submitPayment(orderNo, -1)).isPaid());
    EXPECT_EQ(run(api().checkOrderStatus(orderNo)), OrderStatus::openingService);
}

// Renewing the held plan extends the subscription the user holds, from its expiry or, once that has passed,
// from now; the held subscription is looked up first when no fetch has chosen it yet.
TEST_F(PpanelOrdersTest, ARenewalExtendsTheHeldSubscription)
{
    const std::int64_t now = testpanel::fakePanelNowSeconds();
    const struct
    {
        const char *name;
        std::int64_t expiry;
        qint64 quantity;
        std::optional<QString> coupon;
        // The price paid: 10.00 a month, 27.00 for three, less the coupon.
        std::int64_t amount;
    } cases[] = {
        {"ten days left, one month", now + 10 * 86400, 1, std::nullopt, 1000},
        {"expired five days ago, three months with a coupon", now - 5 * 86400, 3, qs(" SAVE5 "), 2200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editSubscription([&](testpanel::FakeAccount &account) { account.expiredAt = c.expiry; });
        PpanelAdapters::clearUserSubscribe();
        panel.clearRequests();
        const QString orderNo = run(api().createPpanelRenewalOrderWithPayment(
                                        c.coupon, -1, QStringLiteral("ppanel_q_%1").arg(c.quantity), std::nullopt))
                                    .orderNo;
        std::vector<std::string> paths;
        for (const testpanel::RecordedRequest &request : panel.requests())
            paths.push_back(request.path);
        const auto fetched = std::find(paths.begin(), paths.end(), ppanelPath("public/user/subscribe"));
        EXPECT_NE(fetched, paths.end());
        EXPECT_LT(fetched, std::find(paths.begin(), paths.end(), ppanelPath("public/order/renewal")));
        EXPECT_EQ(onlyBodySentTo("public/order/renewal"),
                  (Json{{"user_subscribe_id", 1002},
                        {"quantity", c.quantity},
                        {"payment", -1},
                        {"coupon", c.coupon.value_or(QString()).trimmed().toStdString()}}));
        EXPECT_EQ(panel.requestCount("POST", ppanelPath("public/order/purchase")), 0u);

        const OrderDetail detail = run(api().fetchOrderDetail(orderNo));
        EXPECT_EQ(detail.type, 2);
        EXPECT_EQ(detail.totalAmount, c.amount);
        // The new expiry counts from the old one, or from the moment of the payment once that has passed,
        // which falls between these two however long the machine takes.
        const std::int64_t before = testpanel::fakePanelNowSeconds();
        EXPECT_TRUE(run(api().submitPayment(orderNo, -1)).isPaid());
        const std::int64_t after = testpanel::fakePanelNowSeconds();
        ASSERT_TRUE(heldExpiry().has_value());
        EXPECT_GE(*heldExpiry(), monthsAfter(std::max(c.expiry, before), int(c.quantity)));
        EXPECT_LE(*heldExpiry(), monthsAfter(std::max(c.expiry, after), int(c.quantity)));
    }
}

// A site that sells one subscription per user refuses a second purchase, which is why the held plan is
// renewed; a renewal without a held subscription is never sent, and the reset package stays a reset that
// finds the held subscription as the renewal does.
TEST_F(PpanelOrdersTest, RenewalsWhereAPurchaseIsRefused)
{
    panel.setPpanelSingleSubscription(true);
    EXPECT_EQ(failureOf(api().createPpanelPlanOrderWithPayment(std::nullopt, 2, qs("ppanel_q_1"), 1, 1)),
              qs("User has subscription"));
    EXPECT_FALSE(
        run(api().createPpanelRenewalOrderWithPayment(std::nullopt, 2, qs("ppanel_q_1"), 1)).orderNo.isEmpty());

    panel.clearRequests();
    EXPECT_FALSE(run(api().createPpanelRenewalOrderWithPayment(qs("SAVE5"), 2, qs("reset_price"), std::nullopt))
                     .orderNo.isEmpty());
    EXPECT_EQ(onlyBodySentTo("public/order/reset"), (Json{{"user_subscribe_id", 1002}, {"payment", 2}}));
    EXPECT_EQ(panel.requestCount("POST", ppanelPath("public/order/renewal")), 0u);

    // The reset finds the held subscription as the renewal does: fetched first when none is chosen yet.
    PpanelAdapters::clearUserSubscribe();
    panel.clearRequests();
    run(api().createPpanelPlanOrderWithPayment(std::nullopt, 2, qs("reset_price"), 1, std::nullopt));
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("public/user/subscribe")), 1u);
    EXPECT_EQ(onlyBodySentTo("public/order/reset"), (Json{{"user_subscribe_id", 1002}, {"payment", 2}}));

    editSubscription([](testpanel::FakeAccount &account) { account.planId = 0; });
    for (const auto &order : {std::function([] {
                                  return api().createPpanelRenewalOrderWithPayment(std::nullopt, 2, qs("ppanel_q_1"), 1);
                              }),
                              std::function([] {
                                  return api().createPpanelRenewalOrderWithPayment(std::nullopt, 2, qs("reset_price"),
                                                                                   std::nullopt);
                              })}) {
        PpanelAdapters::clearUserSubscribe();
        panel.clearRequests();
        EXPECT_EQ(failureOf(order()), appLocalizations().createOrderFailed());
        EXPECT_EQ(panel.requestCount("GET", ppanelPath("public/user/subscribe")), 1u);
        EXPECT_EQ(panel.requestCount("POST", ppanelPath("public/order/renewal")) +
                      panel.requestCount("POST", ppanelPath("public/order/reset")),
                  0u);
    }
    // A user without a subscription may buy one.
    EXPECT_FALSE(
        run(api().createPpanelPlanOrderWithPayment(std::nullopt, 2, qs("ppanel_q_1"), 1, 1)).orderNo.isEmpty());
}

// The held subscription is named by its row's id: a boolean names none, so no renewal is sent for it
// (true would have named the subscription 1 of someone else).
TEST_F(PpanelOrdersTest, ARowIdThatIsNoNumberHoldsNoSubscriptionToRenew)
{
    const struct
    {
        Json id;
        // The "user_subscribe_id" sent, none when the renewal is refused unsent.
        std::optional<Json> sent;
    } cases[] = {{Json(true), std::nullopt}, {Json(false), std::nullopt}, {Json("1002"), Json(1002)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.dump());
        panel.route("GET", ppanelPath("public/user/subscribe"),
                    Reply::envelope(Json{{"list", {{{"id", c.id}, {"subscribe_id", 1}, {"status", 1}, {"token", "t"}}}},
                                         {"total", 1}}));
        PpanelAdapters::clearUserSubscribe();
        panel.clearRequests();
        auto renewing = api().createPpanelRenewalOrderWithPayment(std::nullopt, -1, qs("ppanel_q_1"), 1);
        if (!c.sent) {
            EXPECT_EQ(failureOf(std::move(renewing)), appLocalizations().createOrderFailed());
            EXPECT_EQ(panel.requestCount("POST", ppanelPath("public/order/renewal")), 0u);
            continue;
        }
        run(std::move(renewing));
        EXPECT_EQ(onlyBodySentTo("public/order/renewal")["user_subscribe_id"], *c.sent);
    }
}

} // namespace
} // namespace sessiontest
