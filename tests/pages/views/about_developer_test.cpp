/*
 * Drives the About page, its side sheet, the update dialog and the developer page as real widgets,
 * over a store and a clock that the test moves by hand. Gestures go to the detector directly or
 * through input events, and the outcome is read from the store, the toasts or the route.
 * Confirmations are decided beforehand through `answer`, and the questions shown are collected in
 * `asked`. The crash and options-dialog hooks capture locals, so their tests clear them at the
 * end.
 */
#include "views_fixture.h"

#include "common/app_path.h"
#include "common/preferences.h"
#include "database/database.h"
#include "pages/views/about_view.h"
#include "pages/views/developer_view.h"
#include "pages/views/tool_pages.h"
#include "pages/views/update_dialog.h"
#include "providers/store_action.h"
#include "widgets/dialog_text_button.h"
#include "widgets/list_item.h"
#include "widgets/modal_route.h"
#include "widgets/side_sheet.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

class UnlockTest : public ViewsTest
{
  protected:
    int unlocked = 0;
    // The detector owns the badge it wraps.
    DeveloperModeDetector detector{new QLabel(QStringLiteral("V1.0.0")), [this] { ++unlocked; }};

    // Taps `count` times, `gap` apart.
    void taps(int count, std::chrono::milliseconds gap)
    {
        // No gap comes before the first tap or after the last, so a run spans (count - 1) * gap: 5
        // taps at 100 ms take 400 ms. The timing table relies on this to place the last tap.
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                clock.advance(gap);
            detector.handleTap();
        }
    }
};

TEST_F(UnlockTest, TheGestureTimingTable)
{
    using D = DeveloperModeDetector;
    const auto quick = D::tapInterval - 10ms;
    struct Case
    {
        const char *what;
        bool longPress;
        std::chrono::milliseconds waitBeforeTaps;
        // Taps in the quick run. A non-zero pauseBeforeLast adds one more tap after it, which is
        // why the pause row asks for requiredTaps - 1 here and still reaches the required number.
        int taps;
        std::chrono::milliseconds gap;
        std::chrono::milliseconds pauseBeforeLast;
        int unlocked;
    };
    // The two arming rows solve for the wait: the last tap lands waitBeforeTaps + (requiredTaps -
    // 1) * quick after the long press, which comes to armingTime + 10 ms in one row and armingTime
    // - 20 ms in the other.
    const QList<Case> cases{
        {"taps without a long press", false, 0ms, D::requiredTaps, quick, 0ms, 0},
        {"quick taps after a long press", true, 0ms, D::requiredTaps, quick, 0ms, 1},
        {"the last tap after the arming time", true, D::armingTime - (D::requiredTaps - 1) * quick + 10ms,
         D::requiredTaps, quick, 0ms, 0},
        {"the last tap just inside the arming time", true, D::armingTime - (D::requiredTaps - 1) * quick - 20ms,
         D::requiredTaps, quick, 0ms, 1},
        {"a pause longer than the tap interval", true, 0ms, D::requiredTaps - 1, quick, D::tapInterval + 10ms, 0},
        {"one tap fewer than required", true, 0ms, D::requiredTaps - 1, quick, 0ms, 0},
    };
    for (const Case &c : cases) {
        unlocked = 0;
        // The rows share one detector, so this outwaits both limits first; otherwise an unfinished
        // row, such as the one with a tap too few, could hand its armed state and count to the
        // next.
        clock.advance(D::armingTime + D::tapInterval);
        if (c.longPress)
            detector.handleLongPress();
        clock.advance(c.waitBeforeTaps);
        taps(c.taps, c.gap);
        if (c.pauseBeforeLast > 0ms) {
            clock.advance(c.pauseBeforeLast);
            detector.handleTap();
        }
        EXPECT_EQ(unlocked, c.unlocked) << c.what;
    }

    // Success disarms; a new long press starts the count again.
    unlocked = 0;
    detector.handleLongPress();
    taps(D::requiredTaps, quick);
    EXPECT_FALSE(detector.isArmed());
    taps(D::requiredTaps, quick);
    EXPECT_EQ(unlocked, 1);
    detector.handleLongPress();
    taps(2, quick);
    detector.handleLongPress();
    // The count is what proves the restart: with the 2 taps carried over, the run below would just
    // unlock two taps sooner, and the total would still be 2.
    EXPECT_EQ(detector.tapCount(), 0);
    taps(D::requiredTaps, quick);
    EXPECT_EQ(unlocked, 2);
}

