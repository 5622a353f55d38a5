/*
 * Checks the tray from plain data up to its wiring. A TrayState value alone decides the menu
 * entries, the icon colour and the shell commands, and a QMenu is then built from such entries.
 * The later tests change settings through a store: trayStateProvider gathers the fields the tray
 * needs, and TrayManager calls the updateTray hook when the gathered value differs. Those tests
 * count the hook's calls and give Tray a host check that answers false, so they need no real tray.
 */
#include "l10n/app_localizations.h"
#include "manager/tray.h"
#include "manager/tray_manager.h"
#include "providers/config.h"
#include "providers/runtime_state.h"
#include "shell_fixture.h"
#include "widgets/tray_state.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace {

using Kind = TrayMenuEntry::Kind;

// Lists the top level only. The children of a submenu are not visited, so it counts as one entry.
QList<Kind> kindsOf(const QList<TrayMenuEntry> &entries)
{
    QList<Kind> kinds;
    for (const TrayMenuEntry &entry : entries)
        kinds.append(entry.kind);
    return kinds;
}

TEST(TrayMenuTest, StoppedProxyOffersNoSwitches)
{
    // Both modes are switched on, yet no switch is offered: isStart, left unset here, decides
    // whether the two appear.
    const QList<TrayMenuEntry> entries = trayMenuEntries(TrayState{.systemProxy = true, .tunEnable = true});
    EXPECT_EQ(kindsOf(entries),
              (QList<Kind>{Kind::normal, Kind::checkbox, Kind::submenu, Kind::separator, Kind::normal}));
    EXPECT_EQ(entries.at(0).label, QStringLiteral("Show"));
    EXPECT_EQ(entries.at(1).label, QStringLiteral("Auto launch"));
    EXPECT_EQ(entries.at(2).label, QStringLiteral("Copying environment variables"));
    EXPECT_EQ(entries.at(4).label, QStringLiteral("Exit"));
    QStringList shells;
    for (const TrayMenuEntry &child : entries.at(2).children)
        shells.append(child.label);
    // The order counts as well, since the clipboard test below picks CMD by its index, 3.
    EXPECT_EQ(shells, (QStringList{QStringLiteral("Bash"), QStringLiteral("Fish"), QStringLiteral("Nushell"),
                                   QStringLiteral("CMD"), QStringLiteral("PowerShell")}));
}

TEST(TrayMenuTest, RunningProxyOffersTunAndSystemProxySwitches)
{
    const QList<TrayMenuEntry> entries = trayMenuEntries(
        TrayState{.autoLaunch = true, .systemProxy = false, .tunEnable = true, .isStart = true});
    // Running adds two checkboxes and a separator after "Show", which moves "Auto launch" from
    // index 1 to index 4.
    EXPECT_EQ(kindsOf(entries), (QList<Kind>{Kind::normal, Kind::checkbox, Kind::checkbox, Kind::separator,
                                             Kind::checkbox, Kind::submenu, Kind::separator, Kind::normal}));
    EXPECT_EQ(entries.at(1).label, QStringLiteral("TUN"));
    EXPECT_TRUE(entries.at(1).checked);
    EXPECT_EQ(entries.at(2).label, QStringLiteral("System proxy"));
    EXPECT_FALSE(entries.at(2).checked);
    EXPECT_TRUE(entries.at(4).checked);
}

TEST(TrayMenuTest, IconColourFollowsTheRunningModes)
{
    struct Case
    {
        bool isStart, systemProxy, tun;
        TrayIconColor expected;
    };
    // A stopped proxy has the default colour whatever the modes say. Once it runs, both modes give
    // red, the system proxy alone blue, TUN alone green, and neither the default again.
    for (const Case c :
         {Case{false, true, true, TrayIconColor::default_}, Case{true, true, true, TrayIconColor::red},
          Case{true, true, false, TrayIconColor::blue}, Case{true, false, true, TrayIconColor::green},
          Case{true, false, false, TrayIconColor::default_}}) {
        const TrayState state{.systemProxy = c.systemProxy, .tunEnable = c.tun, .isStart = c.isStart};
        // The three inputs are printed on failure, so "110" means started, with system proxy and
        // without TUN.
        EXPECT_EQ(TrayStateExt::iconColor(state), c.expected) << c.isStart << c.systemProxy << c.tun;
    }
    // The underscore is there because default is a C++ keyword. The text form drops it.
    EXPECT_EQ(textForm(TrayIconColor::default_), QStringLiteral("TrayIconColor.default"));
}

