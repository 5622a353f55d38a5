// A pull on the orders page holding 10,000 orders, offscreen. Each frame feeds one touchpad step of the
// pull (4 logical pixels, down to 200 past the top and back up, as the fingers would) and repaints what
// the step changed: the band the indicator moves in, with the cards under it. Target: no frame over
// 16 ms (max_frame_ms); p99_frame_ms shows how much of the worst is the machine's scheduling. A second
// figure repaints the whole page every frame, the most a frame could ever cost.

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/shop/order_services.h"
#include "pages/shop/orders_page.h"
#include "widgets/animation_clock.h"
#include "widgets/pull_to_refresh.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int kOrders = 10'000;

QList<Order> manyOrders()
{
    QList<Order> orders;
    orders.reserve(kOrders);
    for (int i = 0; i < kOrders; ++i) {
        Order order;
        order.tradeNo = QStringLiteral("2024%1").arg(i, 12, 10, QLatin1Char('0'));
        order.totalAmount = 1000 + i;
        order.planId = 1;
        order.period = QStringLiteral("month_price");
        order.plan.name = QStringLiteral("Plan %1").arg(i % 7);
        order.status = i % 4;
        order.createdAt = 1'700'000'000 + i;
        orders.append(order);
    }
    return orders;
}

bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60'000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Page
{
    Page()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        orderServices().notify = [](const QString &, std::chrono::milliseconds, MessageTone) {};
        orderServices().setPendingOrderCount = [](qint64) {};
        orderServices().fetchOrders = [this]() -> QCoro::Task<OrderResponse> {
            co_return OrderResponse{orders};
        };
        page = std::make_unique<OrdersPage>(store);
        page->resize(450, 720);
        page->show();
        waitUntil([this] { return !page->isLoading(); });
        QApplication::processEvents();
    }

    void wheel(QPoint pixels, Qt::ScrollPhase phase)
    {
        QWidget *viewport = page->listView()->viewport();
        const QPointF at(200, 200);
        QWheelEvent event(at, viewport->mapToGlobal(at), pixels, pixels, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(viewport, &event);
    }

    QList<Order> orders = manyOrders();
    store::Store store;
    std::unique_ptr<OrdersPage> page;
};

void BM_PullFrame(benchmark::State &state, bool wholePage)
{
    Page p;
    PullToRefresh *pull = PullToRefresh::of(p.page->listView());
    if (!pull || p.page->orders().size() != kOrders) {
        state.SkipWithError("the orders page is not ready");
        return;
    }
    int offset = 0;
    int direction = 1;
    double worst = 0;
    double indicatorTravel = 0;
    std::vector<double> frames;
    frames.reserve(std::size_t(state.max_iterations));
    RefreshIndicatorView *indicator = pull->indicator();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (offset == 0 && direction > 0)
            p.wheel({}, Qt::ScrollBegin);
        const int step = 4 * direction;
        p.wheel(QPoint(0, step), Qt::ScrollUpdate);
        offset += step;
        if (offset >= 200 || offset <= 0)
            direction = -direction;
        if (wholePage)
            p.page->repaint();
        else
            p.page->repaint(QRect(indicator->mapTo(p.page.get(), QPoint()), indicator->size()));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        worst = std::max(worst, seconds);
        frames.push_back(seconds);
        state.SetIterationTime(seconds);
        indicatorTravel = std::max(indicatorTravel, indicator->badgeRect().bottom());
    }
    std::sort(frames.begin(), frames.end());
    state.counters["max_frame_ms"] = worst * 1000.0;
    state.counters["p99_frame_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100] * 1000.0;
    state.counters["indicator_bottom_px"] = indicatorTravel;
}
BENCHMARK_CAPTURE(BM_PullFrame, band, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK_CAPTURE(BM_PullFrame, whole_page, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

} // namespace