TEST(AboutGrid, LinesStartAtTheEdgesAndStopBeforeTheFarSide)
{
    // With a step of 20, the rows for a height of 200 end at 180 because 200 is the far edge
    // itself, while the columns for a width of 50 end at 40, the last multiple inside. Comparing
    // whole lists fixes the ascending order as well.
    const QList<QLineF> lines = aboutGridLines(QSizeF(50, 200));
    QList<qreal> rows;
    QList<qreal> columns;
    for (const QLineF &line : lines)
        (line.y1() == line.y2() ? rows : columns) << (line.y1() == line.y2() ? line.y1() : line.x1());
    EXPECT_EQ(rows, (QList<qreal>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180}));
    EXPECT_EQ(columns, (QList<qreal>{0, 20, 40}));
}

TEST_F(ViewsTest, AboutGestureOnTheBadgeTurnsDeveloperModeOn)
{
    AboutView view(store);
    layOut(view);
    EXPECT_TRUE(view.versionLabel()->text().startsWith(QStringLiteral("V")));
    QWidget *badge = view.detector()->findChild<QLabel *>(QStringLiteral("aboutVersion"))->parentWidget();
    input::press(badge);
    // Holding 50 ms past the timeout lets the long press fire before the release. Checking isArmed
    // next separates a failed press from failed taps.
    advance(DeveloperModeDetector::longPressTimeout + 50ms);
    input::release(badge);
    ASSERT_TRUE(view.detector()->isArmed());
    for (int i = 0; i < DeveloperModeDetector::requiredTaps; ++i) {
        input::click(badge);
        advance(100ms);
    }
    EXPECT_TRUE(app().developerMode);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Developer mode is enabled.")});
}

TEST_F(ViewsTest, TheAboutSheetTakesItsWholeWidthInEveryLanguage)
{
    // A short description (Chinese) must not narrow the sheet, nor a long one widen it.
    for (const AppLocale &locale : {AppLocale{QStringLiteral("en"), {}, {}},
                                    AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")}}) {
        SCOPED_TRACE(locale.languageCode.toStdString());
        // Loaded before the view is built so that its texts are in this language. The locale is
        // shared state, hence the return to English after the loop.
        AppLocalizations::load(locale);
        QWidget window;
        window.resize(1100, 720);
        window.show();
        auto *view = new AboutView(store);
        auto showing = showModalSideSheet(&window, view, ToolPages::aboutSheetWidth, true);
        Q_UNUSED(showing);
        advance(SideSheet::enterDuration + 50ms);
        auto *route = qobject_cast<ModalSideSheetRoute *>(ModalRoute::of(view));
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->sheet()->width(), ToolPages::aboutSheetWidth);
        route->pop();
        advance(SideSheet::exitDuration + 50ms);
    }
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
}

TEST_F(ViewsTest, ForcedUpdateDialogHasNoWayOut)
{
    QWidget window;
    layOut(window);
    bool result = false;
    bool done = false;
    // The coroutine still uses the lambda's captures after it has suspended, so the lambda has to
    // be a named local that outlives the dialog, not a temporary.
    const auto ask = [&](bool forced) -> QCoro::Task<> {
        result = co_await showUpdateDialog(&window, QStringLiteral("v99.0.0"), QStringLiteral("notes"), forced);
        done = true;
    };
    ask(true);
    advance(300ms);
    auto *dialog = window.findChild<UpdateDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->cancelButton());
    EXPECT_FALSE(ModalRoute::of(dialog)->isDismissible());
    ModalRoute::of(dialog)->maybeDismiss();
    advance(300ms);
    EXPECT_FALSE(done);
    dialog->downloadButton()->click();
    advance(300ms);
    EXPECT_TRUE(done && result);

    // Only `done` is reset: `result` still holds true from the forced run, so the false expected
    // at the end must have been written by the dismissal.
    done = false;
    ask(false);
    advance(300ms);
    dialog = window.findChild<UpdateDialog *>();
    ASSERT_TRUE(dialog && dialog->cancelButton());
    ModalRoute::of(dialog)->maybeDismiss();
    advance(300ms);
    EXPECT_TRUE(done);
    EXPECT_FALSE(result);
}

class DeveloperViewTest : public ViewsTest
{
  protected:
    DeveloperViewTest()
    {
        store.notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
    }
};

TEST_F(DeveloperViewTest, LogsTestTwiceKeepsOnlyTheSecondRun)
{
    DeveloperView view(store);
    layOut(view);
    view.logsTestRow()->tap();
    view.logsTestRow()->tap();
    const FixedList<Log> &logs = store.read(logsProvider);
    ASSERT_EQ(logs.size(), 1000u);
    EXPECT_TRUE(logs[0].payload.startsWith(QStringLiteral("[0]")));
    EXPECT_TRUE(logs[999].payload.startsWith(QStringLiteral("[999]")));
    for (const Log &log : logs) {
        EXPECT_EQ(log.logLevel, LogLevel::info);
        // Length of the text after the bracketed index: "[999]" followed by 200 characters has
        // size 205 and the bracket at 4, giving 205 - 4 - 1 = 200, the upper bound.
        const int length = int(log.payload.size() - log.payload.indexOf(u']') - 1);
        ASSERT_GE(length, 20);
        ASSERT_LE(length, 200);
    }
}

