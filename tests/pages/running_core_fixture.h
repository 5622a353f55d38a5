/*
 * Brings up the program's whole proxy stack around a real core process, so that views can be
 * tested end to end without leaving the machine. SetUp goes from the outside in: files and
 * environment, the core service, the store with its profile and settings, the configuration, and
 * last the connect, init and start of the core. Later steps read what earlier ones stored, so the
 * order matters. TearDown stops the container and the service while the store still exists, then
 * drops the objects and restores the process-wide settings.
 */
#pragma once

#include "common/app_path.h"
#include "common/store/store.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "core/test_await.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "models/profile.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/core_container.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/setup_state.h"
#include "state.h"
#include "widgets/style_tokens.h"

// The loopback servers live with the core link's end-to-end tests; the program that includes this header
// builds them as well (include it from one source file only).
#include "core/e2e/loopback_http.cpp"
#include "support/built_program.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace runningcore {

using namespace core_test;

// Creates missing parent folders and replaces old content. The assertion needs a void function,
// and its failure returns from here only, so the caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The real development core over a real socket, in real time: profiles in a database as the program keeps
// them, a running proxy with two groups ("Proxy": DIRECT, up, up2; "Auto": url-test of up and up2) behind a
// loopback upstream proxy, the test URL on a loopback origin. Views under test are made by the fixtures
// built on this one, after its SetUp, and dropped before its TearDown.
class RunningCoreFixture : public dbtest::DbFixture
{
  protected:
    void SetUp() override
    {
        // Skips before anything is built. TearDown still runs after a skip, which is why it checks
        // container and service for null.
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built at " << testsupport::devCoreBinary().toStdString();
        style::Theme::current().setData(style::ThemeData{});
        ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath()).absolutePath()));
        ASSERT_TRUE(QDir().mkpath(paths.homeDirPath()));
        // Placeholder content under the expected file names, written before the directory is
        // handed to the controller.
        for (const QString &name : CoreController::geodataFiles())
            writeFile(path(QStringLiteral("assets/") + name), "geodata");
        CoreController::setGeodataAssetDirectory(path(QStringLiteral("assets")));
        writeFile(path(QStringLiteral("scenario.json")),
                  QByteArray::fromStdString(
                      Json{{"record", path(QStringLiteral("record.jsonl")).toStdString()}}.dump()));
        // Set before the core is started, because a child process takes its environment at launch.
        qputenv("MORVANE_CORE_SCENARIO", path(QStringLiteral("scenario.json")).toLocal8Bit());

        service =
            std::make_unique<CoreService>(CoreServiceOptions{socketPath(), testsupport::devCoreBinary(), nullptr, nullptr});
        useService.emplace(*service);
        // The store and the actions below come only after the service's server is ready.
        ASSERT_TRUE(spinUntil([&] { return service->serverReady().isCompleted(); }));

        store.emplace();
        profiles = std::make_unique<Profiles>(db());
        // Profiles loads from the database asynchronously; the link and the put below wait for it
        // to finish.
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(*store, *profiles);
        ProfilesAction::Hooks hooks;
        hooks.profiles = profiles.get();
        store->notifier(profilesActionProvider).setHooks(std::move(hooks));
        Profile profile;
        // The same id is used for the current profile below and, as "1", for the path of the
        // configuration file. All three must agree for the core to run this profile.
        profile.id = 1;
        profile.label = QStringLiteral("core");
        profile.overwriteType = OverwriteType::script;
        profile.currentGroupName = QStringLiteral("Proxy");
        profiles->put(profile);
        store->notifier(currentProfileIdProvider).setValue(qint64(1));

        // A port picked per test keeps the core's listener from colliding with another program on
        // the machine.
        mixedPort = testsupport::freePort();
        // One URL serves both the app's delay tests and the Auto group's own checks, so both end
        // at the loopback origin.
        testUrl = origin.url(QStringLiteral("/204"));
        store->notifier(patchClashConfigProvider).update([this](ClashConfig patch) {
            patch.mixedPort = mixedPort;
            return patch;
        });
        store->notifier(appSettingProvider).update([this](AppSettingProps props) {
            props.testUrl = testUrl;
            return props;
        });
        global.emplace();
        useGlobal.emplace(*global);
        // Global state keeps a raw pointer to the store, so TearDown resets it before the store.
        global->setContainer(&*store);
        global->presenter().hasNavigator = [] { return true; };
        global->presenter().notify = [](const QString &) {};
        container = CoreContainer::start(*store, [] { return true; });

        // Both nodes point to the one upstream port and differ only by name, so choosing between
        // them changes the core's selection but not the route. The closing MATCH rule sends all
        // traffic through the group Proxy.
        const std::string yaml =
            "proxies:\n  - {name: up, type: http, server: 127.0.0.1, port: " +
            std::to_string(upstream.port()) +
            "}\n  - {name: up2, type: http, server: 127.0.0.1, port: " + std::to_string(upstream.port()) +
            "}\nproxy-groups:\n"
            "  - {name: Proxy, type: select, proxies: [DIRECT, up, up2]}\n"
            "  - {name: Auto, type: url-test, proxies: [up, up2], url: '" +
            testUrl.toStdString() + "', interval: 300}\nrules: [\"MATCH,Proxy\"]\n";
        // The file has to be in place before updateStatus starts the core with the current
        // profile.
        writeFile(paths.getProfilePath(QStringLiteral("1")), QByteArray::fromStdString(yaml));

        // Each step is awaited before the next: connected first, then initialised, then started.
        await(store->notifier(coreActionProvider).connectCore());
        ASSERT_EQ(store->read(coreStatusProvider), CoreStatus::connected) << logs.all().toStdString();
        await(store->notifier(coreActionProvider).initCore());
        await(store->notifier(setupActionProvider).updateStatus(true, true));
        ASSERT_TRUE(store->read(isStartProvider)) << logs.all().toStdString();
        // Waits for both groups of the configuration, so that a view made right after this SetUp
        // finds its tabs.
        ASSERT_TRUE(spinUntil([&] { return store->read(currentGroupsStateProvider).value.size() == 2; }))
            << logs.all().toStdString();
    }

    void TearDown() override
    {
        // Disposed first, while the store and the service it works with are still alive.
        if (container)
            container->dispose();
        if (service)
            await(service->destroy());
        container.reset();
        // Each override goes before the object it refers to, and the link before the store and the
        // profiles it joins.
        useGlobal.reset();
        global.reset();
        link.reset();
        store.reset();
        profiles.reset();
        useService.reset();
        service.reset();
        // The variable and the asset directory belong to the process, so they would otherwise
        // carry over into the next test.
        qunsetenv("MORVANE_CORE_SCENARIO");
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    QString path(const QString &name) const { return QDir(home.path()).filePath(name); }
    QString socketPath() const { return path(QStringLiteral("run/core.sock")); }

    // The "now" of a group as the core reports it after a fresh refresh.
    std::optional<QString> coreChoice(const QString &groupName)
    {
        // Refreshes first, so the answer is the core's and not a choice the store already made on
        // a tap. An unknown group and a group without a current entry both give nullopt.
        await(store->notifier(proxiesActionProvider).updateGroups());
        const std::optional<Group> group = GroupsExt::getGroup(store->read(groupsProvider), groupName);
        return group ? group->now : std::nullopt;
    }

    // Declared first because the paths below are computed from it; being destroyed last, the
    // folder outlives everything that uses it.
    QTemporaryDir home;
    AppPath paths{AppPath::Directories{QDir(home.path()).filePath(QStringLiteral("home")),
                                       QDir(home.path()).filePath(QStringLiteral("temp")),
                                       QDir(home.path()).filePath(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
    LogCapture logs;
    OriginServer origin;
    UpstreamProxy upstream;
    QString testUrl;
    quint16 mixedPort = 0;
    // From here on members start empty, so SetUp can build them once the folders and servers exist
    // and TearDown can choose the order in which they go.
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    std::optional<store::Store> store;
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::optional<GlobalState> global;
    std::optional<GlobalStateOverride> useGlobal;
    std::unique_ptr<CoreContainer> container;
};

} // namespace runningcore
