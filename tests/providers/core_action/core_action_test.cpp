/*
 * Tests how the core is connected, initialised and restarted, and how it gets the root rights that
 * TUN needs. Each fixture test starts an action, steps the fake clock or lets drive do so, then
 * compares the recorded statuses, requests, toasts and prompts with what the action promises. Two
 * themes return throughout: calls made at the same time share one restart or one prompt, and a
 * failure reaches each of those callers but does not block the next attempt. The system helpers
 * for quoting and for checking file rights are tested at the end, partly without the fixture.
 */
#include "core_action_fixture.h"
#include "providers/config.h"

#include <sys/stat.h>
#include <unistd.h>

// The fake peer's sources live with the core link's tests; this program builds them as well.
#include "core/fake_core_peer.cpp"

namespace core_action_test {
namespace {

TEST_F(CoreActionTest, ConnectCoreShowsConnectingForAtLeast300Ms)
{
    // The status changes during the call itself, before the task is awaited, so the next line can
    // check it without running any events.
    auto connecting = action().connectCore();
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::connecting);
    ASSERT_TRUE(spinUntil([&] { return service.corePid() != 0; }));
    // The process exists, but the link may still be waiting for its peer; only then does the test
    // play the connecting core.
    if (!service.isCompleted())
        peer->connectCore();
    pump();
    // The core is connected by now, so the only thing still holding the task back is the 300 ms
    // minimum. At 299 ms it must not be done; one more millisecond releases it.
    clock.advance(299ms);
    pump();
    EXPECT_FALSE(connecting.isReady());
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::connecting);
    clock.advance(1ms);
    await(std::move(connecting));
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::connected);
    EXPECT_EQ(seenStatuses, (std::vector<CoreStatus>{CoreStatus::connecting, CoreStatus::connected}));
    EXPECT_TRUE(toasts.empty());
}

TEST_F(CoreActionTest, ConnectCoreThatCannotStartTheCoreEndsDisconnectedWithAToast)
{
    // Without the script there is nothing to launch, so the start fails at once.
    QFile::remove(corePath());
    auto connecting = action().connectCore();
    // The failure is known at once, but the outcome still waits for the 300 ms.
    pump();
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::connecting);
    clock.advance(300ms);
    await(std::move(connecting));
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(toasts, (std::vector<QString>{QStringLiteral("The core could not be started")}));
}

TEST_F(CoreActionTest, InitCoreInitialisesANewCoreWithTheVersion)
{
    store.notifier(versionProvider).setValue(7);
    drive(action().initCore());
    ASSERT_EQ(peer->requestCount("initClash"), 1);
    // The request carries its data as a JSON text inside the JSON message, so it has to be parsed
    // a second time.
    const Json data = Json::parse(peer->lastRequest("initClash")["data"].get<std::string>());
    EXPECT_EQ(data["version"], 7);
    EXPECT_EQ(data["home-dir"], paths.homeDirPath().toStdString());
    EXPECT_TRUE(logs.contains(QStringLiteral("init result: true")));
    // Refreshing the groups belongs to a core that is already initialised, as the next test shows.
    EXPECT_EQ(peer->requestCount("getProxies"), 0);

    // A refusal by the core is logged with its result and does not make the action throw.
    answers["initClash"] = false;
    drive(action().initCore());
    EXPECT_TRUE(logs.contains(QStringLiteral("init result: false")));
}

TEST_F(CoreActionTest, InitCoreOfAnInitialisedCoreOnlyRefreshesTheGroups)
{
    // The core now claims to be initialised, which switches initCore to its other branch.
    answers["getIsInit"] = true;
    answers["getProxies"] = Json{{"proxies", Json::object()}, {"all", Json::array()}};
    // The groups of a current profile: without one there are none to ask for.
    const store::Subscription keepProfile =
        store.listen(currentProfileIdProvider, [](const auto *, const auto &) {});
    store.notifier(currentProfileIdProvider).setValue(qint64(1));
    drive(action().initCore());
    EXPECT_EQ(peer->requestCount("initClash"), 0);
    // The current profile may lead to more than one request, so only the lower limit is checked.
    EXPECT_GE(peer->requestCount("getProxies"), 1);
    EXPECT_FALSE(logs.contains(QStringLiteral("init result")));
}

TEST_F(CoreActionTest, TryStartCoreWithTheLinkUpRestartsNothing)
{
    // Sets the status by hand while no process runs. If the action looked further than the status
    // and restarted, a core process would appear and the checks on the process id and the statuses
    // would fail.
    store.notifier(coreStatusProvider).setValue(CoreStatus::connected);
    seenStatuses.clear();
    EXPECT_FALSE(drive(action().tryStartCore()));
    EXPECT_TRUE(seenStatuses.empty());
    EXPECT_EQ(peer->stops, 0);
    EXPECT_EQ(service.corePid(), 0);
    // The flag is cleared by a start of the proxy, so finding it still set shows that none took
    // place.
    EXPECT_TRUE(global.needInitStatus);
}

