#pragma once

// The remote configuration and the choice of the panel API host.
//
// The provider publishes its configuration in several places that may be blocked on the user's network:
// HTTPS URLs and DNS names whose TXT records (read through DNS-over-HTTPS resolvers) carry the payload.
// fetchConfig() asks every source at once and keeps the first configuration whose panel hosts answer;
// the configuration in force is remoteConfigSource().current(), cached encrypted under the secure
// preference "cached_remote_config" and loaded back at the next start. The chosen API base URL is handed
// to the panel client through the PanelLink hook.
//
// Everything runs on the event loop. Operations that several callers may start at once (the fetch, the
// availability check, the silent refresh, a probe run) share one pending result; resetApiUrl() drops
// them, and results of runs started before a reset are never applied.

#include "common/completer.h"
#include "common/http_exchange.h"
#include "models/remote_config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class DirectiveProxyFactory;

class ConfigService : public QObject
{
    Q_OBJECT

  public:
    // What a build (or a test) decides: where the configuration lives and how long to wait for it.
    struct Settings
    {
        // Source locations: https URLs (http only on the loopback interface) or DNS names.
        QStringList sources;
        // DNS-over-HTTPS JSON endpoints with scheme and path ("https://host/resolve"); the first two are
        // raced, the third is asked when both gave nothing.
        std::array<QString, 3> resolvers;

        std::chrono::milliseconds connectTimeout{15000};
        std::chrono::milliseconds sendTimeout{15000};
        std::chrono::milliseconds receiveTimeout{20000};
        // Each of the two raced resolvers, and the third one.
        std::chrono::milliseconds raceResolverTimeout{6000};
        std::chrono::milliseconds lastResolverTimeout{12000};
        // Send and receive bounds of a host probe (the connection bound stays connectTimeout).
        std::chrono::milliseconds probeTimeout{8000};
        std::chrono::milliseconds quickProbeTimeout{4000};
        // How long a successful probe vouches for a host.
        std::chrono::milliseconds hostFreshness{300000};
        // Larger responses are refused with the `configDataTooLarge` text.
        qint64 maxResponseBytes = 5242880;

        // The build's values (CMake cache variables).
        static Settings fromBuild();
    };

    // Links to the panel client, installed by the panel client (tests install fakes). Without a link the
    // panel base URL reads as none and setting it does nothing.
    struct PanelLink
    {
        std::function<std::optional<QString>()> apiBaseUrl;
        std::function<void(std::optional<QString>)> updateBaseUrl;
    };
    // The panel client's embedded fallback route. Without one, enabling it gives false and every request
    // goes direct.
    struct FallbackRoute
    {
        std::function<QCoro::Task<bool>(QString testUrl, std::optional<RemoteConfig> config)> enable;
        std::function<void()> disable;
        // A proxy directive for the URL: "DIRECT" or "PROXY host:port". Called from Qt's network threads.
        std::function<QString(const QUrl &)> findProxy;
    };

    explicit ConfigService(Settings settings = Settings::fromBuild(), QObject *parent = nullptr);
    ~ConfigService() override;
    ConfigService(const ConfigService &) = delete;
    ConfigService &operator=(const ConfigService &) = delete;

    // --- Configuration ------------------------------------------------------------------------------

    // Without force, the current configuration when there is one; else joins the fetch in flight or
    // starts one over all sources. Throws std::runtime_error with the text to show.
    QCoro::Task<RemoteConfig> fetchConfig(bool forceRefresh = false);
    // True when a configuration is present or the cached one was loaded (no host is validated by it).
    QCoro::Task<bool> loadCachedRemoteConfig();
    // Makes sure a configuration is there, refreshing it in the background when it is usable and waiting
    // for the sources when its subscription User-Agent is blank. Never throws.
    QCoro::Task<> ensureOssConfigLoaded();
    // A forced fetch whose failure is swallowed; single-flight.
    QCoro::Task<> refreshRemoteConfigSilently();

    // A configuration is present and declares the PPanel dialect.
    bool apiUsesPpanelRoutes() const;
    static bool ossDeclaresPpanel(const std::optional<RemoteConfig> &config);
    // Reads the dialect that the last applied configuration declared ("api_uses_ppanel_routes").
    QCoro::Task<> loadCachedOssPanelKind();
    bool cachedUsesPpanelRoutes() const { return m_cachedUsesPpanelRoutes; }

