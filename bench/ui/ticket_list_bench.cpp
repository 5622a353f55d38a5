// "My tickets" with 10,000 tickets from the fake panel (legacy dialect), offscreen. Two figures:
//   - show: from making the page to its first painted frame with the list, the panel's answer, its
//     decoding and the model included; target under 300 ms;
//   - silent poll: one 15 s poll that brings a changed list of 10,000 rows; the longest the event loop
//     went without turning while it ran (the max_stall_ms counter); target never over 16 ms.

#include "api/api_service.h"
#include "common/json_read.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/support/support_hooks.h"
#include "pages/support/ticket_list_page.h"
#include "providers/theme_state.h"
#include "support/fake_panel.h"
#include "ui/main/frame_timing.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using testpanel::FakePanel;
using testpanel::Json;
using testpanel::Reply;

constexpr int kTickets = 10'000;

// The legacy list reply; `round` changes which tickets carry a staff reply, so every poll brings news.
std::string ticketList(int round)
{
    Json rows = Json::array();
    for (int i = 0; i < kTickets; ++i) {
        rows.push_back(Json{{"id", i + 1},
                            {"user_id", 1},
                            {"subject", "Ticket number " + std::to_string(i + 1) + " about the evening speed"},
                            {"level", i % 3},
                            {"status", i % 4 == 0 ? 0 : 1 + i % 2},
                            {"reply_status", (i + round) % 7 == 0 ? 1 : 0},
                            {"created_at", 1714521600 - i * 60},
                            {"updated_at", 1714521600 - i * 30}});
    }
    return Json{{"data", rows}}.dump();
}

struct Setup
{
    Setup()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        const std::string first = ticketList(0);
        const std::string second = ticketList(1);
        panel.route("GET", "/api/v1/user/ticket/fetch", [this, first, second](const testpanel::RecordedRequest &) {
            return Reply::text(200, ++served % 2 ? first : second, "application/json");
        });
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(testpanel::Dialect::legacy)));
        apiService().updateBaseUrl(panel.legacyApiRoot());
        auto saving = apiService().saveToken(QString::fromLatin1(FakePanel::legacyDemoToken));
        Q_UNUSED(saving);
        uibench::waitUntil([] { return apiService()._getToken().has_value(); });
        supportHooks().showSnack = [](const QString &) {};
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
    }

    FakePanel panel;
    std::atomic<int> served{0};
    store::Store store;
};

Setup &setup()
{
    static Setup *made = new Setup;
    return *made;
}

void BM_ShowTicketList(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<TicketListPage>(s.store);
        page->resize(450, 720);
        page->show();
        uibench::waitUntil([&] { return !page->isLoading(); });
        page->repaint();
        page->listView()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page->tickets().size() != kTickets)
            state.SkipWithError("the list is not complete");
    }
}
BENCHMARK(BM_ShowTicketList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SilentPollOf10000Rows(benchmark::State &state)
{
    Setup &s = setup();
    auto page = std::make_unique<TicketListPage>(s.store);
    page->resize(450, 720);
    page->show();
    uibench::waitUntil([&] { return !page->isLoading(); });
    double worst = 0;
    for (auto _ : state) {
        uibench::LoopStall stall;
        const int before = s.served.load();
        QElapsedTimer timer;
        timer.start();
        auto polling = page->silentPoll();
        Q_UNUSED(polling);
        uibench::waitUntil([&] { return s.served.load() > before; });
        // The poll has ended once the view shows the new list.
        const QList<Ticket> previous = page->tickets();
        uibench::waitUntil([&] { return page->tickets() != previous; });
        QApplication::processEvents();
        page->listView()->viewport()->repaint();
        stall.stop();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        worst = std::max(worst, stall.longestMs());
    }
    state.counters["max_stall_ms"] = worst;
}
BENCHMARK(BM_SilentPollOf10000Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
