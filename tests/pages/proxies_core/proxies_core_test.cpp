#include "common/app_path.h"
#include "common/store/store.h"
#include "core/core_controller.h"
#include "core/test_await.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "models/profile.h"
#include "pages/proxies/proxies_tab_view.h"
#include "pages/proxies/proxy_group_view.h"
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
#include "widgets/widget_fixture.h"

// The loopback servers live with the core link's end-to-end tests; this program builds them as well.
#include "core/e2e/loopback_http.cpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace core_test;

namespace {

QString coreBinary()
{
    const QString fromEnvironment = qEnvironmentVariable("MORVANE_BIN_DIR");
    const QString dir = fromEnvironment.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnvironment;
    return QDir(dir).filePath(QStringLiteral("tarvoCore"));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The proxies view against the real development core over a real socket, in real time: profiles in a
// database as the program keeps them, a running proxy with two groups behind a loopback upstream proxy.
class ProxiesViewCore : public dbtest::DbFixture
{
  protected:
    void SetUp() override
    {
        if (!QFileInfo(coreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built at " << coreBinary().toStdString();
        style::Theme::current().setData(style::ThemeData{});
        ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath()).absolutePath()));
        ASSERT_TRUE(QDir().mkpath(paths.homeDirPath()));
        for (const QString &name : CoreController::geodataFiles())
            writeFile(path(QStringLiteral("assets/") + name), "geodata");
        CoreController::setGeodataAssetDirectory(path(QStringLiteral("assets")));
        writeFile(path(QStringLiteral("scenario.json")),
                  QByteArray::fromStdString(
                      Json{{"record", path(QStringLiteral("record.jsonl")).toStdString()}}.dump()));
        qputenv("MORVANE_CORE_SCENARIO", path(QStringLiteral("scenario.json")).toLocal8Bit());

        service =
            std::make_unique<CoreService>(CoreServiceOptions{socketPath(), coreBinary(), nullptr, nullptr});
        useService.emplace(*service);
        ASSERT_TRUE(spinUntil([&] { return service->serverReady().isCompleted(); }));

        store.emplace();
        profiles = std::make_unique<Profiles>(db());
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(*store, *profiles);
        ProfilesAction::Hooks hooks;
        hooks.profiles = profiles.get();
        store->notifier(profilesActionProvider).setHooks(std::move(hooks));
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("core");
        profile.overwriteType = OverwriteType::script;
        profile.currentGroupName = QStringLiteral("Proxy");
        profiles->put(profile);
        store->notifier(currentProfileIdProvider).setValue(qint64(1));

        mixedPort = freePort();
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
        global->setContainer(&*store);
        global->presenter().hasNavigator = [] { return true; };
        global->presenter().notify = [](const QString &) {};
        container = CoreContainer::start(*store, [] { return true; });

        const std::string yaml =
            "proxies:\n  - {name: up, type: http, server: 127.0.0.1, port: " +
            std::to_string(upstream.port()) +
            "}\n  - {name: up2, type: http, server: 127.0.0.1, port: " + std::to_string(upstream.port()) +
            "}\nproxy-groups:\n"
            "  - {name: Proxy, type: select, proxies: [DIRECT, up, up2]}\n"
            "  - {name: Auto, type: url-test, proxies: [up, up2], url: '" +
            testUrl.toStdString() + "', interval: 300}\nrules: [\"MATCH,Proxy\"]\n";
        writeFile(paths.getProfilePath(QStringLiteral("1")), QByteArray::fromStdString(yaml));

        await(store->notifier(coreActionProvider).connectCore());
        ASSERT_EQ(store->read(coreStatusProvider), CoreStatus::connected) << logs.all().toStdString();
        await(store->notifier(coreActionProvider).initCore());
        await(store->notifier(setupActionProvider).updateStatus(true, true));
        ASSERT_TRUE(store->read(isStartProvider)) << logs.all().toStdString();
        ASSERT_TRUE(spinUntil([&] { return store->read(currentGroupsStateProvider).value.size() == 2; }))
            << logs.all().toStdString();

        view = std::make_unique<ProxiesTabView>(*store);
        view->resize(500, 600);
        view->show();
        pump();
    }

    void TearDown() override
    {
        view.reset();
        if (container)
            container->dispose();
        if (service)
            await(service->destroy());
        container.reset();
        useGlobal.reset();
        global.reset();
        link.reset();
        store.reset();
        profiles.reset();
        useService.reset();
        service.reset();
        qunsetenv("MORVANE_CORE_SCENARIO");
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    QString path(const QString &name) const { return QDir(home.path()).filePath(name); }
    QString socketPath() const { return path(QStringLiteral("run/core.sock")); }

    // The "now" of a group as the core reports it after a fresh refresh.
    std::optional<QString> coreChoice(const QString &groupName)
    {
        await(store->notifier(proxiesActionProvider).updateGroups());
        const std::optional<Group> group = GroupsExt::getGroup(store->read(groupsProvider), groupName);
        return group ? group->now : std::nullopt;
    }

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
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    std::optional<store::Store> store;
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::optional<GlobalState> global;
    std::optional<GlobalStateOverride> useGlobal;
    std::unique_ptr<CoreContainer> container;
    std::unique_ptr<ProxiesTabView> view;
};

TEST_F(ProxiesViewCore, ADelayTestOfTheGroupFillsItsCards)
{
    ASSERT_EQ(view->currentIndex(), 0);
    ProxyGroupView *page = view->pageOf(QStringLiteral("Proxy"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->currentProxies().size(), 3);

    const int sortBefore = store->read(sortNumProvider);
    await(view->delayTestCurrentGroup());
    EXPECT_EQ(store->read(sortNumProvider), sortBefore + 1);
    // DIRECT is not tested; both real nodes show a measured delay through the upstream proxy.
    EXPECT_EQ(page->lookAt(0).chip.kind, DelayChipKind::untested);
    for (qsizetype i : {1, 2}) {
        const ProxyCardLook look = page->lookAt(i);
        EXPECT_EQ(look.chip.kind, DelayChipKind::fast) << look.name.toStdString() << logs.all().toStdString();
        EXPECT_TRUE(look.chip.text.endsWith(QStringLiteral(" ms")));
    }
    EXPECT_GE(upstream.requestLines.size(), 2u);
}

TEST_F(ProxiesViewCore, TappingACardChangesTheCoresSelection)
{
    ProxyGroupView *page = view->pageOf(QStringLiteral("Proxy"));
    ASSERT_NE(page, nullptr);
    const QPoint onUp2 = page->cellRect(2).topLeft() + QPoint(8, page->rowHeight() / 2);
    input::click(page->viewport(), onUp2);
    EXPECT_EQ(store->read(currentProfileProvider)->selectedMap.value(QStringLiteral("Proxy")), "up2");
    EXPECT_TRUE(page->lookAt(2).selected);

    // After the debounce the core uses it.
    std::optional<QString> choice;
    for (int attempt = 0; attempt < 15 && choice != QStringLiteral("up2"); ++attempt) {
        spinUntil([] { return false; }, 300);
        choice = coreChoice(QStringLiteral("Proxy"));
    }
    EXPECT_EQ(choice, QStringLiteral("up2")) << logs.all().toStdString();
}

} // namespace
