#pragma once

#include "support/temporary_home.h"
#include "support/log_capture.h"
#include "api/panel_session.h"
#include "api/ppanel_http.h"
#include "api/api_service.h"
#include "common/common_print.h"
#include "remote_config/config_service.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "models/remote_config.h"
#include "support/fake_panel.h"
#include "support/run_task.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace sessiontest {

using Json = nlohmann::ordered_json;
using testpanel::Dialect;
using testpanel::FakePanel;
using testpanel::Reply;
using testsupport::run;
using namespace std::chrono_literals;

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The text of the failure of `task`, or nothing when it succeeds.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
        return std::nullopt;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// The outcome of an operation as one comparable text: its result shown by `show`, or "!" and the
// failure's text.
template <typename T>
std::string outcomeOf(QCoro::Task<T> task, const std::function<std::string(const T &)> &show)
{
    try {
        return show(run(std::move(task)));
    } catch (const std::exception &e) {
        return "!" + std::string(e.what());
    }
}

inline std::string outcomeOf(QCoro::Task<> task)
{
    try {
        run(std::move(task));
        return "done";
    } catch (const std::exception &e) {
        return "!" + std::string(e.what());
    }
}

using PreferencesHome = testsupport::TemporaryHome;

using testsupport::LogCapture;

// The process-wide panel client against a fake panel of either dialect, with a remote-configuration
// service of its own that has no sources (so nothing leaves the machine), signed out and with empty
// preferences at the start of each test.
class SessionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        run(preferences().clearPreferences());
        startPanelClient();
        run(api().clearSavedToken());
        m_savedHooks = panelSessionHooks();
        panelSessionHooks() = PanelSessionHooks{};
    }

    // The panel client on a remote-configuration service of this test, naming no panel; the preferences
    // and the sign-in saved there stay as they are.
    void startPanelClient()
    {
        m_config = std::make_unique<ConfigService>(settings());
        m_useConfig = std::make_unique<ConfigServiceOverride>(*m_config);
        api().installPanelClientLinks();
        remoteConfigSource().setCurrent(std::nullopt);
        api().updateBaseUrl(std::nullopt);
    }

    void TearDown() override
    {
        panelSessionHooks() = m_savedHooks;
        remoteConfigSource().setCurrent(std::nullopt);
        api().updateBaseUrl(std::nullopt);
        m_useConfig.reset();
        m_config.reset();
    }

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

    static ApiService &api() { return apiService(); }
    ConfigService &config() { return *m_config; }

    // A loaded remote configuration of the dialect, naming no host, and the panel's base URL.
    void useDialect(Dialect dialect)
    {
        usePanel(dialect, dialect == Dialect::ppanel ? panel.ppanelBase() : panel.legacyApiRoot());
    }
    // The same for the panel at `base` (a panel of another process).
    static void usePanel(Dialect dialect, const QString &base)
    {
        RemoteConfig remote;
        remote.type = dialect == Dialect::ppanel ? QStringLiteral("ppanel") : QStringLiteral("v2board");
        remote.subscribeUa = QStringLiteral("test-ua");
        remoteConfigSource().setCurrent(remote);
        api().updateBaseUrl(base);
    }

    // useDialect, signed in with that dialect's demo account.
    void signIn(Dialect dialect)
    {
        useDialect(dialect);
        const bool legacy = dialect == Dialect::legacy;
        run(api().saveToken(qs(legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken),
                            qs(legacy ? FakePanel::legacyDemoEmail : FakePanel::ppanelDemoEmail)));
    }

    static std::string legacyPath(const std::string &path) { return "/api/v1" + path; }
    static std::string ppanelPath(const std::string &path) { return "/v1/" + path; }

    // The raw preferences file as it is on disk.
    static Json preferencesFile()
    {
        QFile file(preferences().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return Json::object();
        const QByteArray bytes = file.readAll();
        return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }

    static std::optional<QString> secure(const char *key)
    {
        return run(securePreferences().getString(QString::fromLatin1(key)));
    }
    static void setSecure(const char *key, const QString &value)
    {
        ASSERT_TRUE(run(securePreferences().setString(QString::fromLatin1(key), value)));
    }

    FakePanel panel;

  private:
    std::unique_ptr<ConfigService> m_config;
    std::unique_ptr<ConfigServiceOverride> m_useConfig;
    PanelSessionHooks m_savedHooks;
};

} // namespace sessiontest