// The flag, or a running proxy, decides between applying the profile and starting the proxy; the
// start is what clears the global state's first-start flag.
struct RestartCase
{
    const char *name;
    bool flag;
    bool running;
    bool starts;
};

// Joins the core action fixture with a test parameter, so every row gets its own store, peer and
// directory.
class RestartCoreTest : public CoreActionTest, public ::testing::WithParamInterface<RestartCase>
{
};

TEST_P(RestartCoreTest, RestartsThroughDisconnectedAndStartsTheProxyWhenAsked)
{
    const RestartCase &param = GetParam();
    // A run time in the store is what makes the proxy count as running.
    if (param.running)
        store.notifier(runTimeProvider).setValue(qint64(5));
    drive(action().connectCore());
    const qint64 firstCore = service.corePid();
    ASSERT_NE(firstCore, 0);
    // Forgets the statuses of the first connection, so that the list below holds the restart
    // alone.
    seenStatuses.clear();

    drive(action().restartCore(param.flag));
    EXPECT_EQ(seenStatuses, (std::vector<CoreStatus>{CoreStatus::disconnected, CoreStatus::connecting,
                                                     CoreStatus::connected}));
    EXPECT_NE(service.corePid(), 0);
    // A different process id proves that a new core was launched and the old one not just
    // connected again.
    EXPECT_NE(service.corePid(), firstCore);
    EXPECT_EQ(peer->requestCount("initClash"), 1);
    // The flag starts out true and a start clears it. In the row with neither the request nor a
    // running proxy it has to stay true.
    EXPECT_EQ(global.needInitStatus, !param.starts);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartCoreTest,
                         ::testing::Values(RestartCase{"StoppedWithoutFlagAppliesOnly", false, false, false},
                                           RestartCase{"FlagStarts", true, false, true},
                                           RestartCase{"RunningProxyIsStartedAgain", false, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CoreActionTest, ConcurrentRestartsShareOneAndKeepTheStartRequest)
{
    drive(action().connectCore());
    seenStatuses.clear();
    // Both calls are made before either is driven, so the second one finds the first restart under
    // way. They ask for different things: only the second wants the proxy started.
    auto first = action().restartCore(false);
    auto second = action().restartCore(true);
    drive(std::move(first));
    drive(std::move(second));
    // One pass through the three statuses, and below one initialisation, show that a single
    // restart served both callers.
    EXPECT_EQ(seenStatuses, (std::vector<CoreStatus>{CoreStatus::disconnected, CoreStatus::connecting,
                                                     CoreStatus::connected}));
    EXPECT_EQ(peer->requestCount("initClash"), 1);
    // The second caller's start was taken over by the shared restart.
    EXPECT_FALSE(global.needInitStatus);
}

TEST_F(CoreActionTest, ARestartThatFailsFailsEveryCallerAndTheNextOneRunsAfresh)
{
    // Removing the script makes the shared restart fail; both callers have to see the exception,
    // not just the one who began it.
    QFile::remove(corePath());
    auto first = action().restartCore();
    auto second = action().restartCore();
    EXPECT_ANY_THROW(drive(std::move(first)));
    EXPECT_ANY_THROW(drive(std::move(second)));
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::disconnected);

    // With the script back, a new call must begin a new restart. If the failed one were still
    // remembered, this call would get the old exception.
    writeFile(corePath(), "#!/bin/sh\nexec sleep 30\n", true);
    drive(action().restartCore());
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::connected);
}

// ---- TUN rights --------------------------------------------------------------------------------------

struct NoPromptCase
{
    const char *name;
    bool real;
    bool enable;
};

class RequestAdminNoPromptTest : public CoreActionTest, public ::testing::WithParamInterface<NoPromptCase>
{
};

