#pragma once

#include "common/json_read.h"
#include "models/remote_config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the fallback route needs of the program's state; the global state fills it in when it is made.
struct EmbeddedProxyHost
{
    // The application has attached and the main proxy runs. Empty: it does not run.
    std::function<bool()> isMainProxyRunning;
    // Writes the core's configuration file, the one a profile apply writes, and makes the next apply
    // write its own again. Empty: nothing can be written and the route stays off.
    std::function<QCoro::Task<>(Json config)> writeCoreConfig;
};

// The process-wide host; tests replace members and restore them afterwards.
EmbeddedProxyHost &embeddedProxyHost();

// The panel's way around a blocked network: the remote configuration may list fallback proxies in the
// core's own format. When no panel host answers directly, this sets the running core up with a minimal
// configuration of those proxies on mixed port 7892, picks the fastest one by delay tests, selects it in
// the core's "GLOBAL" group and from then on routes the panel and remote-configuration clients through
// "PROXY localhost:7892" until the remote configuration is reset.
//
// Everything but findProxy runs on the event loop. findProxy is asked by Qt from its network threads:
// it reads only the atomic flag and the route snapshot of VantorHttpOverrides, never the state store.
class EmbeddedProxyService
{
  public:
    static constexpr int mixedPort = 7892;
    static constexpr char groupName[] = "GLOBAL";

    EmbeddedProxyService() = default;
    // A route on another mixed port, so that a second copy of the core (a test beside the running
    // program) need not find 7892 free.
    explicit EmbeddedProxyService(int port) : m_port(port) {}
    EmbeddedProxyService(const EmbeddedProxyService &) = delete;
    EmbeddedProxyService &operator=(const EmbeddedProxyService &) = delete;

    // Switches the route on with the fallback proxies of `config`, else of the current remote
    // configuration, else of a freshly fetched one. False when none can be had or nothing works.
    QCoro::Task<bool> enableFromRemoteConfig(QString testUrl,
                                             std::optional<RemoteConfig> config = std::nullopt);
    // Switches the route on with these proxies. Never throws: every failure gives false with the route off.
    QCoro::Task<bool> enableWithProxies(std::vector<Json> proxies, QString testUrl);
    // Routing off; the core keeps whatever configuration it has.
    void disable();
    bool isEnabled() const { return m_enabled.load(); }
    // The mixed port of the route: 7892 unless given.
    int port() const { return m_port; }

    // "DIRECT", or "PROXY localhost:<port>": port() while the route is on, else the running main proxy's
    // mixed port. Thread-safe.
    QString findProxy(const QUrl &uri) const;

    // The application has attached and the main proxy runs; false when that cannot be read.
    static bool _isMainProxyRunning();
    // Entries with a non-empty "name" and "type" as text, first of each name; throws JsonReadError for
    // an entry that is not an object.
    static std::vector<Json> _normalizeProxies(const std::vector<Json> &proxies);
    // The configuration written for the core.
    static Json runtimeConfig(const std::vector<Json> &proxies, const QStringList &names,
                              int port = mixedPort);

  private:
    QCoro::Task<bool> enable(std::vector<Json> proxies, QString testUrl,
                             std::optional<QString> remoteTestUrl);
    QCoro::Task<> _ensureProxyRuntime(std::vector<Json> proxies, QStringList names,
                                      std::optional<QString> remoteTestUrl);
    QCoro::Task<std::optional<QString>> _selectAvailableProxy(QStringList names, QString testUrl,
                                                              std::optional<QString> remoteTestUrl);

    const int m_port = mixedPort;
    std::atomic<bool> m_enabled{false};
    // JSON text of the list last written into the core's configuration.
    std::optional<std::string> m_appliedProxies;
    bool m_settingUp = false;
};

// The process-wide service, made on first use (safe from any thread).
EmbeddedProxyService &embeddedProxyService();

// Makes embeddedProxyService() return `service` while this object lives (tests); overrides nest.
class EmbeddedProxyServiceOverride
{
  public:
    explicit EmbeddedProxyServiceOverride(EmbeddedProxyService &service);
    ~EmbeddedProxyServiceOverride();
    EmbeddedProxyServiceOverride(const EmbeddedProxyServiceOverride &) = delete;
    EmbeddedProxyServiceOverride &operator=(const EmbeddedProxyServiceOverride &) = delete;

  private:
    EmbeddedProxyService *m_previous;
};