    void cacheCommConfig(nlohmann::ordered_json config, bool isPpanel);
    void cachePpanelSiteData(nlohmann::ordered_json data);
    const std::optional<nlohmann::ordered_json> &commConfig() const { return m_commConfig; }
    bool commConfigIsPpanel() const { return m_commConfigIsPpanel; }
    const std::optional<nlohmann::ordered_json> &ppanelSiteData() const { return m_ppanelSiteData; }

    // --- Hosts and availability ---------------------------------------------------------------------

    // The API base URL to use (also handed to the panel client), or none when no host answers.
    QCoro::Task<std::optional<QString>> findAvailableHost(bool force = false, QSet<QString> excludeUrls = {});
    // Failover: another working host than `currentUrl`, or none.
    QCoro::Task<std::optional<QString>> findNextAvailableHost(QString currentUrl);
    // Whether the panel can be reached; the outcome stays in availabilityStatus(). Single-flight.
    QCoro::Task<bool> checkAvailability(bool forceRefresh = false);
    QCoro::Task<> awaitAvailabilityCheckIfInFlight();
    // The panel client's base URL is set, the last check succeeded and that URL was validated recently.
    bool isHostReady() const;
    // Forgets the configuration, the cache, the hosts and every run in flight.
    void resetApiUrl();

    // None (ready), "CONFIG_ERROR", "API_HOST_ERROR" or "UNKNOWN_ERROR".
    const std::optional<QString> &availabilityStatus() const { return m_availabilityStatus; }
    // Why the last probe run found no host.
    const std::optional<QString> &lastHostError() const { return m_lastHostError; }
    const std::optional<QString> &availableHostUrl() const { return m_availableHostUrl; }

    // The client for every request of this service; its proxy follows the fallback route's findProxy.
    QNetworkAccessManager &httpClient();

    void setPanelLink(PanelLink link);
    void setFallbackRoute(FallbackRoute route);

    // --- Host entry forms ---------------------------------------------------------------------------
    // A panel host entry is a host name, an origin, or a full API root with a path.

    // The entry itself when it has a path; else its origin (https when it names no scheme) followed by
    // "/api/v1" (legacy) or "/v1" (PPanel).
    static QString apiRootForHostEntry(const QString &entry, bool isPpanel);
    // The form in which base URLs are compared, excluded and validated: trimmed, without trailing "/",
    // and for PPanel normalised (ending in "/").
    static QString canonicalApiBaseUrl(const QString &url, bool isPpanel);
    // Where a host is probed: the legacy guest comm config, or the PPanel site configuration.
    static QString preferredTestUrlForApiRoot(const QString &apiRoot, bool isPpanel);
    // False only for plain-http URLs off the loopback interface (127.0.0.0/8, ::1, localhost): sources,
    // resolvers and panel hosts are read over https, except for local development and tests.
    static bool isAllowedHttpLocation(const QString &location);

  private:
    struct HostProbeResult
    {
        QString apiRoot;
        std::optional<nlohmann::ordered_json> commConfig;
        bool isPpanel = false;
        std::optional<nlohmann::ordered_json> siteData;
    };
    // An error text (or none) and a probe result (or none) of one host entry.
    using HostCheck = std::pair<std::optional<QString>, std::optional<HostProbeResult>>;
    struct ProbeRun;
    struct SourceFetch;
    using RaceResult = Completer<std::optional<RemoteConfig>>;

    // Sources (config_service_sources.cpp).
    QCoro::Task<RemoteConfig> fetchConfigImpl();
    QCoro::Task<> runSource(std::shared_ptr<SourceFetch> fetch, QString location, bool isDns);
    QCoro::Task<std::optional<RemoteConfig>> fetchFromUrl(QString location);
    QCoro::Task<std::optional<RemoteConfig>> fetchFromDnsTxtRecord(QString name);
    QCoro::Task<std::optional<RemoteConfig>> raceDomesticDnsTxt(QString name);
    QCoro::Task<> raceOne(std::shared_ptr<RaceResult> race, std::shared_ptr<int> remaining, QString name,
                          QString resolver, CancelTokenPtr token);
    QCoro::Task<std::optional<RemoteConfig>> fetchFromDnsProvider(QString name, QString resolver,
                                                                  std::chrono::milliseconds timeout,
                                                                  std::chrono::milliseconds sendTimeout,
                                                                  CancelTokenPtr token = {});
    static std::optional<RemoteConfig> processDnsTxtResponse(const nlohmann::ordered_json &answer);
    static std::optional<RemoteConfig> remoteConfigFromPayload(const nlohmann::ordered_json &payload);
    // A GET with the service's headers, bounds and size cap; host probes do not carry the shared token.
    HttpExchangeRequest baseRequest(const QUrl &url, bool hostProbe) const;
    CancelTokenPtr childOfSharedToken() const;

