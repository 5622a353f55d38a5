// The panel client against the published servers' ways: a GET names no content type (a PPanel server
// would drop its query), lists are read page after page, PPanel orders are known by their order number,
// and the routes a published PPanel server does not have.

#include "api/session/session_fixture.h"
#include "l10n/app_localizations.h"
#include "models/commission.h"
#include "models/knowledge.h"
#include "models/order.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/ticket.h"
#include "models/traffic_log.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace sessiontest {
namespace {

using testpanel::RecordedRequest;

std::string count(qsizetype n)
{
    return std::to_string(n);
}

using PublishedServerTest = SessionTest;

// Every PPanel read that carries its parameters in the query: a server that binds a request naming JSON
// from its body would answer these as if the query were not there.
TEST_F(PublishedServerTest, PpanelReadsKeepTheirQuery)
{
    signIn(Dialect::ppanel);
    // The plans come in the language asked for, else in the site's own.
    panel.route("GET", "/v1/public/subscribe/list", [](const RecordedRequest &request) {
        const std::string name = request.queryParam("language").value_or("site default");
        return Reply::envelope(Json{{"list", Json::array({Json{{"id", 1},
                                                               {"name", name},
                                                               {"unit_price", 1000},
                                                               {"unit_time", "Month"},
                                                               {"show", true},
                                                               {"sell", true}}})},
                                    {"total", 1}});
    });
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});

    struct Case
    {
        const char *name;
        std::function<std::string()> outcome;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"plans",
         [] {
             return outcomeOf<PlanResponse>(api().fetchPlans(),
                                            [](auto &r) { return r.data.value(0).name.toStdString(); });
         },
         "en"},
        {"order list",
         [] {
             return outcomeOf<OrderResponse>(api().fetchOrders(),
                                             [](auto &r) { return count(r.data.size()); });
         },
         "5"},
        {"order detail",
         [] {
             return outcomeOf<OrderDetail>(api().fetchOrderDetail(qs("PP2026000003")),
                                           [](auto &r) { return r.tradeNo.toStdString(); });
         },
         "PP2026000003"},
        {"payment status",
         [] {
             return outcomeOf<qint64>(api().checkOrderStatus(qs("PP2026000005")),
                                      [](auto &s) { return std::to_string(s); });
         },
         std::to_string(OrderStatus::waitingPayment)},
        {"ticket list",
         [] {
             return outcomeOf<ApiService::TicketList>(api().fetchTickets(),
                                                      [](auto &r) { return count(r.size()); });
         },
         "2"},
        {"ticket detail",
         [] {
             return outcomeOf<Ticket>(api().fetchTicketDetail(21),
                                      [](auto &t) { return t.subject.toStdString(); });
         },
         "Speed is low in the evening"},
        {"article detail",
         [] {
             return outcomeOf<KnowledgeDetailResponse>(api().fetchKnowledgeDetail(2, qs("en")),
                                                       [](auto &r) { return r.data.title.toStdString(); });
         },
         "Choose a node"},
        {"notices",
         [] {
             return outcomeOf<ApiService::NoticeList>(api().fetchNotices(true),
                                                      [](auto &r) { return count(qsizetype(r.size())); });
         },
         "3"},
        {"commission log",
         [] {
             return outcomeOf<CommissionRecordsResponse>(api().fetchCommissionDetails(),
                                                         [](auto &r) { return count(r.data.size()); });
         },
         "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.outcome(), c.expected);
    }
    for (const RecordedRequest &request : panel.requests()) {
        if (request.method == "GET")
            EXPECT_FALSE(request.hasHeader("Content-Type")) << request.target;
        EXPECT_EQ(request.header("Accept"), "application/json") << request.target;
    }
}