TEST(TrayMenuTest, EnvironmentCommandsPerShell)
{
    const QString url = QStringLiteral("http://127.0.0.1:7892");
    // arg() replaces each occurrence of %1, so a single call fills in the address three times.
    EXPECT_EQ(TrayStateExt::copyEnvText(7892, QStringLiteral("bash")),
              QStringLiteral("export http_proxy=%1 https_proxy=%1 all_proxy=%1").arg(url));
    // The two commands are split by a carriage return and a line feed, and all_proxy is not set
    // here, nor for PowerShell below.
    EXPECT_EQ(TrayStateExt::copyEnvText(7892, QStringLiteral("cmd")),
              QStringLiteral("set http_proxy=%1\r\nset https_proxy=%1").arg(url));
    EXPECT_EQ(TrayStateExt::copyEnvText(7892, QStringLiteral("fish")),
              QStringLiteral("set -x http_proxy %1; set -x https_proxy %1; set -x all_proxy %1").arg(url));
    EXPECT_EQ(
        TrayStateExt::copyEnvText(7892, QStringLiteral("nushell")),
        QStringLiteral("load-env { http_proxy: \"%1\", https_proxy: \"%1\", all_proxy: \"%1\" }").arg(url));
    EXPECT_EQ(TrayStateExt::copyEnvText(7892, QStringLiteral("powershell")),
              QStringLiteral("$env:HTTP_PROXY=\"%1\"; $env:HTTPS_PROXY=\"%1\"").arg(url));
    // A shell without a form of its own gives no text, and does not fall back to the Bash one.
    EXPECT_EQ(TrayStateExt::copyEnvText(7892, QStringLiteral("zsh")), std::nullopt);
}

TEST(TrayMenuTest, BuiltMenuMirrorsTheEntriesAndCopiesToTheClipboard)
{
    const TrayState state{.port = 7892, .isStart = true};
    // The callback reads the port through a reference to the state, which therefore has to outlive
    // the menu. It is declared first for that reason.
    std::unique_ptr<QMenu> menu = Tray::buildMenu(trayMenuEntries(state), [&](const TrayMenuEntry &entry) {
        Tray::runDefaultAction(entry, state.port);
    });
    const QList<QAction *> actions = menu->actions();
    // The eight entries of a running proxy, in the order checked above: TUN at 1, a separator at 3
    // and the submenu at 5.
    ASSERT_EQ(actions.size(), 8);
    EXPECT_TRUE(actions.at(1)->isCheckable());
    EXPECT_TRUE(actions.at(3)->isSeparator());
    QMenu *copy = actions.at(5)->menu();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->actions().size(), 5);
    // Triggering the action goes through the callback given to buildMenu(), so this covers the
    // path from the menu to the clipboard.
    copy->actions().at(3)->trigger();
    EXPECT_EQ(
        QGuiApplication::clipboard()->text(),
        QStringLiteral("set http_proxy=http://127.0.0.1:7892\r\nset https_proxy=http://127.0.0.1:7892"));
}

class TrayStoreTest : public ShellFixture
{
  protected:
    store::Store store;
};

