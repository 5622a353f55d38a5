// Paged lists whose every page is one row with an id of its own and, in a member, `range(0)` empty lists
// ("junk":[[],[],...]), under a total of 10^9, from the fake panel, offscreen. Lists:
//   - LegacyNotices: the legacy notice list, the empty lists in a member the program never reads;
//   - PpanelOrders: the PPanel order list, the empty lists inside the order's plan ("subscribe"), a member
//     the program reads.
// And lists the panel hands out in one reply, its one row as bulky:
//   - LegacyOrders: the legacy order list, the empty lists inside the order's plan;
//   - LegacyTickets: the legacy ticket list, the empty lists in a member the program never reads;
//   - PpanelTickets: the PPanel ticket list (asked for twice: the open and the closed tickets), the empty
//     lists inside a reply to the ticket ("follow").
// One iteration: a fetch of the list. Counters:
//   - read_stall_ms: the longest the event loop went without turning during the fetch;
//   - peak_mb: the resident peak during the fetch above the memory before it;
//   - pages: the pages the panel was asked for;
//   - rows: the rows the fetch gave.

#include "api/api_service.h"
#include "common/json_read.h"
#include "l10n/app_localizations.h"
#include "models/order.h"
#include "models/remote_config.h"
#include "models/ticket.h"
#include "support/fake_panel.h"
#include "ui/main/frame_timing.h"
#include "ui/main/legacy_panel_reads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using testpanel::Reply;

// ",[]" repeated: the junk member's elements after the first.
std::shared_ptr<const std::string> junkTail(std::int64_t lists)
{
    std::string tail;
    tail.reserve(std::size_t(lists) * 3);
    for (std::int64_t i = 1; i < lists; ++i)
        tail += ",[]";
    return std::make_shared<const std::string>(std::move(tail));
}

using Setup = uibench::SignedInLegacyPanel;

Setup &setup()
{
    static Setup *made = new Setup;
    return *made;
}

// Reads the order list once, as readNotices reads the notices.
QCoro::Task<> readOrders(std::size_t *rows, bool *done)
{
    try {
        auto fetching = apiService().fetchOrders();
        const OrderResponse orders = co_await std::move(fetching);
        *rows = std::size_t(orders.data.size());
    } catch (...) {
    }
    *done = true;
}

QCoro::Task<> readTickets(std::size_t *rows, bool *done)
{
    try {
        auto fetching = apiService().fetchTickets();
        const auto tickets = co_await std::move(fetching);
        *rows = std::size_t(tickets.size());
    } catch (...) {
    }
    *done = true;
}

struct BulkyList
{
    testpanel::Dialect dialect;
    std::string path;
    // The query field that names the page.
    const char *pageField;
    // The page's body up to the junk member's first element, "#" standing for the page's number, and
    // after its last element.
    const char *head;
    const char *tail;
    QCoro::Task<> (*read)(std::size_t *rows, bool *done);
};

const BulkyList legacyNotices{testpanel::Dialect::legacy,
                              "/api/v1/user/notice/fetch",
                              "current",
                              R"({"data":[{"id":#,"title":"t","show":1,"junk":[[])",
                              R"(]}],"total":1000000000})",
                              uibench::readNotices};

const BulkyList ppanelOrders{
    testpanel::Dialect::ppanel,
    "/v1/public/order/list",
    "page",
    R"({"code":200,"msg":"ok","data":{"list":[{"id":#,"order_no":"PP#","amount":1000,"status":1,"type":1,)"
    R"("quantity":1,"created_at":1700000000000,)"
    R"("subscribe":{"id":1,"name":"Plan","unit_time":"Month","junk":[[])",
    R"(]}}],"total":1000000000}})",
    readOrders};

// The lists read in one request.
const BulkyList legacyOrders{testpanel::Dialect::legacy,
                             "/api/v1/user/order/fetch",
                             "current",
                             R"({"data":[{"trade_no":"T#","period":"month_price","total_amount":100,)"
                             R"("plan":{"id":1,"name":"Plan","junk":[[])",
                             R"(]}}]})",
                             readOrders};

const BulkyList legacyTickets{testpanel::Dialect::legacy,
                              "/api/v1/user/ticket/fetch",
                              "current",
                              R"({"data":[{"id":#,"subject":"s","level":1,"status":0,"junk":[[])",
                              R"(]}]})",
                              readTickets};

const BulkyList ppanelTickets{testpanel::Dialect::ppanel,
                              "/v1/public/ticket/list",
                              "page",
                              R"({"code":200,"data":{"list":[{"id":#,"title":"s","status":1,)"
                              R"("follow":[{"from":"System","content":"c","junk":[[])",
                              R"(]}]}],"total":1}})",
                              readTickets};

void BM_ReadListOfBulkyRows(benchmark::State &state, const BulkyList &list)
{
    Setup &s = setup();
    s.signIn(list.dialect);
    const std::shared_ptr<const std::string> tail = junkTail(state.range(0));
    s.panel.route("GET", list.path, [tail, &list](const testpanel::RecordedRequest &request) {
        const std::string page = request.queryParam(list.pageField).value_or("1");
        std::string body;
        for (const char *at = list.head; *at; ++at)
            body += *at == '#' ? page : std::string(1, *at);
        body.reserve(body.size() + tail->size() + 64);
        body += *tail;
        body += list.tail;
        return Reply::text(200, std::move(body), "application/json");
    });
    for (auto _ : state) {
        uibench::turnLoop();
        s.panel.clearRequests();
        const long before = uibench::statusKb("VmRSS");
        uibench::resetPeak();
        std::size_t rows = 0;
        bool done = false;
        uibench::LoopStall readStall;
        QElapsedTimer timer;
        timer.start();
        list.read(&rows, &done);
        // The read may take minutes: longer than waitUntil's minute.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        uibench::turnLoop();
        readStall.stop();
        state.counters["read_stall_ms"] = readStall.longestMs();
        state.counters["peak_mb"] = double(uibench::statusKb("VmHWM") - before) / 1024.0;
        state.counters["pages"] = double(s.panel.requestsTo("GET", list.path).size());
        state.counters["rows"] = double(rows);
    }
}
void oneRead(benchmark::internal::Benchmark *read)
{
    read->Arg(3'300'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK_CAPTURE(BM_ReadListOfBulkyRows, LegacyNotices, legacyNotices)->Apply(oneRead);
BENCHMARK_CAPTURE(BM_ReadListOfBulkyRows, PpanelOrders, ppanelOrders)->Apply(oneRead);
BENCHMARK_CAPTURE(BM_ReadListOfBulkyRows, LegacyOrders, legacyOrders)->Apply(oneRead);
BENCHMARK_CAPTURE(BM_ReadListOfBulkyRows, LegacyTickets, legacyTickets)->Apply(oneRead);
BENCHMARK_CAPTURE(BM_ReadListOfBulkyRows, PpanelTickets, ppanelTickets)->Apply(oneRead);

} // namespace
