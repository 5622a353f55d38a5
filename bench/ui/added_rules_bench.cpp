// The added-rules view over 30,000 stored global rules. Three figures, offscreen:
//   - show: from making the view (which reads the rules from the database) to its first painted frame
//     with the rows in it; target under 300 ms;
//   - scroll frame: one scroll step of the list and its repaint; target no frame over 16 ms (see the
//     max_frame_ms counter);
//   - move seen: from a dropped row (the store's order operation) to a second watcher of the global rules
//     holding the list with the rule in its new place (the list a read of the database gives once the
//     write is committed); target under 50 ms.

#include "common/order_key.h"
#include "database/batch.h"
#include "database/database.h"
#include "database/rules_dao.h"
#include "database/rules_store.h"
#include "pages/views/added_rules_view.h"
#include "ui/main/first_frame.h"
#include "ui/main/scroll_frames.h"
#include "widgets/list_input_page.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRules = 30000;
// A side sheet 400 wide on a 720-high window.
constexpr int kViewWidth = 400;
constexpr int kViewHeight = 720;

bool spinUntil(const std::function<bool()> &done, int boundMs = 30000)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

// One database with the rules stored once for the whole run.
struct Fixture
{
    Fixture()
        : database([path = dir.path() + QStringLiteral("/database.sqlite")] { return path; },
                   Database::SanitizedFlag{
                       .read = []() -> QCoro::Task<std::optional<bool>> { co_return true; },
                       .set = []() -> QCoro::Task<bool> { co_return true; },
                   })
    {
        const QList<QString> keys = Indexing::generateNKeysBetween(kRules);
        static const RuleAction actions[] = {RuleAction::DOMAIN_SUFFIX, RuleAction::IP_CIDR,
                                             RuleAction::GEOIP, RuleAction::PROCESS_NAME};
        static const char *const targets[] = {"DIRECT", "REJECT", "Proxy", "MATCH"};
        Batch batch;
        batch.add(RulesDao::watchedTables(), [keys](DbContext &context) {
            for (int i = 0; i < kRules; ++i) {
                Rule rule;
                rule.id = 1000 + i;
                rule.ruleAction = actions[i % 4];
                rule.content = QStringLiteral("host-%1.example.com").arg(i);
                rule.ruleTarget = QString::fromLatin1(targets[(i / 4) % 4]);
                rule.order = keys[i];
                RulesDao::putNow(context, rule);
            }
        });
        auto committing = database.commit(std::move(batch));
        spinUntil([&] { return committing.isFinished(); }, 120000);
    }

    QTemporaryDir dir;
    Database database;
};

// Dropped while the application still exists: the database's worker thread cannot be stopped once the
// application is gone, and a static destroyed at exit would wait for it forever.
Fixture &fixture()
{
    static Fixture *shared = nullptr;
    if (!shared) {
        shared = new Fixture;
        qAddPostRoutine([] {
            delete shared;
            shared = nullptr;
        });
    }
    return *shared;
}

// Each iteration moves a rule with `move` and times until `watcher` holds it in its new place (max_ms, the
// slowest); `rules` is the mover's list.
template <class Rules, class Move>
void measureMoves(benchmark::State &state, Rules rules, Move move, GlobalRules &watcher)
{
    int round = 0;
    int from = 0;
    int to = 0;
    qint64 moved = 0;
    // Alternately the top row to the middle and back, so the keys stay short.
    const auto nextMove = [&] {
        from = round % 2 == 0 ? 0 : kRules / 2;
        to = round % 2 == 0 ? kRules / 2 : 0;
        ++round;
        moved = rules().at(from).id;
    };
    nextMove();
    uibench::measureFrames(
        state, "max_ms",
        [&] {
            move(from, to);
            if (!spinUntil(
                    [&] { return watcher.value().size() == kRules && watcher.value().at(to).id == moved; })) {
                state.SkipWithError("the move was never delivered");
                return false;
            }
            return true;
        },
        [&] {
            // Both watchers settle before the next move.
            spinUntil([&] { return rules() == watcher.value(); });
            nextMove();
        });
}

void BM_ShowAddedRules(benchmark::State &state)
{
    Database &database = fixture().database;
    uibench::measureFirstFrame(state, [&]() -> std::unique_ptr<AddedRulesView> {
        auto view = std::make_unique<AddedRulesView>(SheetType::sideSheet, database, ruleSelection());
        view->resize(kViewWidth, kViewHeight);
        view->show();
        if (!spinUntil([&] { return view->rules().size() == kRules; })) {
            state.SkipWithError("the rules never arrived");
            return nullptr;
        }
        return view;
    });
}
BENCHMARK(BM_ShowAddedRules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScrollFrame(benchmark::State &state)
{
    AddedRulesView view(SheetType::sideSheet, fixture().database, ruleSelection());
    view.resize(kViewWidth, kViewHeight);
    view.show();
    if (!spinUntil([&] { return view.rules().size() == kRules; })) {
        state.SkipWithError("the rules never arrived");
        return;
    }
    QApplication::processEvents();
    ReorderableListView *list = view.listView();
    uibench::measureScrollFrames(state, *list);
}
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

void BM_MoveSeenByWatcher(benchmark::State &state)
{
    Database &database = fixture().database;
    AddedRulesView view(SheetType::sideSheet, database, ruleSelection());
    GlobalRules watcher(database);
    if (!spinUntil([&] { return view.rules().size() == kRules && watcher.value().size() == kRules; })) {
        state.SkipWithError("the rules never arrived");
        return;
    }
    measureMoves(
        state, [&]() -> decltype(auto) { return view.rules(); },
        [&](int from, int to) { Q_EMIT view.listView()->moveRequested(from, to); }, watcher);
}
BENCHMARK(BM_MoveSeenByWatcher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The same move made on the store alone, without the view: what the store and its watched query take.
void BM_MoveSeenByWatcherStoreOnly(benchmark::State &state)
{
    Database &database = fixture().database;
    GlobalRules mover(database);
    GlobalRules watcher(database);
    if (!spinUntil([&] { return mover.value().size() == kRules && watcher.value().size() == kRules; })) {
        state.SkipWithError("the rules never arrived");
        return;
    }
    measureMoves(
        state, [&]() -> decltype(auto) { return mover.value(); },
        [&](int from, int to) { mover.order(from, to); }, watcher);
}
BENCHMARK(BM_MoveSeenByWatcherStoreOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
