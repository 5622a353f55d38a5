// The orders list with 10,000 orders from the fake panel (legacy dialect), offscreen. Three figures:
//   - show: from making the page to its first painted frame with the list, the panel's answer, its
//     decoding, the reading of the orders and the model included; target under 300 ms;
//   - load stall: the longest the event loop went without turning during that load (max_stall_ms); the
//     decoding and reading run on a worker, so it stays short;
//   - scroll frame: one scroll step of the list and its repaint; target no frame over 16 ms
//     (max_frame_ms).

#include "api/api_service.h"
#include "common/json_read.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/shop/order_services.h"
#include "pages/shop/orders_page.h"
#include "providers/theme_state.h"
#include "support/fake_panel.h"
#include "support/fake_panel_orders.h"
#include "ui/main/frame_timing.h"
#include "ui/main/scroll_frames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using testpanel::FakePanel;

constexpr int kOrders = 10'000;
// The seeded orders of every status come first; the rest are generated.
constexpr int kSeeded = 6;

struct Setup
{
    Setup()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        testpanel::serveOrderList(panel, kOrders - kSeeded);
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(testpanel::Dialect::legacy)));
        apiService().updateBaseUrl(panel.legacyApiRoot());
        auto saving = apiService().saveToken(QString::fromLatin1(FakePanel::legacyDemoToken));
        Q_UNUSED(saving);
        uibench::waitUntil([] { return apiService()._getToken().has_value(); });
        orderServices().notify = [](const QString &, std::chrono::milliseconds, MessageTone) {};
        orderServices().setPendingOrderCount = [](qint64) {};
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
    }

    FakePanel panel;
    store::Store store;
};

Setup &setup()
{
    static Setup *made = new Setup;
    return *made;
}

void BM_ShowOrders(benchmark::State &state)
{
    Setup &s = setup();
    double worstStall = 0;
    for (auto _ : state) {
        uibench::LoopStall stall;
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<OrdersPage>(s.store);
        page->resize(450, 720);
        page->show();
        uibench::waitUntil([&] { return !page->isLoading(); });
        stall.stop();
        page->repaint();
        page->listView()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        worstStall = std::max(worstStall, stall.longestMs());
        if (page->orders().size() != kOrders)
            state.SkipWithError("the list is not complete");
    }
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_ShowOrders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollFrame(benchmark::State &state)
{
    Setup &s = setup();
    auto page = std::make_unique<OrdersPage>(s.store);
    page->resize(450, 720);
    page->show();
    uibench::waitUntil([&] { return !page->isLoading(); });
    QApplication::processEvents();
    uibench::measureScrollFrames(state, *page->listView());
}
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

} // namespace
