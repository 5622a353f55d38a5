/*
 * Checks how GlobalState runs a task and reports its failure. The fixture gives the presenter
 * recording callbacks, so toasts, dialogs and the start and end callbacks land in one list,
 * m_events, whose order the tests compare. A silent run toasts the error, while a loud one opens a
 * dialog and waits until m_dialogClosed is completed; the end callback comes after either.
 * loadingRun adds a loading flag in the store, timed by the fake clock.
 */
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/store/store.h"
#include "providers/app_state.h"
#include "state.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A window that records the toasts and dialogs; dialogs stay open until the test closes them.
class SafeRunTest : public ::testing::Test
{
  protected:
    // The clock override is declared right after the clock it refers to, so it is set up once the
    // clock exists and is gone before the clock is.
    SafeRunTest() : m_useClock(m_clock)
    {
        m_state.setContainer(&m_store);
        Presenter &presenter = m_state.presenter();
        presenter.hasNavigator = [this] { return m_hasNavigator; };
        presenter.notify = [this](const QString &text) { m_events.append(QStringLiteral("toast:") + text); };
        // The completer is copied into the coroutine's own frame and awaited there. Completing the
        // member later still wakes the copy, and a member completed beforehand lets the dialog
        // close as soon as it opens.
        presenter.message = [this](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
            m_events.append(QStringLiteral("dialog:") + title + u'|' + message);
            auto closed = m_dialogClosed;
            co_return co_await closed;
        };
        commonPrint().setOutput([this](const QString &line) { m_logLines.append(line); });
    }
    // The printer is shared by the whole process and its output callback captures this fixture, so
    // it must be taken away before the members go.
    ~SafeRunTest() override { commonPrint().setOutput({}); }

    SafeRunOptions recordingOptions(bool silence)
    {
        SafeRunOptions options;
        options.silence = silence;
        options.onStart = [this] { m_events.append(QStringLiteral("start")); };
        options.onEnd = [this] { m_events.append(QStringLiteral("end")); };
        return options;
    }

    bool loading() { return m_store.read(loadingProvider(LoadingTag::proxies)); }

    FakeClock m_clock;
    ClockOverride m_useClock;
    store::Store m_store;
    GlobalState m_state;
    bool m_hasNavigator = true;
    QStringList m_events;
    QStringList m_logLines;
    Completer<std::optional<bool>> m_dialogClosed;
};

// The co_return makes this a coroutine, so the exception is stored in the returned task and
// surfaces where that task is awaited.
QCoro::Task<> failWith(const char *text)
{
    throw std::runtime_error(text);
    co_return;
}

TEST_F(SafeRunTest, SilentFailureIsLoggedAndToastedThenOnEndRuns)
{
    auto running = m_state.safeRun([] { return failWith("boom"); }, recordingOptions(true));
    EXPECT_FALSE(QCoro::waitFor(std::move(running)));
    EXPECT_EQ(m_events, (QStringList{"start", "toast:boom", "end"}));
    ASSERT_EQ(m_logLines.size(), 1);
    // This run was given no title. Its line has null before the arrow, then the error text and the
    // type of the exception.
    EXPECT_TRUE(m_logLines[0].contains(QStringLiteral("null ===> boom, std::runtime_error")))
        << m_logLines[0].toStdString();

    m_events.clear();
    SafeRunOptions titled = recordingOptions(true);
    titled.title = QStringLiteral("apply");
    // A success runs both callbacks without a toast, and the log still holds just the one line
    // from the failure above.
    auto ok = m_state.safeRun([]() -> QCoro::Task<> { co_return; }, titled);
    EXPECT_TRUE(QCoro::waitFor(std::move(ok)));
    EXPECT_EQ(m_events, (QStringList{"start", "end"}));
    EXPECT_EQ(m_logLines.size(), 1);
}

TEST_F(SafeRunTest, LoudFailureWaitsForTheTipDialogBeforeOnEnd)
{
    bool done = false;
    // Named: the coroutine reads its captures from this object while it waits.
    auto caller = [&]() -> QCoro::Task<> {
        auto result = m_state.safeRunValue<int>(
            []() -> QCoro::Task<int> {
                throw std::runtime_error("refused");
                co_return 1;
            },
            recordingOptions(false));
        // A run that should give a value answers nullopt on failure; the exception itself does not
        // reach the caller.
        EXPECT_EQ(co_await std::move(result), std::nullopt);
        done = true;
    };
    // A QCoro task starts running at the call, so by the time caller() returns it has got as far
    // as the open dialog and no event loop is needed.
    auto running = caller();
    EXPECT_EQ(m_events, (QStringList{"start", "dialog:tip|refused"}));
    EXPECT_FALSE(done);

    // Completing the dialog resumes the waiting chain within this call, which is why done can be
    // checked on the next line.
    m_dialogClosed.complete(true);
    EXPECT_TRUE(done);
    EXPECT_EQ(m_events, (QStringList{"start", "dialog:tip|refused", "end"}));
}

