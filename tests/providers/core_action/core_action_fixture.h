/*
 * Provides the setting in which the core actions run without a real core, sudo or waiting time.
 * Set-up writes small shell scripts and data files into a temporary directory, points the
 * process-wide services at them and connects a fake peer that answers requests from a map. Tests
 * change that map, the password answer or the sudo script, then start an action and let drive play
 * the outside world until it ends. Toasts, status changes and prompt titles are collected for
 * checking. Tear-down puts the process-wide settings back, since they outlive the fixture.
 */
#pragma once

#include "common/app_path.h"
#include "common/clock.h"
#include "common/store/store.h"
#include "common/system.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/fake_core_peer.h"
#include "core/test_await.h"
#include "providers/core_action.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core_action_test {

using namespace core_test;
using namespace std::chrono_literals;

// Creates missing parent directories and replaces an existing file. The assertion leaves only this
// helper: the failure is recorded, but the calling test goes on.
inline void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A file that cannot be opened reads as empty, so tests that need to know whether a file exists
// ask for that separately.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The core actions against a fake core link: the core "process" is a script that only waits, the IPC
// peer is played by the test (replies from `answers`, method -> reply data), time is a fake clock, and
// the global state shows its toasts into `toasts`.
class CoreActionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const QString &name : CoreController::geodataFiles())
            writeFile(path(QStringLiteral("assets/") + name), "geodata");
        CoreController::setGeodataAssetDirectory(path(QStringLiteral("assets")));
        QDir().mkpath(paths.homeDirPath());
        writeFile(corePath(), "#!/bin/sh\nexec sleep 30\n", true);
        // The map is searched again at each request, so a test may change an answer between two
        // actions. A method without an entry gets no reply data.
        peer->responder = [this](const Json &request) -> std::optional<Json> {
            const auto it = answers.find(request["method"].get<std::string>());
            if (it == answers.end())
                return std::nullopt;
            return it->second;
        };
        peer->connectCore();
        CoreIpcAuth::rotateSessionAuth();

        global.setContainer(&store);
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.push_back(text); };
        // Keeps every status in order, so a test can check the whole path and not just the final
        // state.
        statuses = store.listen(coreStatusProvider, [this](const CoreStatus *, CoreStatus next) {
            seenStatuses.push_back(next);
        });
        // The callback does nothing; the subscription is there so that the provider has a listener
        // for the whole test.
        keepRealTun = store.listen(realTunEnableProvider, [](const bool *, bool) {});

        // From here on a process-wide object is changed, which TearDown has to undo for the tests
        // that follow.
        system.setCorePath(corePath());
        system.setSudoPath(path(QStringLiteral("bin/sudo")));
        system.setAskPassword([this](QString title) -> QCoro::Task<std::optional<QString>> {
            titles.push_back(title);
            // Copies the completer before waiting, as a test may put a new one into the member.
            // The copy shares its state with the original, so answerPassword also resolves a
            // prompt that is already open.
            const Completer<std::optional<QString>> answer = passwordAnswer;
            co_return co_await answer;
        });
    }

    void TearDown() override
    {
        system.setCorePath(std::nullopt);
        system.setSudoPath(System::defaultSudoPath());
        system.setAskPassword({});
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
        CoreIpcAuth::clearSessionAuth();
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString corePath() const { return path(QStringLiteral("bin/tarvoCore")); }

    // A stand-in for sudo that records its arguments and standard input and exits with `exitCode`.
    void installSudo(int exitCode)
    {
        // Each argument goes on a line of its own, then standard input is copied to a second file.
        // Tests also use the existence of sudo.args as the sign that sudo was run at all. Until
        // this function is called, the configured sudo path has no file.
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                  path(QStringLiteral("sudo.args")).toUtf8() + "'\ncat > '" +
                                  path(QStringLiteral("sudo.stdin")).toUtf8() + "'\nexit " +
                                  QByteArray::number(exitCode) + "\n";
        writeFile(path(QStringLiteral("bin/sudo")), script, true);
    }
    // May be called before the prompt opens or while it waits. One completer takes one answer, so
    // a test that prompts again first assigns a fresh one.
    void answerPassword(std::optional<QString> password) { passwordAnswer.complete(std::move(password)); }

    // Runs the task to its end while playing the world around it: a freshly launched core connects, a
    // stopping core is let go, and time moves on.
    template <typename T> T drive(QCoro::Task<T> task)
    {
        // Turns an exception of the task into a value, so the loop below can poll for the end
        // without throwing.
        auto wrapped = core_test::detail::capture(std::move(task));
        // At most 600 rounds of 100 ms, so an action gets one minute of fake time before it counts
        // as stuck.
        for (int step = 0; step < 600 && !wrapped.isReady(); ++step) {
            // The condition never holds, so this just lets pending events run for a short while.
            spinUntil([] { return false; }, 3);
            // Connects only once a core process exists and the link is still open to be completed,
            // which is the moment a real core would call in.
            if (!service.isCompleted() && service.corePid() != 0)
                peer->connectCore();
            clock.advance(100ms);
        }
        EXPECT_TRUE(wrapped.isReady()) << "the task did not finish";
        // The exception is thrown again here, so tests can wrap drive in EXPECT_THROW.
        auto [value, error] = await(std::move(wrapped));
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
    void drive(QCoro::Task<> task)
    {
        // Gives a task without a result a dummy one, so that the template above can run it. The
        // task is passed as a parameter and not captured, because parameters live in the
        // coroutine's own frame.
        drive([](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)));
    }

    CoreAction &action() { return store.notifier(coreActionProvider); }

    // Declared first because the paths, the overrides and the service below are built from it; it
    // is also removed last, after its users are gone.
    QTemporaryDir dir;
    AppPath paths{AppPath::Directories{QDir(dir.path()).filePath(QStringLiteral("home")),
                                       QDir(dir.path()).filePath(QStringLiteral("temp")),
                                       QDir(dir.path()).filePath(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
    FakeClock clock;
    ClockOverride useClock{clock};
    LogCapture logs;
    // By default the core reports that it is not initialised and then accepts initialisation.
    std::map<std::string, Json> answers{{"getIsInit", false}, {"initClash", true}};
    std::shared_ptr<FakeCorePeer> peer = std::make_shared<FakeCorePeer>();
    CoreEventManager events;
    CoreService service{CoreServiceOptions{QStringLiteral("/tmp/unused.sock"),
                                           QDir(dir.path()).filePath(QStringLiteral("bin/tarvoCore")), peer,
                                           &events}};
    CoreServiceOverride useService{service};
    System &system = systemService();
    Completer<std::optional<QString>> passwordAnswer;
    std::vector<QString> titles;

    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::vector<QString> toasts;
    std::vector<CoreStatus> seenStatuses;
    // The subscriptions come after the store and the list they write to, so they end before either
    // is destroyed.
    store::Subscription statuses;
    store::Subscription keepRealTun;
};

} // namespace core_action_test
