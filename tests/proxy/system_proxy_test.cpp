/*
 * Runs the real proxy switching against the scripted desktop and compares the recorded commands,
 * the log and the marker file with what is expected. Most tests go through start() and stop(),
 * which block on networkCleanup(); that in turn drives systemProxy(), set as its platform by the
 * fixture. The marker file records that the desktop's proxy may be on, and recovery acts only when
 * it finds one. For the marker's timing, MarkerWitness takes the platform's place, so no desktop
 * command is involved there.
 */
#include "fake_desktop.h"
#include "proxy/network_cleanup.h"
#include "proxy/proxy_process.h"
#include "proxy/system_proxy.h"
#include "proxy/system_proxy_gnome.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
const QString kGnomeDesktop = "org.gnome.system.proxy";
const QString kMate = "org.mate.system.proxy";

// Blocks until the switch has finished. The values go in as coroutine parameters, not captures,
// because parameters are copied into the coroutine's frame while captures live in the lambda
// object. ProxyProbeError passes through to the caller.
bool start(qint64 port, QList<QString> bypass)
{
    auto run = [](qint64 p, QList<QString> b) -> QCoro::Task<bool> {
        auto task = networkCleanup().startSystemProxy(p, std::move(b));
        co_return co_await task;
    };
    return QCoro::waitFor(run(port, std::move(bypass)));
}

bool stop()
{
    auto run = []() -> QCoro::Task<bool> {
        auto task = networkCleanup().stopSystemProxy();
        co_return co_await task;
    };
    return QCoro::waitFor(run());
}

class SystemProxyTest : public FakeDesktop
{
};

// Stands in for the desktop's switcher while it lives: notes whether the marker was there when it was
// asked to switch on, and answers as it is told.
class MarkerWitness : public ProxyPlatform
{
  public:
    // By the time this body runs, m_previous has already been initialised with the platform being
    // replaced, so the destructor can put it back.
    MarkerWitness() { networkCleanup().setPlatform(this); }
    ~MarkerWitness() override { networkCleanup().setPlatform(m_previous); }

    QCoro::Task<std::optional<bool>> startProxy(qint64, QList<QString>) override
    {
        // Noted before anything else, so it is recorded for the throwing cases too.
        markedWhenAsked = QFileInfo::exists(NetworkCleanup::markerPath());
        // As this is a coroutine, the exception is stored in the task and comes out where the task
        // is awaited.
        if (throws)
            throw ProxyProbeError("cannot run which");
        co_return answer;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override { co_return true; }

    std::optional<bool> answer;
    bool throws = false;
    // Stays empty if startProxy() is never reached, so comparing it with true checks both the call
    // and the marker.
    std::optional<bool> markedWhenAsked;

  private:
    ProxyPlatform *m_previous = networkCleanup().platform();
};
} // namespace

TEST_F(SystemProxyTest, DesktopNameChoosesTheBackend)
{
    struct Case
    {
        QString desktop;
        std::optional<LinuxProxyBackend> expected;
    };
    // The expectations show names matched without regard to case or surrounding blanks, and KDE
    // winning in "GNOME:KDE" although it comes second. No backend is the answer for an
    // unrecognised or empty name, which leaves the choice to probing for tools.
    const Case cases[] = {
        {"ubuntu:GNOME", LinuxProxyBackend::gnome},
        {"KDE", LinuxProxyBackend::kde},
        {" mate ", LinuxProxyBackend::mate},
        {"GNOME:KDE", LinuxProxyBackend::kde},
        {"Budgie:GNOME", LinuxProxyBackend::gnome},
        {"X-Cinnamon", std::nullopt},
        {"Unity", LinuxProxyBackend::gnome},
        {"", std::nullopt},
        {"::", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop.toStdString());
        EXPECT_EQ(SystemProxy::backendForDesktop(c.desktop), c.expected);
    }
}

