/*
 * Sets up the ground for tests that run a ConfigService against loopback servers. A test registers
 * its hosts and sources, passes the source addresses to settings(), hands the result to
 * makeService() and runs a fetch on the service it gets back. The service reports the host it
 * picks through a FakePanel, which the test then reads. The current configuration and the stored
 * preferences live outside the fixture, so SetUp() clears them before each test.
 */
#pragma once

#include "support/temporary_home.h"
#include "remote_config/config_service.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "state.h"
#include "support/http_fixture.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

// GoogleTest finds this overload through the namespace of QString, so it has to stay outside
// cfgtest. It makes failed comparisons print the text itself.
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace cfgtest {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

inline QString qs(const char *text)
{
    return QString::fromUtf8(text);
}

// A remote configuration payload with every key the record requires.
inline Json configJson(const QStringList &hosts, const QString &type = QStringLiteral("v2board"),
                       const QString &subscribeUa = QStringLiteral("ua-1"))
{
    Json json = {
        {"host_source", ""},
        {"Customer", ""},
        {"crisp", ""},
        {"InviteLink", ""},
        {"UpdateUrl", ""},
        {"hosts", Json::array()},
        {"Carousel", Json::array()},
        {"type", type.toStdString()},
    };
    for (const QString &host : hosts)
        json["hosts"].push_back(host.toStdString());
    // An empty subscribeUa leaves the key out altogether instead of writing an empty value.
    if (!subscribeUa.isEmpty())
        json["SubscribeUa"] = subscribeUa.toStdString();
    return json;
}

inline RemoteConfig configOf(const QStringList &hosts, const QString &type = QStringLiteral("v2board"),
                             const QString &subscribeUa = QStringLiteral("ua-1"))
{
    return fromJson<RemoteConfig>(normalizeStringKeyMap(configJson(hosts, type, subscribeUa)));
}

inline QString origin(const testhttp::LoopbackServer &server)
{
    // There is no slash at the end, so tests can append a path such as /api/v1 directly.
    return QStringLiteral("http://127.0.0.1:%1").arg(server.port());
}

// A legacy panel host answering its guest comm config.
inline void serveLegacyHost(testhttp::LoopbackServer &server, int status = 200,
                            std::string body = R"({"data":{"is_email_verify":1}})")
{
    server.get("/api/v1/guest/comm/config",
               [status, body](const testhttp::Request &) { return testhttp::Reply::text(status, body); });
}

inline void serveJson(testhttp::LoopbackServer &server, const std::string &path, const Json &json)
{
    // Dumped once and captured by value, so the handler depends on neither json nor this call's
    // frame when a request comes in later.
    const std::string body = json.dump();
    server.get(path, [body](const testhttp::Request &) { return testhttp::Reply::text(200, body); });
}

// Runs the event loop until `done` holds or `timeoutMs` passed (for work a call starts in the background).
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the clock, so one that already holds passes even with a
    // timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The text of the failure of `task`, or nothing when it succeeds.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task)
{
    // Only exceptions derived from std::exception become text; others pass through to the test.
    try {
        testsupport::run(std::move(task));
        return std::nullopt;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// The panel client's side of the link, as far as the service sees it.
struct FakePanel
{
    std::optional<QString> baseUrl;
    int updates = 0;

    ConfigService::PanelLink link()
    {
        // Both callbacks capture this, so the panel must stay at its address and outlive the
        // service that holds the link.
        return {[this] { return baseUrl; },
                [this](std::optional<QString> url) {
                    baseUrl = std::move(url);
                    ++updates;
                }};
    }
};

using PreferencesHome = testsupport::TemporaryHome;

class ConfigServiceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test starts without a configuration, a cache or a remembered dialect.
        remoteConfigSource().setCurrent(std::nullopt);
        testsupport::run(securePreferences().remove(QString::fromLatin1(SecureKeys::cachedRemoteConfig)));
        testsupport::run(preferences().remove(QString::fromLatin1(PreferenceKeys::apiUsesPpanelRoutes)));
    }

    void TearDown() override
    {
        // The service goes first, so that it no longer exists when the configuration is cleared.
        m_service.reset();
        remoteConfigSource().setCurrent(std::nullopt);
    }

    // Short bounds: every server here is on the loopback interface.
    static ConfigService::Settings settings(QStringList sources = {})
    {
        ConfigService::Settings settings;
        settings.sources = std::move(sources);
        settings.connectTimeout = 3s;
        settings.sendTimeout = 3s;
        settings.receiveTimeout = 3s;
        settings.raceResolverTimeout = 3s;
        settings.lastResolverTimeout = 3s;
        settings.probeTimeout = 3s;
        settings.quickProbeTimeout = 3s;
        return settings;
    }

    // Replaces the earlier service, which ends the life of any reference a previous call returned.
    // m_panel is kept, so its baseUrl and updates carry over from one service to the next.
    ConfigService &makeService(ConfigService::Settings settings)
    {
        m_service = std::make_unique<ConfigService>(std::move(settings));
        m_service->setPanelLink(m_panel.link());
        return *m_service;
    }

    // Needs an earlier makeService() call; until then m_service is null.
    ConfigService &service() { return *m_service; }

    std::optional<QString> cachedText()
    {
        return testsupport::run(
            securePreferences().getString(QString::fromLatin1(SecureKeys::cachedRemoteConfig)));
    }

    // The order matters: members are destroyed from last to first, so m_service goes before the
    // m_panel its callbacks point to, and the override goes before the state it was given.
    GlobalState m_global;
    GlobalStateOverride m_useGlobal{m_global};
    FakePanel m_panel;
    std::unique_ptr<ConfigService> m_service;
};

} // namespace cfgtest