TEST_F(TrayStoreTest, TrayStateFollowsOnlyItsOwnFields)
{
    int changes = 0;
    store::Subscription subscription =
        store.listen(trayStateProvider, [&](const TrayState *, const TrayState &) { ++changes; });
    // The test address and the log level live in the same settings objects as fields the tray
    // uses. Changing them must still not count as a change of the tray state.
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.testUrl = QStringLiteral("http://example.invalid/204");
        return props;
    });
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.logLevel = LogLevel::debug;
        return config;
    });
    EXPECT_EQ(changes, 0);

    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.locale = QStringLiteral("zh_CN");
        return props;
    });
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.mixedPort = 7000;
        return config;
    });
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.showTrayTitle = true;
        return props;
    });
    // One call for each of the locale, the port and the title. They are not merged, and they
    // arrive without a turn of the event loop.
    EXPECT_EQ(changes, 3);
    const TrayState state = store.read(trayStateProvider);
    EXPECT_EQ(state.port, 7000);
    EXPECT_EQ(state.locale, QStringLiteral("zh_CN"));
    EXPECT_TRUE(textForm(state).startsWith(QStringLiteral("TrayState(mode: Mode.rule, port: 7000")));
}

TEST_F(TrayStoreTest, ManagerRebuildsTheTrayOnEveryChangeOfTheTrayState)
{
    int updates = 0;
    shellHooks().updateTray = [&] { ++updates; };
    Tray tray([] { return false; });
    TrayManager manager(store, tray);
    // Flipping the value guarantees a change, whatever the default is.
    store.notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = !props.systemProxy;
        return props;
    });
    // The bypass list sits beside systemProxy in the same settings but is not part of the tray
    // state, so the count stays at 1.
    store.notifier(networkSettingProvider).update([](NetworkProps props) {
        props.bypassDomain.append(QStringLiteral("example.invalid"));
        return props;
    });
    EXPECT_EQ(updates, 1);
}

TEST_F(TrayStoreTest, TrayStateLearnsWhetherTheProxyRuns)
{
    int updates = 0;
    shellHooks().updateTray = [&] { ++updates; };
    Tray tray([] { return false; });
    TrayManager manager(store, tray);
    store.notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = true;
        return props;
    });
    // The setup may have caused a rebuild of its own, so counting starts afresh.
    updates = 0;
    EXPECT_FALSE(store.read(trayStateProvider).isStart);

    // A run time of zero already means running. What counts is that there is a value, not how
    // large it is.
    store.notifier(runTimeProvider).setValue(qint64(0));
    EXPECT_EQ(updates, 1);
    const TrayState running = store.read(trayStateProvider);
    EXPECT_TRUE(running.isStart);
    // Blue follows from the system proxy being on while TUN is off.
    EXPECT_EQ(TrayStateExt::iconColor(running), TrayIconColor::blue);
    const QList<TrayMenuEntry> entries = trayMenuEntries(running);
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries.at(1).label, QStringLiteral("TUN"));
    EXPECT_EQ(entries.at(2).label, QStringLiteral("System proxy"));
    EXPECT_TRUE(entries.at(2).checked);

    // A new run time every second is the same running proxy: no rebuild.
    store.notifier(runTimeProvider).setValue(qint64(1000));
    EXPECT_EQ(updates, 1);
    // Clearing the run time is what stops the proxy in the tray's eyes. The system proxy setting
    // is still on, but the icon goes back to the default colour.
    store.notifier(runTimeProvider).setValue(std::nullopt);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(TrayStateExt::iconColor(store.read(trayStateProvider)), TrayIconColor::default_);
}

TEST_F(TrayStoreTest, WithoutATrayHostThereIsNoTrayAndOneLogLine)
{
    Tray tray([] { return false; });
    TrayManager manager(store, tray);
    // Called twice to show that the missing host is logged the first time and passed over in
    // silence the second.
    manager.updateTray();
    manager.updateTray();
    EXPECT_FALSE(tray.exists());
    EXPECT_EQ(tray.menu(), nullptr);
    EXPECT_EQ(logLines.size(), 1);
    // Destroying a tray that was never created is allowed and changes nothing.
    tray.destroy();
    EXPECT_FALSE(tray.exists());
}

} // namespace
