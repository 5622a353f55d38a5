// What the home page's moving parts cost while nothing else happens, offscreen: the home page of the
// default window (650 x 560 beside the rail) with a valid plan and the demo's newest notice in a focused
// window, its animations run on a fake clock, one iteration being one second of them drawn as the program
// draws them (the animation clock's repaints, at the rate the animations ask for).
//   - stopped: the proxy stopped, the disk's aura breathing;
//   - connected: the proxy running, the aura's ripples and arcs turning.
// The time is the processor time of the whole process (the raster engine hands large fills to other
// threads) per second of animation: 10 ms is 1 % of a core. Counters: "paints" the paint events of the
// page's widgets in that second, of which "disk_paints" the connect button's and "bar_paints" the notice
// bar's; "frames" the ticks of that second that painted anything (each a pass over the window and a
// flush on screen); "aura_repaints" the steps of the aura that asked for one, "ticks" the animation
// clock's rate. Run under
// `valgrind --tool=callgrind` for a figure that does not depend on the machine's load (instructions per
// second of animation).

#include "common/clock.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/home/connect_button.h"
#include "pages/home/dashboard_view.h"
#include "pages/home/scrolling_notice_bar.h"
#include "pages/home/user_subscription_card.h"
#include "providers/config.h"
#include "providers/current_page_label.h"
#include "providers/desktop_window_focused.h"
#include "providers/notice.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "providers/shell_state.h"
#include "state.h"
#include "widgets/animation_clock.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Counts the paint events of a widget and all of its children, and those of two of them.
class PaintCounter : public QObject
{
  public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            disk += watched == diskWidget;
            bar += watched == barWidget;
        }
        return false;
    }
    int paints = 0;
    int disk = 0;
    int bar = 0;
    const QObject *diskWidget = nullptr;
    const QObject *barWidget = nullptr;
};

// The newest notice of the demo panel, as the bar receives it.
const char *const demoNotice =
    "## Upgrade window\n\nOn **Saturday 02:00-04:00** the Tokyo and Singapore nodes move to new hardware.\n\n"
    "- Connections drop for about *five minutes*\n- Update the subscription afterwards\n";

void watchPaints(QWidget *widget, PaintCounter &counter)
{
    widget->installEventFilter(&counter);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(&counter);
}

// One measured second, on its own so that a profiler can count it alone.
[[gnu::noinline]] void animateOneSecond(FakeClock &clock)
{
    for (auto elapsed = 0ms; elapsed < 1s; elapsed += 4ms)
        clock.advance(4ms);
    QApplication::processEvents();
}

void BM_HomeAnimations(benchmark::State &state)
{
    const bool running = state.range(0) != 0;
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const SubscriptionCardServices savedCard = subscriptionCardServices();
    subscriptionCardServices().hasSession = [] { return false; };
    GlobalState global;
    GlobalStateOverride useGlobal(global);
    FakeClock clock;
    ClockOverride useClock(clock);
    {
        store::Store store;
        store.notifier(initProvider).setValue(true);
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = true});
        store.notifier(coreStatusProvider).setValue(CoreStatus::connected);
        store.notifier(desktopWindowFocusedProvider).setFocused(true);
        store.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
        store.notifier(runTimeProvider).setValue(running ? std::optional<qint64>(0) : std::nullopt);
        store.notifier(clientNoticesProvider)
            .setValue(ClientNotices::State::withValue(
                NoticeRows{Json{{"title", "Notice"}, {"content", demoNotice}}}));
        DashboardView view(store);
        view.resize(650, 560);
        view.show();
        QApplication::processEvents();
        // The disk's look settles before the measured seconds.
        clock.advance(1s);
        QApplication::processEvents();
        if (!view.noticeBar()->isPlaying()) {
            state.SkipWithError("the notice does not scroll");
            return;
        }
        PaintCounter counter;
        counter.diskWidget = view.connectButton();
        counter.barWidget = view.noticeBar();
        watchPaints(&view, counter);
        // A tick painted when the paints grew by the next one (a tick draws after it has stepped).
        int frames = 0;
        int paintsAtTick = 0;
        const auto counting = QObject::connect(&AnimationClock::instance(), &AnimationClock::ticked, [&] {
            frames += counter.paints != paintsAtTick;
            paintsAtTick = counter.paints;
        });

        const int auraBefore = view.connectButton()->auraRepaints();
        for (auto _ : state)
            animateOneSecond(clock);
        QObject::disconnect(counting);
        const double seconds = double(state.iterations());
        state.counters["paints"] = counter.paints / seconds;
        state.counters["disk_paints"] = counter.disk / seconds;
        state.counters["bar_paints"] = counter.bar / seconds;
        state.counters["frames"] = frames / seconds;
        state.counters["ticks"] = AnimationClock::instance().ticksPerSecond();
        state.counters["aura_repaints"] = (view.connectButton()->auraRepaints() - auraBefore) / seconds;
    }
    subscriptionCardServices() = savedCard;
}
BENCHMARK(BM_HomeAnimations)
    ->ArgName("connected")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