// None of these rows is a switch from off to on, the one change that needs rights. The requested
// value is handed back as a success and stored.
TEST_P(RequestAdminNoPromptTest, OffOrUnchangedNeverPrompts)
{
    const NoPromptCase &param = GetParam();
    // Installs a sudo that would succeed, so a missing sudo.args below means that it was not run,
    // not that it could not be.
    installSudo(0);
    store.notifier(realTunEnableProvider).setValue(param.real);
    const Result<bool> result = drive(action().requestAdmin(param.enable));
    EXPECT_EQ(result, Result<bool>::success(param.enable));
    EXPECT_EQ(store.read(realTunEnableProvider), param.enable);
    EXPECT_TRUE(titles.empty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("sudo.args"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestAdminNoPromptTest,
                         ::testing::Values(NoPromptCase{"OffStaysOff", false, false},
                                           NoPromptCase{"OnStaysOn", true, true},
                                           NoPromptCase{"SwitchingOff", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CoreActionTest, RefusedOrFailedAuthorisationLeavesTunOff)
{
    // Three ways to be turned down follow: sudo exits with 1, the prompt gives no password, and
    // the password is empty. Each gives a success holding false, so the caller goes on without
    // TUN.
    installSudo(1);
    answerPassword(QStringLiteral("wrong"));
    EXPECT_EQ(drive(action().requestAdmin(true)), Result<bool>::success(false));
    EXPECT_FALSE(store.read(realTunEnableProvider));
    EXPECT_TRUE(logs.contains(QStringLiteral("sudo exit code 1")));
    // The exit code belongs in the log, the password does not.
    EXPECT_FALSE(logs.contains(QStringLiteral("wrong")));

    passwordAnswer = {};
    answerPassword(std::nullopt);
    // The first attempt did run sudo and left this file behind; it has to go before its absence
    // can mean anything in the next two checks.
    QFile::remove(path(QStringLiteral("sudo.args")));
    EXPECT_EQ(drive(action().requestAdmin(true)), Result<bool>::success(false));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("sudo.args"))));

    passwordAnswer = {};
    answerPassword(QString());
    EXPECT_EQ(drive(action().requestAdmin(true)), Result<bool>::success(false));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("sudo.args"))));
    EXPECT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0], QStringLiteral("Please enter the admin password"));
}

TEST_F(CoreActionTest, GrantedAuthorisationRestartsTheCoreAndStopsTheCaller)
{
    installSudo(0);
    drive(action().connectCore());
    const qint64 before = service.corePid();
    // A quote, a space and a non-ASCII letter show that the password arrives unchanged, byte for
    // byte.
    answerPassword(QStringLiteral("pa'ss wörd"));

    const Result<bool> result = drive(action().requestAdmin(true));
    // An error with an empty message tells the caller to stop without having anything to show: the
    // core was restarted, so the work in progress is out of date.
    EXPECT_EQ(result, Result<bool>::error(QString()));
    EXPECT_NE(service.corePid(), before);
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::connected);

    const QString quoted = System::shellSingleQuote(corePath());
    // One argument per line, as the script writes them. With -S sudo reads the password from
    // standard input, and sh -c gets both commands as one argument, with the path quoted in each.
    EXPECT_EQ(QString::fromUtf8(readFile(path(QStringLiteral("sudo.args")))),
              QStringLiteral("-S\nsh\n-c\nchown root:root ") + quoted + QStringLiteral(" && chmod u+s ") +
                  quoted + QStringLiteral("\n"));
    // The password goes through standard input with a line end and does not appear among the
    // arguments, which other processes could read.
    EXPECT_EQ(readFile(path(QStringLiteral("sudo.stdin"))), QStringLiteral("pa'ss wörd\n").toUtf8());
    EXPECT_FALSE(logs.all().contains(QStringLiteral("wörd")));
}

TEST_F(CoreActionTest, TwoSetUpsTogetherPromptOnce)
{
    installSudo(1);
    auto first = action().requestAdmin(true);
    auto second = action().requestAdmin(true);
    // Lets both requests get as far as they can; the second must join the open prompt instead of
    // asking again.
    pump();
    EXPECT_EQ(titles.size(), 1u);
    // A single answer settles both requests, and the count below shows that no further prompt
    // followed.
    answerPassword(QStringLiteral("pw"));
    EXPECT_EQ(drive(std::move(first)), Result<bool>::success(false));
    EXPECT_EQ(drive(std::move(second)), Result<bool>::success(false));
    EXPECT_EQ(titles.size(), 1u);
}

TEST_F(CoreActionTest, MissingSudoIsToldAndLeavesTunOff)
{
    // No sudo was installed here. The action finds this out before it asks, so the user is not
    // made to type a password that could not be used; a toast names the missing path instead.
    EXPECT_EQ(drive(action().requestAdmin(true)), Result<bool>::success(false));
    EXPECT_TRUE(titles.empty());
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(toasts[0].contains(path(QStringLiteral("bin/sudo"))));
    EXPECT_TRUE(logs.contains(QStringLiteral("TUN mode needs sudo")));
}

TEST_F(CoreActionTest, AuthorisationWithoutAPromptFails)
{
    installSudo(0);
    // With no prompt set there is no way to get a password, so the result is an error and sudo is
    // not run.
    system.setAskPassword({});
    EXPECT_EQ(drive(system.authorizeCore()), AuthorizeCode::error);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("sudo.args"))));
}

