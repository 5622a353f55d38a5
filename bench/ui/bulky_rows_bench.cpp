// A legacy notice list whose every page is one notice with an id of its own and a member the program
// never reads holding `range(0)` empty lists ("junk":[[],[],...]), under a total of 10^9, from the fake
// panel, offscreen. One iteration: a forced notice fetch. Counters:
//   - read_stall_ms: the longest the event loop went without turning during the fetch;
//   - peak_mb: the resident peak during the fetch above the memory before it;
//   - pages: the pages the panel was asked for;
//   - rows: the rows the fetch gave.

#include "api/api_service.h"
#include "common/json_read.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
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

void BM_ReadListOfBulkyRows(benchmark::State &state)
{
    Setup &s = setup();
    const std::shared_ptr<const std::string> tail = junkTail(state.range(0));
    s.panel.route("GET", "/api/v1/user/notice/fetch", [tail](const testpanel::RecordedRequest &request) {
        const std::string page = request.queryParam("current").value_or("1");
        std::string body = R"({"data":[{"id":)" + page + R"(,"title":"t","show":1,"junk":[[])";
        body.reserve(body.size() + tail->size() + 64);
        body += *tail;
        body += R"(]}],"total":1000000000})";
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
        uibench::readNotices(&rows, &done);
        // The read may take minutes: longer than waitUntil's minute.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        uibench::turnLoop();
        readStall.stop();
        state.counters["read_stall_ms"] = readStall.longestMs();
        state.counters["peak_mb"] = double(uibench::statusKb("VmHWM") - before) / 1024.0;
        state.counters["pages"] = double(s.panel.requestsTo("GET", "/api/v1/user/notice/fetch").size());
        state.counters["rows"] = double(rows);
    }
}
BENCHMARK(BM_ReadListOfBulkyRows)
    ->Arg(3'300'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
