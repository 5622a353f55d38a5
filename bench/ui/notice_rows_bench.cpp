// A legacy notice list that answers every page with a total of 10^9 and a page as long as the reply cap
// lets it be, from the fake panel, offscreen: a million empty notices (argument 0), or 700,000 notices
// with ids of their own (argument 1). One iteration each: a forced notice fetch, then the notice centre
// opened over what the fetch left in the cache. Counters:
//   - read_stall_ms: the longest the event loop went without turning during the fetch;
//   - peak_mb: the resident peak during the fetch above the memory before it;
//   - kept_mb: what stays resident once the caller's copy is gone (the cache keeps its own);
//   - rows: the rows the fetch gave;
//   - open_stall_ms: the longest hold of the event loop while the notice centre is made, shown and
//     loaded from the cache.

#include "api/api_service.h"
#include "common/json_read.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/content/notice_page.h"
#include "support/fake_panel.h"
#include "ui/main/frame_timing.h"
#include "ui/main/legacy_panel_reads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using testpanel::Reply;

// The pages: `count` rows, the empty object or one with an id, and the total.
std::shared_ptr<const std::string> pageBody(int count, bool withIds)
{
    std::string body = R"({"data":[)";
    body.reserve(std::size_t(count) * 16 + 64);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        body += withIds ? R"({"id":)" + std::to_string(i + 1) + '}' : std::string("{}");
    }
    body += R"(],"total":1000000000})";
    return std::make_shared<const std::string>(std::move(body));
}

struct Setup : uibench::SignedInLegacyPanel
{
    store::Store store;
};

Setup &setup()
{
    static Setup *made = new Setup;
    return *made;
}

void BM_ReadEndlessNoticeList(benchmark::State &state)
{
    Setup &s = setup();
    const bool withIds = state.range(0) == 1;
    const std::shared_ptr<const std::string> page = pageBody(withIds ? 700'000 : 1'000'000, withIds);
    s.panel.route("GET", "/api/v1/user/notice/fetch", [page](const testpanel::RecordedRequest &) {
        return Reply::text(200, *page, "application/json");
    });
    for (auto _ : state) {
        uibench::turnLoop();
        const long before = uibench::statusKb("VmRSS");
        uibench::resetPeak();
        std::size_t rows = 0;
        bool done = false;
        uibench::LoopStall readStall;
        QElapsedTimer timer;
        timer.start();
        uibench::readNotices(&rows, &done);
        uibench::waitUntil([&] { return done; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        uibench::turnLoop();
        readStall.stop();
        state.counters["read_stall_ms"] = readStall.longestMs();
        state.counters["peak_mb"] = double(uibench::statusKb("VmHWM") - before) / 1024.0;
        state.counters["kept_mb"] = double(uibench::statusKb("VmRSS") - before) / 1024.0;
        state.counters["rows"] = double(rows);

        uibench::LoopStall openStall;
        auto centre = std::make_unique<NoticePage>(s.store, SheetType::sideSheet);
        centre->resize(400, 720);
        centre->show();
        uibench::waitUntil([&] { return !centre->isLoading(); });
        centre->repaint();
        uibench::turnLoop();
        openStall.stop();
        state.counters["open_stall_ms"] = openStall.longestMs();
    }
}
BENCHMARK(BM_ReadEndlessNoticeList)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
