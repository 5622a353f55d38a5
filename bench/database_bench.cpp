// The local database under the load of a large rule list: 30,000 rules written in one batch, read back in
// scope order, and one of them edited while the rules view watches. Targets on a developer machine: the
// batch under 300 ms, the read under 100 ms, the edit visible to the watcher under 20 ms.

#include "common/order_key.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/rules_dao.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRules = 30000;

Database::SanitizedFlag doneFlag()
{
    return Database::SanitizedFlag{
        .read = []() -> QCoro::Task<std::optional<bool>> { co_return true; },
        .set = []() -> QCoro::Task<bool> { co_return true; },
    };
}

template <typename T> T wait(QFuture<T> future)
{
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return future.result();
    else
        future.waitForFinished();
}

// 30,000 global rules with keys in list order, the way the rules view stores them.
QList<Rule> makeRules()
{
    QList<Rule> rules;
    rules.reserve(kRules);
    for (int i = 0; i < kRules; ++i) {
        Rule rule;
        rule.id = 1000000 + i;
        rule.ruleAction = i % 3 == 0 ? RuleAction::DOMAIN_SUFFIX : RuleAction::IP_CIDR;
        rule.content = QStringLiteral("host-%1.example.com").arg(i);
        rule.ruleTarget = QStringLiteral("PROXY");
        rule.noResolve = i % 3 != 0;
        rules.append(rule);
    }
    const QList<QString> keys = Indexing::generateNKeysBetween(kRules);
    for (int i = 0; i < kRules; ++i)
        rules[i].order = keys[i];
    return rules;
}

struct OpenDatabase
{
    QTemporaryDir dir;
    std::unique_ptr<Database> db;

    OpenDatabase()
    {
        const QString path = dir.path() + QStringLiteral("/database.sqlite");
        db = std::make_unique<Database>([path] { return path; }, doneFlag());
        wait(db->openedFromVersion());
    }

    void insert(const QList<Rule> &rules) const
    {
        Batch batch;
        batch.add(RulesDao::watchedTables(),
                  [rules](DbContext &context) { RulesDao::putAllNow(context, rules); });
        wait(db->commit(std::move(batch)));
    }
};

void batchInsertThirtyThousandRules(benchmark::State &state)
{
    const QList<Rule> rules = makeRules();
    for (auto _ : state) {
        state.PauseTiming();
        OpenDatabase open;
        state.ResumeTiming();
        open.insert(rules);
        state.PauseTiming();
        open.db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(batchInsertThirtyThousandRules)->Unit(benchmark::kMillisecond)->Iterations(5);

void readThirtyThousandRulesInScopeOrder(benchmark::State &state)
{
    OpenDatabase open;
    open.insert(makeRules());
    for (auto _ : state) {
        const QList<Rule> rules = wait(open.db->rulesDao().queryGlobalRules());
        if (rules.size() != kRules)
            state.SkipWithError("wrong number of rules");
        benchmark::DoNotOptimize(rules.data());
    }
}
BENCHMARK(readThirtyThousandRulesInScopeOrder)->Unit(benchmark::kMillisecond)->Iterations(10);

// From the write of one edited rule to the moment the watched query of the rules view delivers the
// stored list with the edit in it (commit, change notice, re-read of all 30,000 rules, hand-over).
void editOneRuleWhileWatched(benchmark::State &state)
{
    OpenDatabase open;
    const QList<Rule> initial = makeRules();
    open.insert(initial);

    QEventLoop loop;
    QString awaited;
    bool seen = false;
    auto watcher = open.db->rulesDao().watchGlobalRules([&](const QList<Rule> &list) {
        if (list.size() == kRules && (awaited.isEmpty() || list[kRules / 2].content == awaited)) {
            seen = true;
            loop.quit();
        }
    });
    if (!seen)
        loop.exec();

    int round = 0;
    for (auto _ : state) {
        Rule edited = initial[kRules / 2];
        awaited = QStringLiteral("edited-%1.example.com").arg(++round);
        edited.content = awaited;
        seen = false;

        QElapsedTimer timer;
        timer.start();
        open.db->rulesDao().put(edited);
        if (!seen)
            loop.exec();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(editOneRuleWhileWatched)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