TEST_F(CoreActionTest, AFailingPromptFailsEveryWaiterAndIsForgotten)
{
    installSudo(1);
    auto first = system.authorizeCore();
    auto second = system.authorizeCore();
    // Fails the prompt while both callers are waiting on it, so the exception has to be passed to
    // each of them.
    passwordAnswer.completeError(std::make_exception_ptr(std::runtime_error("dialog broke")));
    EXPECT_THROW(drive(std::move(first)), std::runtime_error);
    EXPECT_THROW(drive(std::move(second)), std::runtime_error);

    passwordAnswer = {};
    answerPassword(std::nullopt);
    // The failed authorisation must not be kept: this call opens a second prompt, which gets no
    // password and ends in an ordinary error value.
    EXPECT_EQ(drive(system.authorizeCore()), AuthorizeCode::error);
    EXPECT_EQ(titles.size(), 2u);
}

// ---- System helpers ----------------------------------------------------------------------------------

TEST(SystemTest, ShellSingleQuoteKeepsThePathOneWord)
{
    EXPECT_EQ(System::shellSingleQuote(QStringLiteral("/opt/app/tarvoCore")),
              QStringLiteral("'/opt/app/tarvoCore'"));
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the quoting opened again: o'neil becomes o'\''neil. The backslash is doubled
    // here only for C++.
    EXPECT_EQ(System::shellSingleQuote(QStringLiteral("/home/o'neil/my app/tarvoCore")),
              QStringLiteral("'/home/o'\\''neil/my app/tarvoCore'"));
    // Within single quotes the shell expands neither the dollar form nor backticks, so they stay
    // plain characters.
    EXPECT_EQ(System::shellSingleQuote(QStringLiteral("$(reboot) `x` \"y\"")),
              QStringLiteral("'$(reboot) `x` \"y\"'"));
    EXPECT_EQ(System::authorizeCommand(QStringLiteral("/a'b")),
              QStringLiteral("chown root:root '/a'\\''b' && chmod u+s '/a'\\''b'"));
}

TEST(SystemTest, AdminRightsNeedRootOwnerOwnerRwxAndSetUserId)
{
    struct Case
    {
        unsigned uid;
        unsigned mode;
        bool expected;
    };
    // Each false row breaks one condition: no set-user-id bit, another owner, no write right for
    // the owner in 0555, no execute right in 0655, and the group bit in place of the user bit. The
    // 0700 row shows that the rights of group and others do not matter.
    const Case cases[] = {
        {0, S_IFREG | S_ISUID | 0755, true},  {0, S_IFREG | S_ISUID | 0700, true},
        {0, S_IFREG | 0755, false},           {1000, S_IFREG | S_ISUID | 0755, false},
        {0, S_IFREG | S_ISUID | 0555, false}, {0, S_IFREG | S_ISUID | 0655, false},
        {0, S_IFREG | S_ISGID | 0755, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(System::hasAdminRights(c.uid, c.mode), c.expected) << c.uid << " " << std::oct << c.mode;
}

TEST_F(CoreActionTest, CheckIsAdminReadsOwnerAndModeOfTheCore)
{
    // Uses the system call because Qt's file permissions have no set-user-id flag.
    ASSERT_EQ(::chmod(corePath().toLocal8Bit().constData(), 0755), 0);
    EXPECT_FALSE(drive(system.checkIsAdmin()));
    ASSERT_EQ(::chmod(corePath().toLocal8Bit().constData(), 04755), 0);
    // Only a run as root can own the file as root; anyone else's set-user-id file does not count.
    const bool root = ::geteuid() == 0;
    // The file belongs to whoever runs the test, so the expected answer depends on that user.
    EXPECT_EQ(drive(system.checkIsAdmin()), root);
    if (root) {
        // The rights are in place: TUN goes on without a prompt.
        EXPECT_EQ(drive(action().requestAdmin(true)), Result<bool>::success(true));
        EXPECT_TRUE(titles.empty());
    }
    // A core that does not exist simply has no rights; the check must not throw.
    system.setCorePath(path(QStringLiteral("missing")));
    EXPECT_FALSE(drive(system.checkIsAdmin()));
}

TEST(SystemTest, PlatformBasics)
{
    // This is the process-wide object that the fixture also changes. The default sudo path
    // expected at the end therefore relies on each fixture's tear-down.
    System &system = systemService();
    EXPECT_EQ(await(system.version()), 0);
    await(system.initPlatformKind());
    int hidden = 0;
    // The hook stands in for hiding the window and counts how often back calls it.
    system.setHideWindow([&hidden]() -> QCoro::Task<> {
        ++hidden;
        co_return;
    });
    await(system.back());
    EXPECT_EQ(hidden, 1);
    system.setHideWindow({});
    // Without a hook, back must still finish; the count checked above came from the first call.
    await(system.back());
    EXPECT_EQ(system.sudoPath(), QStringLiteral("/usr/bin/sudo"));
}

} // namespace
} // namespace core_action_test
