#include "api/panel_pages.h"
#include "api/ppanel_content_adapters.h"
#include "api/ppanel_shop_adapters.h"
#include "api/session/session_fixture.h"
#include "models/commission.h"
#include "models/notice.h"
#include "models/order.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sessiontest {
namespace {

using Ids = std::vector<std::int64_t>;

Ids range(std::int64_t first, std::int64_t count)
{
    Ids ids;
    for (std::int64_t id = first; id < first + count; ++id)
        ids.push_back(id);
    return ids;
}

// One of the lists the panels hand out a page at a time.
struct PagedList
{
    const char *name;
    Dialect dialect;
    std::string path;
    // The query field that names the page (absent: page 1).
    const char *pageField;
    std::function<Json(std::int64_t id)> row;
    std::function<Reply(Json rows, std::int64_t total)> page;
    // The ids of the rows the client gives.
    QCoro::Task<Ids> (*read)(ApiService &api);
};

// The id of each row of what `fetching` gives.
template <typename Result, typename Rows, typename IdOf>
QCoro::Task<Ids> idsOf(QCoro::Task<Result> fetching, Rows rowsOf, IdOf idOf)
{
    const Result result = co_await std::move(fetching);
    Ids ids;
    for (const auto &row : rowsOf(result))
        ids.push_back(idOf(row));
    co_return ids;
}

QCoro::Task<Ids> readNotices(ApiService &api)
{
    return idsOf(
        api.fetchNotices(true), [](const ApiService::NoticeList &rows) { return rows; },
        [](const Json &row) { return row["id"].get<std::int64_t>(); });
}

QCoro::Task<Ids> readCommission(ApiService &api)
{
    return idsOf(
        api.fetchCommissionDetails(), [](const CommissionRecordsResponse &records) { return records.data; },
        [](const CommissionRecord &record) { return record.id; });
}

QCoro::Task<Ids> readOrders(ApiService &api)
{
    return idsOf(
        api.fetchOrders(), [](const OrderResponse &orders) { return orders.data; },
        [](const Order &order) { return order.tradeNo.mid(2).toLongLong(); });
}

Reply legacyPage(Json rows, std::int64_t total)
{
    return Reply::json(Json{{"data", std::move(rows)}, {"total", total}});
}

Reply ppanelPage(Json rows, std::int64_t total)
{
    return Reply::envelope(Json{{"list", std::move(rows)}, {"total", total}});
}

std::vector<PagedList> pagedLists()
{
    return {
        {"legacyNotices", Dialect::legacy, "/api/v1/user/notice/fetch", "current",
         [](std::int64_t id) {
             return Json{{"id", id}, {"title", "n"}, {"show", 1}};
         },
         legacyPage, readNotices},
        {"legacyCommission", Dialect::legacy, "/api/v1/user/invite/details", "current",
         [](std::int64_t id) {
             return Json{{"id", id},
                         {"trade_no", "T" + std::to_string(id)},
                         {"order_amount", 100},
                         {"get_amount", 10},
                         {"created_at", 1700000000}};
         },
         legacyPage, readCommission},
        {"ppanelOrders", Dialect::ppanel, "/v1/public/order/list", "page",
         [](std::int64_t id) {
             return Json{{"id", id},
                         {"order_no", "PP" + std::to_string(id)},
                         {"amount", 1000},
                         {"status", 1},
                         {"type", 1},
                         {"quantity", 1},
                         {"created_at", 1700000000000}};
         },
         ppanelPage, readOrders},
        {"ppanelCommission", Dialect::ppanel, "/v1/public/user/commission_log", "page",
         [](std::int64_t id) {
             return Json{{"id", id},
                         {"order_no", "PP" + std::to_string(id)},
                         {"order_amount", 100},
                         {"amount", 10},
                         {"type", 331},
                         {"timestamp", 1700000000000}};
         },
         ppanelPage, readCommission},
    };
}

// What a panel answers for each page.
struct Fault
{
    const char *name;
    std::int64_t total;
    // The ids of the page's rows; none: the page never answers.
    std::function<std::optional<Ids>(std::int64_t page)> ids;
    Ids shown;
    std::size_t requests;
    // A page that never answers gets a short wait here.
    bool stalls = false;
};

std::vector<Fault> faults()
{
    const std::int64_t endless = 1'000'000'000;
    const auto rows = static_cast<std::int64_t>(panelpages::maxRows);
    return {
        {"samePageEveryTime",
         60,
         [](std::int64_t) {
             return Ids{1, 2, 3};
         },
         {1, 2, 3},
         2},
        {"pagesOverlap",
         6,
         [](std::int64_t page) {
             return page == 1 ? Ids{1, 2, 3} : page == 2 ? Ids{3, 4, 5} : Ids{};
         },
         {1, 2, 3, 4, 5},
         2},
        // The bound holds across pages: the second page is cut to what is left, and a page beyond it is
        // not read.
        {"rowBoundAcrossPages", endless,
         [rows](std::int64_t page) { return range((page - 1) * (rows * 3 / 4) + 1, rows * 3 / 4); },
         range(1, rows), 2},
        // One page longer than the bound (the PPanel lists' page is over 256 KiB, decoded on a worker):
        // its rows beyond the bound are skipped as it is decoded.
        {"rowBoundInOnePage", endless,
         [rows](std::int64_t page) { return range((page - 1) * (rows * 3 / 2) + 1, rows * 3 / 2); },
         range(1, rows), 1},
        // The rows already read show once the next page has had its short wait.
        {"laterPageNeverAnswers",
         10,
         [](std::int64_t page) {
             return page == 1 ? std::optional<Ids>(Ids{1, 2, 3}) : std::nullopt;
         },
         {1, 2, 3},
         2,
         true},
    };
}

class PagedListsTest : public SessionTest
{
  protected:
    void TearDown() override
    {
        panelpages::laterPageWait() = savedLaterPageWait;
        SessionTest::TearDown();
    }