// The PPanel ticket list leaves the closed tickets out unless a status is asked for: they are asked for on
// their own and go in among the others by the time they were opened, newest first; a panel that does not
// filter lists nothing twice.
TEST_F(PublishedServerTest, PpanelTicketListsTakeTheClosedTicketsIn)
{
    const auto row = [](std::int64_t id, std::int64_t status, std::int64_t createdAt) {
        return Json{{"id", id}, {"title", "T" + std::to_string(id)}, {"status", status}, {"created_at", createdAt}};
    };
    const Json spread = Json::array({row(6, 4, 600), row(5, 1, 500), row(4, 4, 400), row(3, 3, 300),
                                     row(2, 4, 200), row(1, 2, 100)});
    struct Case
    {
        const char *name;
        std::optional<testpanel::Handler> answer;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"seeded", std::nullopt, "21 open, 22 closed"},
        {"spread", [spread](const RecordedRequest &request) { return testpanel::ppanelTicketList(spread, request); },
         "6 closed, 5 open, 4 closed, 3 processed, 2 closed, 1 open"},
        {"a panel without the filter",
         [spread](const RecordedRequest &request) {
             RecordedRequest unfiltered = request;
             unfiltered.query = "page=1&size=100";
             return testpanel::ppanelTicketList(spread, unfiltered);
         },
         "5 open, 3 processed, 1 open"},
    };
    const auto shown = [](const ApiService::TicketList &tickets) {
        std::string text;
        for (const Ticket &ticket : tickets)
            text += (text.empty() ? "" : ", ") + std::to_string(ticket.id) + " " +
                    (ticket.isOpen() ? "open" : ticket.status == 1 ? "closed" : "processed");
        return text;
    };
    signIn(Dialect::ppanel);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer)
            panel.route("GET", "/v1/public/ticket/list", *c.answer);
        panel.clearRequests();
        EXPECT_EQ(outcomeOf<ApiService::TicketList>(api().fetchTickets(), shown), c.expected);
        const auto sent = panel.requestsTo("GET", "/v1/public/ticket/list");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].queryParam("status"), std::nullopt);
        EXPECT_EQ(sent[1].queryParam("status"), "4");
        for (const RecordedRequest &request : sent) {
            EXPECT_EQ(request.queryParam("page"), "1");
            EXPECT_EQ(request.queryParam("size"), "100");
        }
    }
}

// The panels hand these lists out a page at a time with the total beside them: every page is read while
// the total says more, and no more than 20 pages however large the total.
TEST_F(PublishedServerTest, PagedListsAreReadToTheirEnd)
{
    const auto legacyCommission = [](int rows, std::int64_t total) {
        return [rows, total](const RecordedRequest &request) {
            const int current = std::stoi(request.queryParam("current").value_or("1"));
            const int size = std::stoi(request.queryParam("page_size").value_or("10"));
            Json data = Json::array();
            for (int i = (current - 1) * size; i < rows && int(data.size()) < size; ++i)
                data.push_back(Json{{"id", i + 1},
                                    {"trade_no", "T" + std::to_string(i)},
                                    {"order_amount", 1000},
                                    {"get_amount", 100},
                                    {"created_at", 1700000000}});
            return Reply::json(Json{{"data", data}, {"total", total}});
        };
    };
    // A PPanel list of `rows` rows, paged as the query asks, naming `total` (a total that never ends keeps
    // every page full of new rows).
    const auto ppanelList = [](int rows, std::int64_t total, std::function<Json(int)> row) {
        return [rows, total, row](const RecordedRequest &request) {
            Json all = Json::array();
            for (int i = 0; i < rows; ++i)
                all.push_back(row(i));
            Json page = testpanel::ppanelPageOf(all, request);
            if (total > rows) {
                page = Json::array();
                const int size = std::stoi(request.queryParam("size").value_or("0"));
                const int first = (std::stoi(request.queryParam("page").value_or("1")) - 1) * size;
                for (int i = first; i < first + size; ++i)
                    page.push_back(row(i));
            }
            if (!testpanel::ppanelNamesPage(request))
                return testpanel::ppanelRequiredField("page");
            return Reply::envelope(Json{{"list", page}, {"total", total}});
        };
    };
    const auto order = [](int i) {
        return Json{{"id", i + 1},       {"order_no", "PP" + std::to_string(i)},
                    {"type", 1},         {"quantity", 1},
                    {"amount", 1000},    {"status", 1},
                    {"subscribe_id", 1}, {"created_at", 1700000000000}};
    };
    const auto commission = [](int i) {
        return Json{{"id", i + 1},
                    {"order_no", "PP" + std::to_string(i)},
                    {"amount", 100},
                    {"timestamp", 1700000000}};
    };
    const auto orders = [] {
        return outcomeOf<OrderResponse>(api().fetchOrders(), [](auto &r) { return count(r.data.size()); });
    };
    const auto commissions = [] {
        return outcomeOf<CommissionRecordsResponse>(api().fetchCommissionDetails(), [](auto &r) {
            return count(r.data.size()) + " of " + std::to_string(r.total);
        });
    };

    struct Case
    {
        const char *name;
        Dialect dialect;
        std::string path;
        testpanel::Handler answer;
        std::function<std::string()> read;
        std::string expected;
        std::size_t requests;
    };
    const std::vector<Case> cases{
        {"legacy commission", Dialect::legacy, "/api/v1/user/invite/details", legacyCommission(25, 25),
         commissions, "25 of 25", 3},
        {"legacy commission, one page", Dialect::legacy, "/api/v1/user/invite/details",
         legacyCommission(4, 4), commissions, "4 of 4", 1},
        {"PPanel orders", Dialect::ppanel, "/v1/public/order/list", ppanelList(25, 25, order), orders, "25",
         3},
        {"PPanel orders, a total that never ends", Dialect::ppanel, "/v1/public/order/list",
         ppanelList(10, 1'000'000, order), orders, "200", 20},
        {"PPanel commission log", Dialect::ppanel, "/v1/public/user/commission_log",
         ppanelList(120, 120, commission), commissions, "120 of 120", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.dialect);
        panel.route("GET", c.path, c.answer);
        panel.clearRequests();
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(panel.requestsTo("GET", c.path).size(), c.requests);
    }
}

