// A delay test of every node of one select group of 1,000 / 10,000 / 100,000 nodes, as the proxies
// view and the start-up refresh run it: every test starts, none waiting for another, handed to the core
// a slice per event-loop turn; the results come back from the core and are stored, the marks of the
// running tests end. The core is a stand-in on the IPC bridge that
// answers every request with a fixed delay, a run of replies per event-loop turn as a socket read hands
// them over.
//
// Counters: "longest_wait_ms", the longest the event loop was held between two turns (what a click or a
// signal waits for), and "total_ms", from the start of the test until every result is stored. A view
// listens to the delay slices as the proxies page does.

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/json_read.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/core_service.h"
#include "core/ipc_bridge.h"
#include "loop_watch.h"
#include "providers/proxies_delay.h"
#include "providers/proxies_state.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <deque>
#include <memory>
#include <vector>

namespace {

// Replies handed over per event-loop turn, as one read of the core's socket would.
constexpr int kRepliesPerTurn = 256;

class AnsweringCore : public IpcBridge
{
  public:
    AnsweringCore()
    {
        m_drain.setInterval(0);
        QObject::connect(&m_drain, &QTimer::timeout, [this] { drain(); });
    }

    void restartIpcServer(const QString &, FrameSink frames, ErrorSink) override
    {
        m_frames = std::move(frames);
        m_frames(ipc_frame::make(ipc_frame::ready));
    }
    std::optional<QString> sendIpcMessage(QByteArrayView message) override
    {
        // Read when answered: the core's own work is not the program's.
        m_pending.push_back(message.toByteArray());
        if (!m_drain.isActive())
            m_drain.start();
        return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> stopIpcServer() override { co_return std::nullopt; }
    void setPeerFilter(PeerFilter) override {}

    void connectCore() { m_frames(ipc_frame::make(ipc_frame::connected)); }

  private:
    static QByteArray replyTo(const QByteArray &message)
    {
        const Json request = Json::parse(message.begin(), message.end());
        Json data = Json::object();
        if (request["method"] == "asyncTestDelay") {
            const Json params = Json::parse(request["data"].get<std::string>());
            data = Json{{"name", params["proxy-name"]}, {"url", params["test-url"]}, {"value", 42}}.dump();
        }
        const Json reply{{"method", request["method"]}, {"data", data}, {"id", request["id"]}, {"code", 0}};
        return QByteArray::fromStdString(reply.dump());
    }

    void drain()
    {
        for (int i = 0; i < kRepliesPerTurn && !m_pending.empty(); ++i) {
            const QByteArray message = std::move(m_pending.front());
            m_pending.pop_front();
            m_frames(ipc_frame::make(ipc_frame::data, replyTo(message)));
        }
        if (m_pending.empty())
            m_drain.stop();
    }

    FrameSink m_frames;
    std::deque<QByteArray> m_pending;
    QTimer m_drain;
};

Group groupOfNodes(int count)
{
    Group group;
    group.name = QStringLiteral("Nodes");
    group.type = GroupType::Selector;
    group.hidden = false;
    group.all.reserve(count);
    for (int i = 0; i < count; ++i)
        group.all.append(Proxy{.name = QStringLiteral("node-%1").arg(i), .type = QStringLiteral("Direct"), .now = std::nullopt});
    return group;
}

// Runs of 1,000, 10,000 and 100,000 tests, one each, timed by the run itself.
void runSizes(benchmark::internal::Benchmark *run)
{
    run->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void delayTestOfOneGroup(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir home;
    AppPath paths{AppPath::Directories{home.path(), home.path(), home.path()}};
    AppPathOverride usePaths{paths};
    CoreIpcAuth::rotateSessionAuth();
    auto core = std::make_shared<AnsweringCore>();
    CoreEventManager events;
    CoreService service{CoreServiceOptions{home.filePath(QStringLiteral("core.sock")), QString(), core, &events}};
    CoreServiceOverride useService{service};
    core->connectCore();

    const Group group = groupOfNodes(count);
    double longest = 0;
    double total = 0;
    for (auto _ : state) {
        store::Store store;
        store.notifier(groupsProvider).setValue(QList<Group>{group});
        // A view redraws once per change it hears of.
        long heard = 0;
        std::vector<store::Subscription> view;
        view.push_back(store.listen(delayDataSourceProvider, [&heard](const auto *, const auto &) { ++heard; }));
        view.push_back(store.listen(delayTestingProvider, [&heard](const auto *, const auto &) { ++heard; }));

        QElapsedTimer clock;
        LoopWatch watch;
        clock.start();
        QCoro::waitFor(delayTest(store, group.all));
        watch.close();
        total = double(clock.nsecsElapsed()) / 1e6;
        longest = watch.longestMs();
        state.SetIterationTime(total / 1e3);
        state.counters["notifications"] = double(heard);
    }
    state.counters["longest_wait_ms"] = longest;
    state.counters["total_ms"] = total;
    CoreIpcAuth::clearSessionAuth();
}
BENCHMARK(delayTestOfOneGroup)->Apply(runSizes);

// The marks of the running tests alone, as a run of 1,000 / 10,000 / 100,000 tests moves them: a slice of
// marks started per turn, then per turn the marks that one read of the core's socket ends, each turn
// announced once to a listening view. Counters: "longest_turn_ms", the most one turn spent on the marks,
// and "total_ms" for the whole run.
void delayMarksOfOneGroup(benchmark::State &state)
{
    const int count = int(state.range(0));
    const Group group = groupOfNodes(count);
    const QString url = QStringLiteral("https://www.gstatic.com/generate_204");
    double longest = 0;
    double total = 0;
    for (auto _ : state) {
        store::Store store;
        long heard = 0;
        const store::Subscription view =
            store.listen(delayTestingProvider, [&heard](const auto *, const auto &) { ++heard; });
        DelayTesting &testing = store.notifier(delayTestingProvider);
        QElapsedTimer clock;
        clock.start();
        qint64 longestTurn = 0;
        const auto turns = [&](auto mark) {
            for (int begin = 0; begin < count; begin += kRepliesPerTurn) {
                QElapsedTimer turn;
                turn.start();
                for (int i = begin; i < std::min(count, begin + kRepliesPerTurn); ++i)
                    mark(group.all.at(i).name);
                testing.announceNow();
                longestTurn = std::max(longestTurn, turn.nsecsElapsed());
            }
        };
        turns([&](const QString &name) { testing.start(url, name); });
        turns([&](const QString &name) { testing.finish(url, name); });
        total = double(clock.nsecsElapsed()) / 1e6;
        longest = double(longestTurn) / 1e6;
        state.SetIterationTime(total / 1e3);
        state.counters["notifications"] = double(heard);
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["total_ms"] = total;
}
BENCHMARK(delayMarksOfOneGroup)->Apply(runSizes);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    commonPrint().setOutput([](const QString &) {});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