    // The rows the read gives, or none when it has not ended within `ceiling`.
    static std::optional<Ids> readWithin(QCoro::Task<Ids> (*read)(ApiService &),
                                         std::chrono::milliseconds ceiling = 10s)
    {
        struct Outcome
        {
            bool done = false;
            std::optional<Ids> ids;
            std::string failure;
        };
        auto outcome = std::make_shared<Outcome>();
        [](QCoro::Task<Ids> task, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
            try {
                into->ids = co_await std::move(task);
            } catch (const std::exception &error) {
                into->failure = error.what();
            }
            into->done = true;
        }(read(api()), outcome);
        const bool ended = testsupport::runUntil([&] { return outcome->done; }, ceiling);
        EXPECT_EQ(outcome->failure, "");
        return ended ? outcome->ids : std::nullopt;
    }

    const std::chrono::milliseconds savedLaterPageWait = panelpages::laterPageWait();
};

TEST_F(PagedListsTest, EachRowShowsOnceWithinTheBoundAndALaterPageWaitsBriefly)
{
    for (const PagedList &list : pagedLists()) {
        signIn(list.dialect);
        api()._clearNoticesCache();
        for (const Fault &fault : faults()) {
            SCOPED_TRACE(std::string(list.name) + " " + fault.name);
            panelpages::laterPageWait() = fault.stalls ? 200ms : savedLaterPageWait;
            panel.route("GET", list.path, [list, fault](const testpanel::RecordedRequest &request) {
                const std::int64_t page = std::stoll(request.queryParam(list.pageField).value_or("1"));
                const std::optional<Ids> ids = fault.ids(page);
                if (!ids)
                    return Reply::stall();
                Json rows = Json::array();
                for (const std::int64_t id : *ids)
                    rows.push_back(list.row(id));
                return list.page(std::move(rows), fault.total);
            });
            panel.clearRequests();
            EXPECT_EQ(readWithin(list.read), std::optional<Ids>(fault.shown));
            EXPECT_EQ(panel.requestsTo("GET", list.path).size(), fault.requests);
        }
    }
}

// Every page is one new row carrying a member the program never reads, megabytes of empty lists, under a
// total that never ends: the read stops once its replies add up to the byte bound, keeps the rows read,
// and a row holds only what the program reads.
TEST_F(PagedListsTest, ARowsUnreadMembersAreDroppedAndTheRepliesAreBounded)
{
    const std::size_t lists = panelpages::maxListBytes / 3 / 3 + 1;
    std::string junk = "[[]";
    junk.reserve(lists * 3 + 2);
    for (std::size_t i = 1; i < lists; ++i)
        junk += ",[]";
    junk += ']';
    const auto shared = std::make_shared<const std::string>(std::move(junk));
    // Pages of megabytes take a while on a loaded machine.
    panelpages::laterPageWait() = 5min;
    for (const PagedList &list : pagedLists()) {
        SCOPED_TRACE(list.name);
        signIn(list.dialect);
        api()._clearNoticesCache();
        panel.route("GET", list.path, [list, shared](const testpanel::RecordedRequest &request) {
            const std::int64_t page = std::stoll(request.queryParam(list.pageField).value_or("1"));
            Json row = list.row(page);
            row["junk"] = "JUNK";
            Reply reply = list.page(Json::array({row}), 1'000'000'000);
            reply.body.replace(reply.body.find(R"("JUNK")"), 6, *shared);
            return reply;
        });
        panel.clearRequests();
        EXPECT_EQ(readWithin(list.read, 5min), std::optional<Ids>(Ids{1, 2, 3}));
        EXPECT_EQ(panel.requestsTo("GET", list.path).size(), 3u);
    }
    signIn(Dialect::legacy);
    for (const Json &row : run(api().fetchNotices(true)))
        EXPECT_FALSE(row.contains("junk")) << row.dump();
}

// A member the program reads keeps only what it reads of it: of the order's plan its name and unit, of a
// list of single values those values. A list or object where the program reads one value is kept empty,
// and so is one beside the rows; the order list still shows the plan's name and unit.
TEST_F(PagedListsTest, AKeptMemberHoldsOnlyWhatTheProgramReadsOfIt)
{
    const Json lists = Json::array({Json::array(), Json::array()});
    const struct
    {
        const char *name;
        Dialect dialect;
        std::string path;
        const std::vector<std::string> &members;
        Json reply;
        Json kept;
    } cases[] = {
        {"ppanelOrderPlanAndPayment", Dialect::ppanel, "public/order/list",
         PpanelShopAdapters::orderRowMembers(),
         Json{{"code", 200},
              {"data",
               {{"list",
                 {{{"order_no", "PP1"},
                   {"quantity", 3},
                   {"subscribe",
                    {{"id", 7},
                     {"name", "Gold"},
                     {"description", "plan text"},
                     {"unit_time", "Year"},
                     {"discount", {{{"quantity", 3}, {"discount", 90}}}},
                     {"junk", lists}}},
                   {"payment", {{"id", 2}, {"name", "Card"}, {"config", {{"key", "k"}}}}}}}},
                {"total", 1},
                {"page", {{"junk", lists}}}}}},
         Json{{"code", 200},
              {"data",
               {{"list",
                 {{{"order_no", "PP1"},
                   {"quantity", 3},
                   {"subscribe", {{"name", "Gold"}, {"unit_time", "Year"}}},
                   {"payment", {{"id", 2}, {"name", "Card"}}}}}},
                {"total", 1},
                {"page", Json::object()}}}}},
        {"legacyNoticeTagsAndTitle", Dialect::legacy, "/user/notice/fetch", noticeRowMembers(),
         Json{{"data",
               {{{"id", 1}, {"title", {{"junk", lists}}}, {"tags", {"OpenClash", lists, {{"a", 1}}, 5}}}}},
              {"total", 1},
              {"junk", lists}},
         Json{{"data", {{{"id", 1}, {"title", Json::object()}, {"tags", {"OpenClash", 5}}}}},
              {"total", 1},
              {"junk", Json::array()}}},
        {"ppanelTicketFollows", Dialect::ppanel, "public/ticket/list",
         PpanelContentAdapters::ticketRowMembers(),
         Json{{"code", 200},
              {"data",
               {{"list",
                 {{{"id", 1},
                   {"title", "t"},
                   {"follow", {{{"from", "System"}, {"content", "c"}, {"junk", lists}}, lists}},
                   {"junk", lists}}}}}}},
         Json{{"code", 200},
              {"data",
               {{"list",
                 {{{"id", 1}, {"title", "t"}, {"follow", {{{"from", "System"}, {"content", "c"}}}}}}}}}}},
        {"ppanelCommissionAmount", Dialect::ppanel, "public/user/commission_log",
         PpanelContentAdapters::commissionLogRowMembers(),
         Json{{"code", 200}, {"data", {{"list", {{{"id", 1}, {"amount", lists}}}}, {"total", 1}}}},
         Json{{"code", 200}, {"data", {{"list", {{{"id", 1}, {"amount", Json::array()}}}}, {"total", 1}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.dialect);
        const std::string path = c.dialect == Dialect::ppanel ? ppanelPath(c.path) : legacyPath(c.path);
        panel.route("GET", path,
                    [reply = c.reply](const testpanel::RecordedRequest &) { return Reply::json(reply); });
        PanelRequestOptions options;
        options.maxRows = 10;
        options.rowMembers = std::make_shared<const std::vector<std::string>>(c.members);
        EXPECT_EQ(run(api().panelRequest("GET", qs(c.path), Json::object(), Json::object(), options)).body,
                  c.kept);
    }
    signIn(Dialect::ppanel);
    const OrderResponse orders = run(api().fetchOrders());
    ASSERT_EQ(orders.data.size(), 1);
    EXPECT_EQ(orderTitle(orders.data[0], true), qs("Gold"));
    EXPECT_EQ(orders.data[0].unitTime, qs("Year"));
    EXPECT_EQ(orders.data[0].period, qs("ppanel_q_3"));
}

// A list read element by element as the reply is decoded (the legacy orders) builds an element only as
// deep as its reader reads: a list or object deeper than that, or beside the list, comes empty; the order
// list still reads such an order.
TEST_F(PagedListsTest, AnElementIsBuiltOnlyAsDeepAsItsReaderReads)
{
    signIn(Dialect::legacy);
    const Json lists = Json::array({Json::array(), Json::array()});
    const Json plan{{"id", 1}, {"group_id", 1}, {"name", "Gold"}, {"created_at", 1}, {"updated_at", 1}};
    Json bulky = plan;
    bulky["junk"] = lists;
    panel.route("GET", legacyPath("/user/order/fetch"), [bulky, lists](const testpanel::RecordedRequest &) {
        return Reply::json(
            Json{{"data", {{{"trade_no", "T1"}, {"surplus_order_ids", {1, lists}}, {"plan", bulky}}}},
                 {"junk", lists}});
    });
    std::vector<Json> elements;
    auto reader = std::make_shared<PanelListReader>();
    reader->start = [&elements] { elements.clear(); };
    reader->element = [&elements](const Json &element) { elements.push_back(element); };
    reader->finish = [] {};
    reader->depth = 2;
    PanelRequestOptions options;
    options.dataListReader = reader;
    EXPECT_EQ(
        run(api().panelRequest("GET", qs("/user/order/fetch"), Json::object(), Json::object(), options)).body,
        (Json{{"data", Json::array()}, {"junk", Json::array()}}));
    Json shallow = plan;
    shallow["junk"] = Json::array();
    EXPECT_EQ(elements,
              (std::vector<Json>{
                  Json{{"trade_no", "T1"}, {"surplus_order_ids", {1, Json::array()}}, {"plan", shallow}}}));
    panel.route("GET", legacyPath("/user/order/fetch"), [plan](const testpanel::RecordedRequest &) {
        Json bulkyPlan = plan;
        bulkyPlan["junk"] = Json::array({Json::array({Json::array()})});
        return Reply::json(
            Json{{"data", {{{"trade_no", "T1"}, {"period", "month_price"}, {"plan", bulkyPlan}}}}});
    });
    const OrderResponse orders = run(api().fetchOrders());
    ASSERT_EQ(orders.data.size(), 1);
    EXPECT_EQ(orderTitle(orders.data[0], false), qs("Gold"));
}

} // namespace
} // namespace sessiontest
