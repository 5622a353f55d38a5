#pragma once

// The program's side of the main journey with real parts: the local database with its profile list, the
// global state, the settings slices that live while watched, a free mixed port, the development core
// connected and initialised as start-up leaves it, and the fake panel (`side`). Fixtures derive from it,
// call its SetUp first and return when it skipped or failed, and call its TearDown last.
#include "common/app_path.h"
#include "common/config_encrypt.h"
#include "common/request.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "database/db_fixture.h"
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "providers/config.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/setup_action.h"
#include "providers/subscription_sync/sync_fixture.h"
#include "state.h"
#include "support/built_program.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace synctest {

class CoreJourneyFixture : public dbtest::DbFixture
{
  protected:
    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built beside the tests";
        QDir().mkpath(temp());
        for (const QString &name : CoreController::geodataFiles())
            write(m_tmp.path() + QStringLiteral("/assets/") + name, "geodata");
        CoreController::setGeodataAssetDirectory(m_tmp.path() + QStringLiteral("/assets"));

        useDatabase = std::make_unique<SetupStateDatabaseOverride>(db());
        openProfiles();
        global.setContainer(&store);
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.push_back(text); };
        // The settings slices live while something watches them, as the settings saver does in the program.
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        wireProfileActions(store);
        mixedPort = testsupport::freePort();
        store.notifier(patchClashConfigProvider).update([port = mixedPort](ClashConfig config) {
            config.mixedPort = port;
            return config;
        });
        side = std::make_unique<PanelSide>();
    }

    void TearDown() override
    {
        side.reset();
        stopCore();
        keep.clear();
        link.reset();
        profiles.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useDatabase.reset();
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    // The profile list read from the database, mirrored into the store and handed to the actions, as
    // start-up does.
    void openProfiles()
    {
        link.reset();
        profiles = std::make_unique<Profiles>(db());
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        store.notifier(profilesActionProvider)
            .setHooks(ProfilesAction::Hooks{.profiles = profiles.get(),
                                            .applyProfileDebounce = {},
                                            .updateStatus = {},
                                            .subscribeHosts = {}});
    }

    // The core service up with the development core behind it.
    void startCoreService()
    {
        service = std::make_unique<CoreService>(CoreServiceOptions{
            QDir(temp()).filePath(QStringLiteral("core.sock")), testsupport::devCoreBinary(), nullptr, &events});
        useService.emplace(*service);
        ASSERT_TRUE(dbtest::waitUntil([&] { return service->serverReady().isCompleted(); }));
    }

    // The core connected and initialised, as the start-up sequence leaves it.
    void startCore()
    {
        startCoreService();
        ASSERT_EQ(dbtest::run(coreController().preload()), QString());
        ASSERT_TRUE(dbtest::run(coreController().init(0)));
        store.notifier(initProvider).setValue(true);
    }

    void stopCore()
    {
        if (service)
            dbtest::run(service->destroy());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useService.reset();
        service.reset();
        store.notifier(initProvider).setValue(false);
    }

    QString temp() const { return m_tmp.path() + QStringLiteral("/tmp"); }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    std::string writtenConfig() const
    {
        QFile file(paths.configFilePath());
        return file.open(QIODevice::ReadOnly) ? decryptConfig(file.readAll().toStdString()) : std::string();
    }
    // The managed profiles as the database holds them.
    std::vector<Profile> storedManaged()
    {
        std::vector<Profile> result;
        for (const Profile &profile : dbtest::run(db().profilesDao().all())) {
            if (profile.id == Profile::subscriptionProfileId)
                result.push_back(profile);
        }
        return result;
    }

    AppPath paths{AppPath::Directories{.home = dataDir(), .temp = temp(), .downloads = temp()}};
    AppPathOverride usePaths{paths};
    Request request{Request::UserAgents{.browser = [] { return QStringLiteral("browser"); },
                                        .effective = [] { return QStringLiteral("effective"); },
                                        .subscription = [] { return QStringLiteral("subscription/1"); }}};
    RequestOverride useRequest{request};
    ProfileExtension::ServicesOverride useCore{ProfileExtension::Services{
        .validateConfig = [](QString path) { return coreController().validateConfig(std::move(path)); },
        .hasSubscriptionUserAgent = [] { return true; },
        .ensureOssConfigLoaded = {},
    }};
    SetupServicesOverride useServices{SetupServices{
        .landingProxy = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .defaultUserAgent = [] { return QStringLiteral("subscription/1"); },
    }};
    std::unique_ptr<SetupStateDatabaseOverride> useDatabase;
    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::vector<store::Subscription> keep;
    std::vector<QString> toasts;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    quint16 mixedPort = 0;
    std::unique_ptr<PanelSide> side;
};

} // namespace synctest
