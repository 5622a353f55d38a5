// The proxies view with one group of 5,000 proxies (names with emoji and CJK text, most of them with a
// measured delay, some failed, some under test). Two figures, offscreen:
//   - show: from making the view to its first painted frame; target under 150 ms;
//   - scroll frame: one scroll step of the grid and its repaint; target no frame over 32 ms (see the
//     max_frame_ms counter);
//   - delay result: one measured delay arriving while a group test fills the cards (the store write and
//     the view's repaint); results arriving within one frame share one repaint.

#include "common/store/store.h"
#include "core/core_params.h"
#include "models/group.h"
#include "pages/proxies/proxies_tab_view.h"
#include "pages/proxies/proxy_group_view.h"
#include "providers/config.h"
#include "providers/proxies_state.h"
#include "providers/theme_state.h"
#include "ui/main/first_frame.h"
#include "ui/main/frame_timing.h"
#include "ui/main/scroll_frames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kProxies = 5000;
const QString kTestUrl = QStringLiteral("https://www.gstatic.com/generate_204");

Group bigGroup()
{
    Group group;
    group.name = QStringLiteral("🚀 节点选择");
    group.type = GroupType::Selector;
    group.hidden = false;
    for (int i = 0; i < kProxies; ++i) {
        group.all.append(Proxy{.name = QStringLiteral("🇭🇰 香港 %1 | IPLC \"x%2\"").arg(i).arg(i % 3),
                               .type = i % 2 ? QStringLiteral("Vmess") : QStringLiteral("Shadowsocks"),
                               .now = std::nullopt});
    }
    return group;
}

// A store as the running program has it for the view: the groups, their delays, a window 500 wide.
std::unique_ptr<store::Store> makeStore(const Group &group)
{
    auto store = std::make_unique<store::Store>();
    store->notifier(viewSizeProvider).setValue(QSizeF(500, 800));
    store->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.testUrl = kTestUrl;
        return props;
    });
    store->notifier(groupsProvider).setValue({group});
    DelayMap delays;
    QSet<QString> testing;
    for (int i = 0; i < kProxies; ++i) {
        const QString &name = group.all.at(i).name;
        if (i % 10 == 0)
            delays[kTestUrl][name] = -1;
        else if (i % 10 == 1)
            testing.insert(name);
        else if (i % 10 != 2)
            delays[kTestUrl][name] = 40 + (i * 37) % 900;
    }
    store->notifier(delayDataSourceProvider).setValue(delays);
    for (const QString &name : testing)
        store->notifier(delayTestingProvider).start(kTestUrl, name);
    return store;
}

void BM_ShowProxiesView(benchmark::State &state)
{
    const Group group = bigGroup();
    auto store = makeStore(group);
    uibench::measureFirstFrame(state, [&] {
        auto view = std::make_unique<ProxiesTabView>(*store);
        view->resize(500, 800);
        view->show();
        QApplication::processEvents();
        return view;
    });
}
BENCHMARK(BM_ShowProxiesView)->UseManualTime()->Unit(benchmark::kMillisecond);

// The view shown with the big group's page built.
struct ShownView
{
    Group group = bigGroup();
    std::unique_ptr<store::Store> store = makeStore(group);
    ProxiesTabView view{*store};
    ProxyGroupView *page = nullptr;

    ShownView()
    {
        view.resize(500, 800);
        view.show();
        QApplication::processEvents();
        page = view.pageAt(0);
    }
};

void BM_ScrollFrame(benchmark::State &state)
{
    ShownView shown;
    ProxyGroupView *page = shown.page;
    if (!page) {
        state.SkipWithError("the group page was not built");
        return;
    }
    uibench::measureScrollFrames(state, *page);
    state.counters["cards_per_frame"] = page->paintedCardCount();
}
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

void BM_DelayResult(benchmark::State &state)
{
    ShownView shown;
    ProxyGroupView *page = shown.page;
    if (!page) {
        state.SkipWithError("the group page was not built");
        return;
    }
    int i = 0;
    uibench::measureFrames(state, "max_result_ms", [&] {
        const QString &name = shown.group.all.at(i % kProxies).name;
        shown.store->notifier(delayDataSourceProvider).setDelay(Delay{name, kTestUrl, 100 + (i % 400)});
        // The view marks itself for repaint; the event loop paints it.
        QApplication::processEvents();
        ++i;
    });
}
BENCHMARK(BM_DelayResult)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

} // namespace
