/*
 * Gives the profile tests a complete environment without a core: temporary program paths, a
 * database-backed profile list, a loopback server and a state store. SetUp first redirects the
 * paths, then the profile services, then loads the list and hands it to the profile actions as
 * hooks. The callbacks write into plain counters and vectors of the fixture, which tests read
 * afterwards or change beforehand to steer the next call. Because these callbacks hold the
 * fixture's address, they must not be called after it is gone.
 */
#pragma once

#include "common/app_path.h"
#include "common/request.h"
#include "database/db_fixture.h"
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "support/http_fixture.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace profiletest {

// A profile file the core accepts: it has proxies.
inline const std::string goodYaml = "proxies:\n  - {name: a, type: ss, server: 1.2.3.4, port: 8388}\n";

// Runs a task to its end on the event loop and gives its failure text ("" when it succeeded).
template <typename T> std::string failureOf(QCoro::Task<T> task)
{
    // Only exceptions derived from std::exception become text; any other type leaves the function
    // and fails the test. The text is copied into the result before the exception object ends.
    try {
        dbtest::run(std::move(task));
    } catch (const std::exception &error) {
        return error.what();
    }
    return {};
}

// The program's data under a temporary directory, a loopback subscription server, a core stand-in that
// accepts exactly the files that have a "proxies:" line, and a state store with the profile list wired
// into the profile actions.
class ProfilesFixture : public dbtest::DbFixture
{
  protected:
    void SetUp() override
    {
        // The temporary folder is created before the paths that name it come into use.
        QDir().mkpath(m_tmp.path() + QStringLiteral("/tmp"));
        m_paths = std::make_unique<AppPath>(AppPath::Directories{
            .home = dataDir(), .temp = m_tmp.path() + QStringLiteral("/tmp"), .downloads = m_tmp.path()});
        m_usePaths = std::make_unique<AppPathOverride>(*m_paths);
        m_useServices = std::make_unique<ProfileExtension::ServicesOverride>(ProfileExtension::Services{
            .validateConfig = [this](QString path) -> QCoro::Task<QString> {
                // Path and permissions are noted during the check, since the update removes its
                // temporary copy afterwards and a test could no longer ask the file.
                validated.push_back(path);
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                validatedModes.push_back(QFileInfo(path).permissions());
                // An empty string means accepted. The search covers the whole text, so "proxies:
                // [old]" passes and "rules:" alone does not.
                co_return file.readAll().contains("proxies:") ? QString()
                                                              : QStringLiteral("no proxies in file");
            },
            .hasSubscriptionUserAgent = [this] { return remoteUserAgentReady; },
            .ensureOssConfigLoaded = [this]() -> QCoro::Task<> {
                ++ossLoads;
                co_return;
            },
        });

        profiles = std::make_unique<Profiles>(db());
        // The list loads asynchronously. Waiting here keeps tests from adding to or comparing a
        // list whose first load is still to come.
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        keepCurrentId = store.listen(currentProfileIdProvider, [](const auto *, const auto &) {});
        // The hooks receive a bare pointer to the list, which the fixture continues to own.
        action().setHooks(ProfilesAction::Hooks{
            .profiles = profiles.get(),
            .applyProfileDebounce = [this] { ++applyRequests; },
            .updateStatus = [this](bool on) -> QCoro::Task<> {
                statusCalls.push_back(on);
                co_return;
            },
            .subscribeHosts = [this] { return subscribeHosts; },
            .clearCoreConfig = [this]() -> QCoro::Task<> {
                ++coreClears;
                co_return;
            },
        });
    }

    ProfilesAction &action() { return store.notifier(profilesActionProvider); }
    int coreClears = 0;

    // Lets every write started so far reach the table and its delivery replace the list, so that a late
    // delivery of an older write cannot undo what a test does next.
    void settle()
    {
        // The read waits on the database for the writes before it. The condition below never
        // holds, so waitUntil keeps the event loop turning until its limit of 100 runs out, which
        // leaves time for the deliveries.
        dbtest::run(db().profilesDao().all());
        dbtest::waitUntil([] { return false; }, 100);
    }

    QString profilePath(qint64 id) const { return m_paths->getProfilePath(QString::number(id)); }
    QString providersPath(qint64 id) const { return m_paths->getProvidersDirPath(QString::number(id)); }
    QByteArray fileContent(const QString &path) const
    {
        QFile file(path);
        // The marker separates a missing file from an empty one, which would otherwise both give
        // an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void writeFile(const QString &path, const QByteArray &content) const
    {
        // Parent folders are made first, so a test can write straight into a nested providers
        // path.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }
    QString privateTemp() const { return m_paths->privateTempDirPath(); }
    // Files left in the program's private temporary directory.
    QStringList leftoverTemporaries() const
    {
        return QDir(m_paths->privateTempDirPath()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    Profile urlProfile(qint64 id, const QString &path, const QString &label = QString()) const
    {
        Profile profile;
        profile.id = id;
        profile.label = label;
        // The URL holds the address of this fixture's own server, so a path works only after
        // serve() has registered it.
        profile.url = server.url(path).toString();
        // Tests of the automatic update rely on this interval of 24 hours. The last update date
        // stays unset, which makes a new profile due at once.
        profile.autoUpdateDuration = std::chrono::hours(24);
        return profile;
    }

    void serve(const std::string &path, testhttp::Reply reply)
    {
        // The reply is captured by value and copied out per request, so one registration can
        // answer many downloads.
        server.get(path, [reply](const testhttp::Request &) { return reply; });
    }
    static testhttp::Reply yamlReply(const std::string &body = goodYaml)
    {
        return testhttp::Reply::text(200, body);
    }

    testhttp::LoopbackServer server;
    // Three different texts let a test tell from the request header which kind of agent was
    // chosen.
    Request request{Request::UserAgents{.browser = [] { return QStringLiteral("browser"); },
                                        .effective = [] { return QStringLiteral("global"); },
                                        .subscription = [] { return QStringLiteral("subscription/2"); }}};
    // Declared after the request it refers to, so it is destroyed first. The store and its
    // subscription below follow the same order.
    RequestOverride useRequest{request};
    store::Store store;
    store::Subscription keepCurrentId;
    std::unique_ptr<Profiles> profiles;

    // While true, updates do not call ensureOssConfigLoaded; tests set it to false to see ossLoads
    // rise.
    bool remoteUserAgentReady = true;
    int ossLoads = 0;
    int applyRequests = 0;
    std::vector<bool> statusCalls;
    QStringList subscribeHosts;
    std::vector<QString> validated;
    std::vector<QFile::Permissions> validatedModes;

  private:
    // Each override follows the object it points to, so members are destroyed in a usable order:
    // override first, then its target.
    std::unique_ptr<AppPath> m_paths;
    std::unique_ptr<AppPathOverride> m_usePaths;
    std::unique_ptr<ProfileExtension::ServicesOverride> m_useServices;
};

} // namespace profiletest
