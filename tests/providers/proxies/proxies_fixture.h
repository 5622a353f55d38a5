#pragma once

#include "common/app_path.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/json_read.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/core_service.h"
#include "core/ipc_bridge.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace proxiestest {

using namespace std::chrono_literals;

// The core as the IPC server would present it: requests are recorded and answered from a table
// (method -> reply data) on the next loop turn; a method without an entry, or whose entry gives a
// discarded value, gets no answer.
class FakeCore : public IpcBridge
{
  public:
    std::map<std::string, std::function<Json(const Json &request)>> answers;
    std::vector<Json> sent;

    void restartIpcServer(const QString &, FrameSink frames, ErrorSink) override
    {
        m_frames = std::move(frames);
        frame(ipc_frame::ready);
    }
    std::optional<QString> sendIpcMessage(QByteArrayView message) override
    {
        const Json request = Json::parse(message.begin(), message.end());
        sent.push_back(request);
        const auto answer = answers.find(request["method"].get<std::string>());
        if (answer == answers.end())
            return std::nullopt;
        Json data = answer->second(request);
        if (data.is_discarded())
            return std::nullopt;
        const Json reply{
            {"method", request["method"]}, {"data", std::move(data)}, {"id", request["id"]}, {"code", 0}};
        QTimer::singleShot(0, &m_context, [this, reply] {
            frame(ipc_frame::data, QByteArray::fromStdString(reply.dump()));
        });
        return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> stopIpcServer() override { co_return std::nullopt; }
    void setPeerFilter(PeerFilter) override {}

    void connectCore() { frame(ipc_frame::connected); }
    void disconnectCore() { frame(ipc_frame::disconnected); }
    void answer(const std::string &method, Json data)
    {
        answers[method] = [data](const Json &) { return data; };
    }

    // The methods sent, in order.
    std::vector<std::string> methods() const
    {
        std::vector<std::string> names;
        for (const Json &request : sent)
            names.push_back(request["method"].get<std::string>());
        return names;
    }
    int count(const std::string &method) const
    {
        int n = 0;
        for (const Json &request : sent)
            n += request["method"] == method ? 1 : 0;
        return n;
    }
    // The data of every request of `method`, decoded when it was sent as JSON text.
    std::vector<Json> dataOf(const std::string &method) const
    {
        std::vector<Json> data;
        for (const Json &request : sent) {
            if (request["method"] != method)
                continue;
            const Json &value = request["data"];
            data.push_back(value.is_string() ? Json::parse(value.get<std::string>()) : value);
        }
        return data;
    }

  private:
    void frame(char kind, QByteArrayView payload = {})
    {
        if (m_frames)
            m_frames(ipc_frame::make(kind, payload));
    }

    FrameSink m_frames;
    QObject m_context;
};

// The core's report of its proxies: `groups` as (name, type, members, now), every other member
// listed as a node.
struct ReportGroup
{
    std::string name;
    std::string type = "Selector";
    std::vector<std::string> members;
    std::optional<std::string> now = std::nullopt;
    std::optional<std::string> testUrl = std::nullopt;
};

inline Json reportOf(const std::vector<ReportGroup> &groups)
{
    Json proxies = Json::object();
    Json all = Json::array();
    for (const ReportGroup &group : groups) {
        Json object{{"name", group.name}, {"type", group.type}, {"all", group.members}, {"hidden", false}};
        if (group.now)
            object["now"] = *group.now;
        if (group.testUrl)
            object["testUrl"] = *group.testUrl;
        proxies[group.name] = object;
        all.push_back(group.name);
    }
    for (const ReportGroup &group : groups) {
        for (const std::string &member : group.members) {
            if (!proxies.contains(member)) {
                proxies[member] = Json{{"name", member}, {"type", "Shadowsocks"}};
                all.push_back(member);
            }
        }
    }
    return Json{{"proxies", proxies}, {"all", all}};
}

inline Group groupOf(const QString &name, const QStringList &members,
                     std::optional<QString> now = std::nullopt, GroupType type = GroupType::Selector)
{
    Group group;
    group.name = name;
    group.type = type;
    group.now = std::move(now);
    group.hidden = false;
    for (const QString &member : members)
        group.all.append(Proxy{.name = member, .type = QStringLiteral("Shadowsocks"), .now = std::nullopt});
    return group;
}

inline QStringList namesOf(const Group &group)
{
    QStringList names;
    for (const Proxy &member : group.all)
        names.append(member.name);
    return names;
}

// A state store wired as the program wires it: the database-backed profile list mirrored into the
// store and handed to the profile actions, a fake core behind the core controller, and a clock that
// moves only when the test says so.
class ProxiesFixture : public dbtest::DbFixture
{
  protected:
    void SetUp() override
    {
        commonPrint().setOutput([this](const QString &line) { logs.append(line); });
        profiles = std::make_unique<Profiles>(db());
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        ProfilesAction::Hooks hooks;
        hooks.profiles = profiles.get();
        store.notifier(profilesActionProvider).setHooks(std::move(hooks));
        // The settings slices the actions read are watched by the program's views and saver; here the
        // fixture keeps them.
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(appSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(proxiesStyleSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        CoreIpcAuth::rotateSessionAuth();
        core->connectCore();
    }

    void TearDown() override
    {
        CoreIpcAuth::clearSessionAuth();
        commonPrint().setOutput({});
    }

    ProxiesAction &action() { return store.notifier(proxiesActionProvider); }

    // A current profile with these stored selections and current group.
    void useProfile(const QMap<QString, QString> &selectedMap, std::optional<QString> currentGroupName = {})
    {
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("p");
        profile.selectedMap = selectedMap;
        profile.currentGroupName = std::move(currentGroupName);
        profiles->put(profile);
        store.notifier(currentProfileIdProvider).setValue(qint64(1));
    }
    std::optional<Profile> current() { return store.read(currentProfileProvider); }

    void setGroups(const QList<Group> &groups) { store.notifier(groupsProvider).setValue(groups); }

    // Lets queued replies of the fake core and finished work arrive.
    static void pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Moves the clock in small steps, letting replies arrive between them.
    void advance(std::chrono::milliseconds by)
    {
        for (auto passed = 0ms; passed < by; passed += 10ms) {
            pump();
            clock.advance(10ms);
        }
        pump();
    }
    // Lets the loop and the workers run until `done` holds, moving the clock 10 ms whenever nothing is
    // left to wait for, up to `limit` of clock time.
    bool drive(const std::function<bool()> &done, std::chrono::milliseconds limit)
    {
        for (auto passed = 0ms; passed <= limit; passed += 10ms) {
            if (dbtest::waitUntil(done, 20))
                return true;
            clock.advance(10ms);
        }
        return done();
    }
    // Runs the loop (clock still) until `done` holds; background builds finish on worker threads.
    static bool settle(const std::function<bool()> &done) { return dbtest::waitUntil(done, 5000); }

    bool logged(const QString &fragment) const
    {
        for (const QString &line : logs) {
            if (line.contains(fragment))
                return true;
        }
        return false;
    }

    QTemporaryDir home;
    AppPath paths{AppPath::Directories{home.path(), home.path(), home.path()}};
    AppPathOverride usePaths{paths};
    FakeClock clock;
    ClockOverride useClock{clock};
    QStringList logs;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    CoreEventManager events;
    CoreService service{CoreServiceOptions{QStringLiteral("/tmp/unused.sock"), QString(), core, &events}};
    CoreServiceOverride useService{service};
    store::Store store;
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::vector<store::Subscription> keep;
};

} // namespace proxiestest