TEST_F(SafeRunTest, AFailingOnStartCountsAsAFailureOfTheTask)
{
    bool taskRan = false;
    SafeRunOptions options = recordingOptions(true);
    // This replaces the recording callback, so no start entry appears. The throw comes before the
    // task is begun, yet the error is toasted and onEnd still runs.
    options.onStart = [] { throw std::runtime_error("not ready"); };
    auto running = m_state.safeRun(
        [&]() -> QCoro::Task<> {
            taskRan = true;
            co_return;
        },
        options);
    EXPECT_FALSE(QCoro::waitFor(std::move(running)));
    EXPECT_FALSE(taskRan);
    EXPECT_EQ(m_events, (QStringList{"toast:not ready", "end"}));
}

TEST_F(SafeRunTest, LoadingFlagIsOnWhileTheTaskRunsAndErrorsShowAsADialog)
{
    Completer<> release;
    auto running = m_state.loadingRun(
        [&]() -> QCoro::Task<> {
            auto wait = release;
            co_await wait;
            throw std::runtime_error("groups unavailable");
        },
        LoadingTag::proxies);
    EXPECT_TRUE(loading());

    release.complete();
    // The dialog is open: the task has ended but loadingRun has not.
    EXPECT_EQ(m_events, (QStringList{"dialog:tip|groups unavailable"}));
    EXPECT_TRUE(loading());
    m_dialogClosed.complete(false);
    EXPECT_FALSE(QCoro::waitFor(std::move(running)));
    // The busy indicator stays at least a second so it does not flicker.
    EXPECT_TRUE(loading());
    // The fake clock has not moved since the run began, so however long the test really took, the
    // minimum second passes only here.
    m_clock.advance(1000ms);
    EXPECT_FALSE(loading());
}

TEST_F(SafeRunTest, LoadingRunWithoutTagStillReportsAsADialog)
{
    // Completed in advance, so the dialog is answered as it opens and the wait below cannot hang.
    m_dialogClosed.complete(true);
    auto running = m_state.loadingRun([] { return failWith("x"); }, std::nullopt);
    EXPECT_FALSE(QCoro::waitFor(std::move(running)));
    EXPECT_EQ(m_events, (QStringList{"dialog:tip|x"}));
    EXPECT_FALSE(m_store.contains(loadingProvider(LoadingTag::proxies)));
}

TEST_F(SafeRunTest, NotifierDropsEmptyTextsAndTextsBeforeTheWindow)
{
    // The empty text is dropped although a window is there. Without one, showMessage answers
    // nullopt at once instead of waiting for a dialog that nobody could close.
    m_state.showNotifier(QString());
    m_hasNavigator = false;
    m_state.showNotifier(QStringLiteral("early"));
    auto asked = m_state.showMessage(QStringLiteral("early"));
    EXPECT_EQ(QCoro::waitFor(std::move(asked)), std::nullopt);
    EXPECT_TRUE(m_events.isEmpty());

    m_hasNavigator = true;
    m_state.showNotifier(QStringLiteral("saved"));
    EXPECT_EQ(m_events, (QStringList{"toast:saved"}));
}

TEST_F(SafeRunTest, AFailureWhileShowingTheErrorPassesOnAfterOnEnd)
{
    m_state.presenter().message = [](QString, QString) -> QCoro::Task<std::optional<bool>> {
        throw std::logic_error("dialog broke");
        co_return std::nullopt;
    };
    // The exception is carried out of the coroutine as a pointer, so its type can be checked after
    // the wait has ended.
    std::exception_ptr escaped;
    auto running = [&]() -> QCoro::Task<> {
        try {
            auto run = m_state.safeRun([] { return failWith("x"); }, recordingOptions(false));
            co_await std::move(run);
        } catch (...) {
            escaped = std::current_exception();
        }
    };
    QCoro::waitFor(running());
    ASSERT_TRUE(escaped);
    EXPECT_THROW(std::rethrow_exception(escaped), std::logic_error);
    // The replaced message callback records nothing, so there is no dialog entry. The end entry
    // shows that onEnd ran although showing the error threw.
    EXPECT_EQ(m_events, (QStringList{"start", "end"}));
}

} // namespace