// A PPanel order is known to the panel by its order number alone; the number a payment gateway gave it
// (a card payment's intent, a note of the operators) is only its payment reference.
TEST_F(PublishedServerTest, PpanelOrdersAreKnownByTheirOrderNumber)
{
    signIn(Dialect::ppanel);
    // A card payment: its checkout gives the order the intent's number.
    const QString card =
        run(api().createPpanelPlanOrderWithPayment(std::nullopt, 2, qs("ppanel_q_1"), 1, 1)).orderNo;
    failureOf(api().submitPayment(card, 2));

    const OrderResponse orders = run(api().fetchOrders());
    struct Case
    {
        QString orderNo;
        QString reference;
        qint64 status;
    };
    const Case cases[] = {
        {card, qs("pi_fake_") + card, OrderStatus::waitingPayment},
        // Paid, with the gateway's number.
        {qs("PP2026000004"), qs("ALIPP2026000004"), OrderStatus::openingService},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderNo.toStdString());
        const auto listed = std::find_if(orders.data.begin(), orders.data.end(),
                                         [&](const Order &order) { return order.callbackNo == c.reference; });
        ASSERT_NE(listed, orders.data.end());
        EXPECT_EQ(listed->tradeNo, c.orderNo);
        const OrderDetail detail = run(api().fetchOrderDetail(listed->tradeNo));
        EXPECT_EQ(detail.tradeNo, c.orderNo);
        EXPECT_EQ(detail.callbackNo, c.reference);
        EXPECT_EQ(run(api().checkOrderStatus(listed->tradeNo)), c.status);
    }
    // The waiting card order can still be checked out, or cancelled.
    const auto listed = std::find_if(orders.data.begin(), orders.data.end(),
                                     [&](const Order &order) { return order.tradeNo == card; });
    ASSERT_NE(listed, orders.data.end());
    EXPECT_EQ(failureOf(api().submitPayment(listed->tradeNo, 2)),
              appLocalizations().paymentMethodNotSupportedInApp());
    EXPECT_TRUE(run(api().cancelOrder(listed->tradeNo)));
    EXPECT_EQ(run(api().checkOrderStatus(card)), OrderStatus::canceled);
    for (const char *path : {"/v1/public/portal/order/checkout", "/v1/public/order/close"}) {
        for (const RecordedRequest &request : panel.requestsTo("POST", path))
            EXPECT_EQ(request.json()->value("orderNo", ""), card.toStdString()) << path;
    }
}

// The routes a published PPanel server does not have answer 404: each operation fails with its own clear
// text, never with the server's page.
TEST_F(PublishedServerTest, RoutesThePublishedPpanelServerLacksFailInClearWords)
{
    signIn(Dialect::ppanel);
    const AppLocalizations &l = appLocalizations();
    const auto failure = [](auto task) { return failureOf(std::move(task)).value_or(qs("succeeded")); };
    struct Case
    {
        const char *method;
        std::string path;
        std::function<QString()> failure;
        QString expected;
    };
    const std::vector<Case> cases{
        {"POST", "public/user/redeemgiftcard", [&] { return failure(api().redeemGiftCard(qs("GIFT-100"))); },
         l.redeemGiftCardFailed()},
        {"POST", "public/user/gift-card/redeem",
         [&] { return failure(api().redeemXboardGiftCard(qs("GIFT-100"))); }, l.redeemGiftCardFailed()},
        {"GET", "public/user/checkin", [&] { return failure(api().checkIn()); }, l.checkinFailed()},
        {"GET", "public/user/traffic_stats", [&] { return failure(api().fetchTrafficLogs()); },
         l.getTrafficLogFailed()},
        {"POST", "public/user/newPeriod", [&] { return failure(api().startNextSubscriptionPeriod()); },
         l.advanceNextPeriodFailed()},
        {"POST", "auth/captcha/generate", [&] { return failure(api().fetchPpanelCaptchaGenerate()); },
         l.captchaLoadFailedWithStatus(404)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        panel.route(c.method, ppanelPath(c.path), testpanel::ppanelNoSuchRoute());
        EXPECT_EQ(c.failure(), c.expected);
    }
}

} // namespace
} // namespace sessiontest