TEST_F(DeveloperViewTest, SwitchesLogLevelAndMessages)
{
    DeveloperView view(store);
    layOut(view);
    view.logcatRow()->tap();
    EXPECT_TRUE(app().openLogs);

    // Empty at first, which the row receives as a cancelled dialog, so the level stays at error.
    // The presenter captures it by reference, so setting it to 4 later picks the fifth option,
    // silent, without replacing the presenter.
    std::optional<int> choice;
    listItemPresenter().showOptionsDialog = [&choice](QWidget *, OptionsDialogRequest request) -> QCoro::Task<std::optional<int>> {
        EXPECT_EQ(request.options, (QStringList{"debug", "info", "warning", "error", "silent"}));
        co_return choice;
    };
    view.logLevelRow()->tap();
    advance(50ms);
    EXPECT_EQ(store.read(patchClashConfigProvider).logLevel, LogLevel::error);
    choice = 4;
    view.logLevelRow()->tap();
    advance(50ms);
    EXPECT_EQ(store.read(patchClashConfigProvider).logLevel, LogLevel::silent);
    EXPECT_EQ(view.logLevelRow()->options().subtitle, QStringLiteral("silent"));
    listItemPresenter().showOptionsDialog = {};

    view.messageTestRow()->tap();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("This is a message.")});

    view.developerModeRow()->tap();
    EXPECT_FALSE(app().developerMode);
}

TEST_F(DeveloperViewTest, CrashTestOnlyInAPreReleaseRunAndOnlyWhenConfirmed)
{
    int crashes = 0;
    // Replaces the real crash with a counter, so a confirmed run can be checked without bringing
    // anything down.
    DeveloperView::crashOverride() = [&crashes]() -> QCoro::Task<> {
        ++crashes;
        co_return;
    };
    {
        DeveloperView view(store);
        ASSERT_TRUE(view.crashTestRow());
        answer = false;
        run(view.crashTest());
        EXPECT_EQ(crashes, 0);
        answer = true;
        run(view.crashTest());
        EXPECT_EQ(crashes, 1);
        EXPECT_EQ(asked.last(), QStringLiteral("Are you sure you want to force crash the core?"));
    }
    global.isPre = false;
    DeveloperView view(store);
    EXPECT_FALSE(view.crashTestRow());
    DeveloperView::crashOverride() = {};
}

TEST_F(DeveloperViewTest, ClearDataRemovesTheDatabaseFilesButNotWhatALinkPointsAt)
{
    const QString home = appPath().homeDirPath();
    QDir().mkpath(appPath().profilesPath());
    const QString database = appPath().databasePath();
    // SQLite in write-ahead mode keeps -wal and -shm files beside the database. Removing the main
    // file alone would leave data behind, so all three are created here and checked below.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile file(database + suffix);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("keep.yaml"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    ASSERT_TRUE(QFile::link(target, QDir(appPath().profilesPath()).filePath(QStringLiteral("999.yaml"))));

    auto db = std::make_unique<Database>([database] { return database; });
    auto prefs = std::make_unique<Preferences>(home);
    int exits = 0;
    // Clearing gets the test's own database and preferences, while save does nothing and exit just
    // counts, so the action runs to its end and the test process goes on.
    store.notifier(storeActionProvider)
        .setServices(StoreAction::Services{
            .database = [&db]() -> Database & { return *db; },
            .preferences = [&prefs]() -> Preferences & { return *prefs; },
            .save = [](Config) -> QCoro::Task<bool> { co_return true; },
            .exit = [&exits]() -> QCoro::Task<> {
                ++exits;
                co_return;
            },
        });
    DeveloperView view(store);

    answer = false;
    run(view.clearData());
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(QFile::exists(database));

    answer = true;
    run(view.clearData());
    EXPECT_EQ(asked.last(), QStringLiteral("Are you sure you want to clear all data?"));
    EXPECT_EQ(exits, 1);
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        EXPECT_FALSE(QFileInfo::exists(database + suffix)) << suffix.toStdString();
    // isSymLink looks at the entry itself, whereas an exists check would follow the link and
    // report on the target. The two checks together show the link gone and the file kept.
    EXPECT_FALSE(QFileInfo(QDir(appPath().profilesPath()).filePath(QStringLiteral("999.yaml"))).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

} // namespace
