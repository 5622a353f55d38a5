#include "api/session/session_fixture.h"
#include "l10n/app_localizations.h"
#include "models/order.h"
#include "models/payment_method.h"
#include "models/ppanel_adapters.h"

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

    // The JSON body of the one request to `path` since the requests were last cleared.
    Json onlyBodySentTo(const std::string &path)
    {
        const auto sent = panel.requestsTo("POST", ppanelPath(path));
        EXPECT_EQ(sent.size(), 1u) << path;
        return sent.empty() ? Json() : sent.front().json().value_or(Json());
    }
};

// The panel's own balance is the method -1, and every order that names a method sends its id as it is.
// An order naming no method (0) is refused as the server refuses it: the purchase and the top-up with its
// failed lookup, the reset with its internal error.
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
        {"top-up naming no method",
         [](qint64 method) { return apiService().createPpanelBalanceRechargeOrder(1500, method); },
         "public/order/recharge", 0, qs("Database query error")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.clearRequests();
        const std::optional<QString> failure = failureOf(c.order(c.method));
        EXPECT_EQ(onlyBodySentTo(c.path).value("payment", Json()), Json(c.method));
        EXPECT_EQ(failure, c.refused);
    }

    // The balance pays at once.
    const QString orderNo =
        run(api().createPpanelPlanOrderWithPayment(std::nullopt, -1, qs("ppanel_q_1"), 1, 1)).orderNo;
    EXPECT_EQ(run(api().fetchOrderDetail(orderNo)).paymentId, -1);
    EXPECT_TRUE(run(api().submitPayment(orderNo, -1)).isPaid());
    EXPECT_EQ(run(api().checkOrderStatus(orderNo)), OrderStatus::openingService);
}

} // namespace
} // namespace sessiontest