TEST_F(SystemProxyTest, ExactCommandSequences)
{
    const QString k = kioslaverc();
    struct Case
    {
        const char *what;
        std::optional<QString> desktop;
        QStringList tools;
        bool isStart;
        QList<QString> bypass;
        QList<QStringList> expected;
    };
    // Each expected list holds the which probes too. With a named desktop only kwriteconfig6 is
    // asked for, even on GNOME and MATE, and when it is absent KDE uses kwriteconfig5 without
    // asking. The probed KDE case asks for kwriteconfig6 twice: once to find a backend and once to
    // choose the tool.
    const QList<Case> cases{
        {"gnome start",
         "ubuntu:GNOME",
         {"gsettings"},
         true,
         {"localhost", "a'b"},
         QList<QStringList>{whichCall("kwriteconfig6")} +
             gsettingsStart(kGnomeDesktop, "['localhost', 'a\\'b']", "7890")},
        {"gnome stop",
         "ubuntu:GNOME",
         {"gsettings"},
         false,
         {},
         {whichCall("kwriteconfig6"), gsettingsCall(kGnomeDesktop, "mode", "none")}},
        {"mate start, empty bypass",
         "MATE",
         {"gsettings"},
         true,
         {},
         QList<QStringList>{whichCall("kwriteconfig6")} + gsettingsStart(kMate, "[]", "7890")},
        {"mate stop",
         "MATE",
         {"gsettings"},
         false,
         {},
         {whichCall("kwriteconfig6"), gsettingsCall(kMate, "mode", "none")}},
        // Named KDE wins over an installed gsettings.
        {"kde start, plasma 6",
         "KDE",
         {"gsettings", "kwriteconfig6"},
         true,
         {"localhost", "*.lan"},
         QList<QStringList>{whichCall("kwriteconfig6")} +
             kdeStart("kwriteconfig6", k, "localhost,*.lan", "7890")},
        {"kde stop, plasma 6",
         "KDE",
         {"kwriteconfig6"},
         false,
         {},
         {whichCall("kwriteconfig6"), kwriteCall("kwriteconfig6", k, "ProxyType", "0")}},
        {"kde start, plasma 5, empty bypass",
         "KDE",
         {"kwriteconfig5"},
         true,
         {},
         QList<QStringList>{whichCall("kwriteconfig6")} + kdeStart("kwriteconfig5", k, "", "7890")},
        // An unknown desktop is probed: gsettings first.
        {"probed gnome",
         "X-Cinnamon",
         {"gsettings", "kwriteconfig5"},
         false,
         {},
         {whichCall("gsettings"), whichCall("kwriteconfig6"), gsettingsCall(kGnomeDesktop, "mode", "none")}},
        {"probed kde",
         std::nullopt,
         {"kwriteconfig5"},
         false,
         {},
         {whichCall("gsettings"), whichCall("kwriteconfig6"), whichCall("kwriteconfig5"),
          whichCall("kwriteconfig6"), kwriteCall("kwriteconfig5", k, "ProxyType", "0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // install() only adds scripts, so those of the previous case are deleted or which would
        // still find them.
        for (const char *tool : {"gsettings", "kwriteconfig6", "kwriteconfig5"})
            QFile::remove(binDir() + "/" + tool);
        install(c.tools);
        setDesktop(c.desktop);
        clearCalls();
        if (c.isStart) {
            EXPECT_TRUE(start(7890, c.bypass));
            EXPECT_TRUE(markerExists());
        } else {
            // Without a marker placed first, its absence after stop() would prove nothing.
            writeMarker();
            EXPECT_TRUE(stop());
            EXPECT_FALSE(markerExists());
        }
        EXPECT_EQ(calls(), c.expected);
    }
}

TEST_F(SystemProxyTest, FailureInTheMiddleStopsTheRunAndSwitchesBackOff)
{
    install({"gsettings"});
    setDesktop("GNOME");
    // Run 3 is the http port: ignore-hosts is 1 and the http host is 2. The switch-off that
    // follows is run 4, which the fake lets succeed.
    failAt("gsettings", 3);
    EXPECT_FALSE(start(7890, {"localhost"}));
    const QList<QStringList> all = gsettingsStart(kGnomeDesktop, "['localhost']", "7890");
    // Three ran (the third failed), the other five never did, the mode among them; the half-written
    // proxy is switched off in case an earlier run had left the mode on.
    EXPECT_EQ(calls(), QList<QStringList>{whichCall("kwriteconfig6")} + all.mid(0, 3) +
                           QList<QStringList>{gsettingsCall(kGnomeDesktop, "mode", "none")});
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(logged("exited with code 1")) << logLines().join('\n').toStdString();
}

TEST_F(SystemProxyTest, FirstCommandFailingLeavesTheDesktopAlone)
{
    install({"kwriteconfig6"});
    setDesktop("KDE");
    // Nothing had been written when this failed, so unlike a failure in the middle no switch-off
    // command follows.
    failAt("kwriteconfig6", 1);
    EXPECT_FALSE(start(7890, {}));
    EXPECT_EQ(calls(), (QList<QStringList>{whichCall("kwriteconfig6"),
                                           kwriteCall("kwriteconfig6", kioslaverc(), "NoProxyFor", "")}));
    EXPECT_FALSE(markerExists());
}

TEST_F(SystemProxyTest, StopClearsTheMarkerEvenWhenTheCommandFails)
{
    install({"gsettings"});
    setDesktop("GNOME");
    writeMarker();
    // The sole gsettings run of a stop is the mode command, so the switch-off itself fails here.
    // The result is false, yet the marker goes.
    failAt("gsettings", 1);
    EXPECT_FALSE(stop());
    EXPECT_FALSE(markerExists());
}

TEST_F(SystemProxyTest, NoToolsSaysSoAndChangesNothing)
{
    writeMarker();
    // SetUp left the desktop name unset and nothing is installed, so all three tools are probed in
    // turn.
    EXPECT_FALSE(start(7890, {"localhost"}));
    EXPECT_TRUE(logged("no desktop proxy settings tool found")) << logLines().join('\n').toStdString();
    EXPECT_EQ(calls(), (QList<QStringList>{whichCall("gsettings"), whichCall("kwriteconfig6"),
                                           whichCall("kwriteconfig5")}));
    EXPECT_TRUE(markerExists()); // a failed start touches no marker
    // Unlike the failed start above, a stop clears the marker even when there is no tool to run.
    EXPECT_FALSE(stop());
    EXPECT_FALSE(markerExists());

    // A desktop named KDE without its tool: the missing program is known at once, not after a time-out
    // (a long one here, so that a slow machine cannot blur the two).
    setDesktop("KDE");
    systemProxy().setCommandTimeout(std::chrono::seconds(60));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(start(7890, {}));
    // Half the command time-out: waiting that out would take 60 s, so staying under 30 s shows the
    // failure came from the lookup.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_TRUE(logged("kwriteconfig5 NoProxyFor failed: could not be started: not found on PATH"))
        << logLines().join('\n').toStdString();
}

TEST_F(SystemProxyTest, NothingRunsWithoutHomeOrWithAnInvalidPort)
{
    install({"gsettings"});
    setDesktop("GNOME");
    EXPECT_FALSE(start(0, {}));
    EXPECT_FALSE(start(-1, {}));
    // Set but empty counts as having no home. TearDown restores the real value, which SetUp saved.
    qputenv("HOME", "");
    EXPECT_FALSE(start(7890, {}));
    EXPECT_FALSE(stop());
    // Not even which was run, so the port and HOME are checked ahead of the probing.
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_FALSE(markerExists());
}

TEST_F(SystemProxyTest, BypassEntriesCannotBreakOutOfTheirQuotes)
{
    EXPECT_EQ(SystemProxyGnome::ignoreHostsList({"a\\'b", "c\\", "d"}), "['a\\\\\\'b', 'c\\\\', 'd']");
    install({"gsettings", "kwriteconfig6"});
    setDesktop("GNOME");
    EXPECT_TRUE(start(7890, {"ok", "evil'\n, 'x", "tab\there", "fine"}));
    // Index 0 is the which probe and index 1 the ignore list. Entries with a newline or a tab are
    // dropped whole, not trimmed, and their neighbours stay in order.
    EXPECT_EQ(calls().at(1), gsettingsCall(kGnomeDesktop, "ignore-hosts", "['ok', 'fine']"));
    EXPECT_TRUE(logged("bypass entry with control characters skipped"));
    setDesktop("KDE");
    // Empties the log so that index 1 again means the first write after the probe.
    clearCalls();
    EXPECT_TRUE(start(7890, {"ok", "a\r", "fine"}));
    EXPECT_EQ(calls().at(1), kwriteCall("kwriteconfig6", kioslaverc(), "NoProxyFor", "ok,fine"));
}

TEST_F(SystemProxyTest, AHungToolIsCutOff)
{
    install({"gsettings"});
    setDesktop("GNOME");
    hang("gsettings");
    // Applies to the shared systemProxy(); TearDown puts the default back for later tests.
    systemProxy().setCommandTimeout(std::chrono::milliseconds(300));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(stop());
    // Well before the tool's own 30 s, however slow the machine.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(logged("did not finish within 300 ms")) << logLines().join('\n').toStdString();
}

TEST_F(SystemProxyTest, RecoveryAfterAnAbnormalExit)
{
    install({"gsettings"});
    setDesktop("GNOME");
    QCoro::waitFor(networkCleanup().recoverFromAbnormalExit());
    EXPECT_TRUE(calls().isEmpty()); // no marker, nothing to recover

    writeMarker();
    QCoro::waitFor(networkCleanup().recoverFromAbnormalExit());
    EXPECT_TRUE(logged("detected stale system proxy from abnormal exit, recovering network"));
    EXPECT_EQ(calls(),
              (QList<QStringList>{whichCall("kwriteconfig6"), gsettingsCall(kGnomeDesktop, "mode", "none")}));
    EXPECT_FALSE(markerExists());
}

TEST_F(SystemProxyTest, MissingWhichIsAnErrorForTheCallerButNotForRecovery)
{
    install({"gsettings"});
    setDesktop("GNOME");
    removeWhich();
    writeMarker();
    // Turns the exception into its text, so that the outcome can be compared after waitFor(). An
    // empty string means nothing was thrown, which would fail the check below.
    auto attempt = []() -> QCoro::Task<QString> {
        try {
            auto task = networkCleanup().stopSystemProxy();
            co_await task;
        } catch (const ProxyProbeError &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    EXPECT_TRUE(QCoro::waitFor(attempt()).startsWith("cannot run which"));
    // The marker is removed even though the stop ended in an exception.
    EXPECT_FALSE(markerExists());

    // Written again because the stop has just removed it, and recovery does nothing without one.
    writeMarker();
    QCoro::waitFor(networkCleanup().recoverFromAbnormalExit()); // must not throw
    EXPECT_TRUE(logged("recovering the system proxy failed: cannot run which"));
}

// The marker is on disk before the desktop is switched: a kill at any moment after the switch finds it at
// the next start. A switch that does not happen puts the marker back as it found it.
TEST_F(SystemProxyTest, TheMarkerIsWrittenBeforeTheSwitchAndAFailedSwitchLeavesItAsItWas)
{
    // In each row markedBefore is the state an earlier run left, and markedAfter differs from it
    // only when the switch succeeded from an unmarked start. The answer is ignored where throws is
    // set.
    const struct
    {
        const char *name;
        bool markedBefore;
        std::optional<bool> answer;
        bool throws;
        bool markedAfter;
    } cases[] = {
        {"switched on", false, true, false, true},
        {"switched on again", true, true, false, true},
        {"refused", false, false, false, false},
        {"refused while an earlier switch is on", true, false, false, true},
        {"no answer", false, std::nullopt, false, false},
        {"failed with an error", false, std::nullopt, true, false},
        {"failed with an error while an earlier switch is on", true, std::nullopt, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left, so markedBefore alone decides the starting state.
        QFile::remove(markerPath());
        if (c.markedBefore)
            writeMarker();
        // Lives for one pass of the loop, so the real platform is back before the next row
        // installs its own witness.
        MarkerWitness witness;
        witness.answer = c.answer;
        witness.throws = c.throws;
        auto attempt = []() -> QCoro::Task<std::optional<bool>> {
            try {
                auto task = networkCleanup().startSystemProxy(7890, {});
                co_return co_await task;
            } catch (const ProxyProbeError &) {
                // Marks a thrown error as an empty result, which keeps it apart from a plain
                // false.
                co_return std::nullopt;
            }
        };
        const std::optional<bool> started = QCoro::waitFor(attempt());
        // A platform that gives no answer is reported to the caller as false, so empty is expected
        // only for the rows that throw.
        EXPECT_EQ(started, c.throws ? std::nullopt : std::optional(c.answer.value_or(false)));
        EXPECT_EQ(witness.markedWhenAsked, std::optional(true));
        EXPECT_EQ(markerExists(), c.markedAfter);
    }
}