    // Applying and caching (config_service.cpp).
    void applyRemoteConfig(const RemoteConfig &config, std::optional<QString> availableHostUrl = {},
                           bool persistCache = true);
    void scheduleSilentRemoteConfigRefresh();
    QCoro::Task<> runFetch(std::shared_ptr<Completer<RemoteConfig>> pending);
    QCoro::Task<> runAvailabilityCheck(std::shared_ptr<Completer<bool>> pending, bool forceRefresh);
    QCoro::Task<bool> checkAvailabilityImpl(bool forceRefresh);
    QCoro::Task<std::optional<QString>> findAvailableHostImpl(bool force, QSet<QString> excludeUrls);
    QCoro::Task<> findAvailableHostInBackground();
    std::optional<QString> panelBaseUrl() const;
    void handToPanel(const QString &url);

    // Host probing (config_service_hosts.cpp).
    // The canonical API base URL of the first host entry that answers, or none. `stillWanted` (when
    // given) is asked at the moment a host answers: false drops the result unapplied.
    QCoro::Task<std::optional<QString>> firstAvailableHostUrl(RemoteConfig config, QSet<QString> excludeUrls,
                                                              std::function<bool()> stillWanted = {});
    QCoro::Task<> runCheck(std::shared_ptr<ProbeRun> run, QString entry);
    QCoro::Task<HostCheck> checkHost(QString entry, RemoteConfig config, quint64 generation);
    QCoro::Task<HostProbeResult> probeApiRoot(QString apiRoot, bool isPpanel, bool quick);
    void markHostValidated(const QString &url);
    void clearHostValidation();
    bool isHostValidationFresh(const QString &url) const;
    void applyHostProbeResult(const HostProbeResult &result);
    QString canonicalApiBaseUrl(const QString &url) const;
    static QString probeFailureMessage(std::exception_ptr error);
    // Decides every undecided probe run with nothing, so that its callers end.
    void dropProbeRuns();

    Settings m_settings;
    PanelLink m_panelLink;
    FallbackRoute m_fallbackRoute;
    QNetworkAccessManager *m_client = nullptr;
    // Owned by m_client.
    DirectiveProxyFactory *m_proxyFactory = nullptr;

    std::optional<QString> m_availableHostUrl;
    std::optional<std::chrono::milliseconds> m_hostValidatedAt;
    std::optional<QString> m_validatedHostUrl;
    std::optional<QString> m_availabilityStatus;
    std::optional<QString> m_lastHostError;
    std::optional<nlohmann::ordered_json> m_commConfig;
    bool m_commConfigIsPpanel = false;
    std::optional<nlohmann::ordered_json> m_ppanelSiteData;
    bool m_cachedUsesPpanelRoutes = false;
    quint64 m_probeGeneration = 0;
    CancelTokenPtr m_cancelToken;
    // Host probes do not stop on a reset (their reports are dropped instead); this stops them when the
    // service goes away.
    CancelTokenPtr m_probeCancelToken;

    std::shared_ptr<Completer<RemoteConfig>> m_fetchInFlight;
    std::shared_ptr<Completer<bool>> m_availabilityInFlight;
    std::shared_ptr<Completer<>> m_silentRefreshInFlight;
    std::vector<std::weak_ptr<ProbeRun>> m_probeRuns;

    // Coroutines that resume after the service is gone see this expired and stop.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The built-in location of the application-update document.
QString kUpdateUrl();

// The process-wide service, made on first use (unless a ConfigServiceOverride is in place).
ConfigService &configService();

// Makes configService() return `service` while this object lives; overrides nest.
class ConfigServiceOverride
{
  public:
    explicit ConfigServiceOverride(ConfigService &service);
    ~ConfigServiceOverride();
    ConfigServiceOverride(const ConfigServiceOverride &) = delete;
    ConfigServiceOverride &operator=(const ConfigServiceOverride &) = delete;

  private:
    ConfigService *m_previous;
};
