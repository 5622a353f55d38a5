#pragma once

#include "api/api_service.h"
#include "common/common_print.h"
#include "common/preferences.h"
#include "models/ppanel_adapters.h"
#include "models/remote_config.h"
#include "providers/derived_state.h"
#include "providers/runtime_state.h"
#include "providers/subscription_profile_sync.h"
#include "remote_config/config_service.h"
#include "support/fake_panel.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/temporary_home.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace synctest {

using testpanel::Dialect;
using testpanel::FakePanel;
using testpanel::Reply;
using testsupport::run;
using namespace std::chrono_literals;

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The failure text of `task`, or nothing when it succeeds.
template <typename T> std::optional<std::string> failureOf(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
        return std::nullopt;
    } catch (const std::exception &error) {
        return std::string(error.what());
    }
}

using TemporaryHome = testsupport::TemporaryHome;

using LogLines = testsupport::LogCapture;

// A profile the development core loads and can carry traffic with: one direct line in a select group;
// connections to `blockedPort` are refused, so a refused request shows that this profile is in force.
inline std::string subscriptionYaml(const std::string &lineName = "line-1", int blockedPort = 0)
{
    std::string yaml = "proxies:\n"
                       "  - {name: " +
                       lineName +
                       ", type: direct}\n"
                       "proxy-groups:\n"
                       "  - {name: Proxy, type: select, proxies: [" +
                       lineName +
                       "]}\n"
                       "rules:\n";
    if (blockedPort > 0)
        yaml += "  - DST-PORT," + std::to_string(blockedPort) + ",REJECT\n";
    return yaml + "  - MATCH,Proxy\n";
}

// The panel side of every test: the process-wide panel client against a fake panel of either dialect,
// a remote-configuration service of its own (no sources; the panel is its only host), signed out and
// with empty preferences at the start. The fake panel's subscription routes serve `servedYaml`.
class PanelSide
{
  public:
    explicit PanelSide(testpanel::FakePanelOptions options = {.ppanelRowsCarrySubscribeUrl = true})
        : panel(options)
    {
        run(preferences().clearPreferences());
        m_config = std::make_unique<ConfigService>(settings());
        m_useConfig = std::make_unique<ConfigServiceOverride>(*m_config);
        apiService().installPanelClientLinks();
        remoteConfigSource().setCurrent(std::nullopt);
        apiService().updateBaseUrl(std::nullopt);
        run(apiService().clearSavedToken());
        PpanelAdapters::clearUserSubscribe();
        serveSubscription([](const testpanel::FakeAccount &) { return subscriptionYaml(); });
    }

    ~PanelSide()
    {
        remoteConfigSource().setCurrent(std::nullopt);
        apiService().updateBaseUrl(std::nullopt);
        PpanelAdapters::clearUserSubscribe();
        m_useConfig.reset();
        m_config.reset();
    }

    PanelSide(const PanelSide &) = delete;
    PanelSide &operator=(const PanelSide &) = delete;

    static ConfigService::Settings settings()
    {
        ConfigService::Settings settings;
        settings.connectTimeout = 3s;
        settings.sendTimeout = 3s;
        settings.receiveTimeout = 3s;
        settings.probeTimeout = 3s;
        settings.quickProbeTimeout = 3s;
        return settings;
    }

    // The subscription routes of both dialects answer the owner of the token with `yaml(owner)`; an
    // unknown token is refused.
    void serveSubscription(std::function<std::string(const testpanel::FakeAccount &)> yaml)
    {
        const auto handler = [this, yaml](const testpanel::RecordedRequest &request) {
            const auto owner = panel.accountForSubscribeToken(request.queryParam("token").value_or(""));
            if (!owner)
                return Reply::text(403, "unknown subscription token");
            return Reply::text(200, yaml(*owner), "text/yaml; charset=utf-8")
                .withHeader("subscription-userinfo", "upload=" + std::to_string(owner->upload) +
                                                         "; download=" + std::to_string(owner->download) +
                                                         "; total=" + std::to_string(owner->transferEnable))
                .withHeader("content-disposition", "attachment; filename*=UTF-8''Morvane%20demo");
        };
        panel.route("GET", "/api/v1/client/subscribe", handler);
        panel.route("GET", "/v1/client/subscribe", handler);
    }

    static std::string subscriptionPath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? "/api/v1/client/subscribe" : "/v1/client/subscribe";
    }
    static std::string subscribeInfoPath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? "/api/v1/user/getSubscribe" : "/v1/public/user/subscribe";
    }

    // The panel's remote configuration in force and its API base as the panel client's base URL.
    void useDialect(Dialect dialect)
    {
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(dialect)));
        apiService().updateBaseUrl(dialect == Dialect::ppanel ? panel.ppanelBase() : panel.legacyApiRoot());
    }

    // Signs the demo account of the dialect in, as the sign-in page does.
    void signIn(Dialect dialect)
    {
        useDialect(dialect);
        const bool ppanel = dialect == Dialect::ppanel;
        run(apiService().login(
            QString::fromLatin1(ppanel ? FakePanel::ppanelDemoEmail : FakePanel::legacyDemoEmail),
            QString::fromLatin1(ppanel ? FakePanel::ppanelDemoPassword : FakePanel::legacyDemoPassword)));
    }

    static std::string demoEmail(Dialect dialect)
    {
        return dialect == Dialect::ppanel ? FakePanel::ppanelDemoEmail : FakePanel::legacyDemoEmail;
    }

    FakePanel panel;

  private:
    std::unique_ptr<ConfigService> m_config;
    std::unique_ptr<ConfigServiceOverride> m_useConfig;
};

inline const char *dialectName(Dialect dialect)
{
    return dialect == Dialect::ppanel ? "ppanel" : "legacy";
}

inline std::optional<Profile> managedProfile(store::Store &store)
{
    return ProfilesExt::getProfile(store.read(profilesProvider), Profile::subscriptionProfileId);
}

} // namespace synctest
