/*
 * Keeps a remote configuration and a working API host chosen from it ready for the rest of the
 * program. fetchConfig, checkAvailability and the silent refresh each share one running operation
 * among their callers, through a Completer held in a member slot. applyRemoteConfig puts a
 * configuration in force, and findAvailableHostImpl settles on a host and hands it to the panel
 * link. Coroutines here may resume after a reset or after the service is destroyed, so they keep a
 * weak pointer to m_alive, and often a copy of m_probeGeneration, and test these before using
 * members again.
 */
#include "remote_config/config_service.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "common/directive_proxy_factory.h"
#include "common/json_parse.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"

#if __has_include("config_service_settings.h")
#include "config_service_settings.h"
#endif

#include <QNetworkAccessManager>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#ifndef MORVANE_CONFIG_SOURCE_0
// The #ifndef guards keep a value given by the build or by config_service_settings.h, which is why
// that header is included above them.
#define MORVANE_CONFIG_SOURCE_0 ""
#endif
#ifndef MORVANE_CONFIG_SOURCE_1
#define MORVANE_CONFIG_SOURCE_1 ""
#endif
#ifndef MORVANE_UPDATE_URL
#define MORVANE_UPDATE_URL ""
#endif
#ifndef MORVANE_DOH_RESOLVER_0
#define MORVANE_DOH_RESOLVER_0 "https://dns.alidns.com/resolve"
#endif
#ifndef MORVANE_DOH_RESOLVER_1
#define MORVANE_DOH_RESOLVER_1 "https://doh.pub/dns-query"
#endif
#ifndef MORVANE_DOH_RESOLVER_2
#define MORVANE_DOH_RESOLVER_2 "https://cloudflare-dns.com/dns-query"
#endif
#ifndef MORVANE_CONFIG_MASK_BYTE
// mask and MaskedText::text must use the same byte, because XOR with it twice restores the input:
// 'h' is 0x68, 0x68 ^ 0x5a is 0x32, and 0x32 ^ 0x5a is 0x68 again.
#define MORVANE_CONFIG_MASK_BYTE 0x5a
#endif

namespace {

// The built-in locations are kept masked in the binary, so that a plain search of the executable does
// not list the provider's addresses; they are unmasked when first used.
template <std::size_t N> struct MaskedText
{
    // N counts the literal's terminating zero, which is masked along with the text.
    std::array<char, N> bytes{};

    QString text() const
    {
        // One byte shorter than the array, to leave out the terminator: "abc" has N = 4 and gives
        // three bytes. The buffer may start uninitialised because the loop writes each of them.
        QByteArray plain(qsizetype(N - 1), Qt::Uninitialized);
        for (std::size_t i = 0; i + 1 < N; ++i)
            plain[qsizetype(i)] = char(std::uint8_t(bytes[i]) ^ std::uint8_t(MORVANE_CONFIG_MASK_BYTE));
        return QString::fromUtf8(plain);
    }
};

// consteval forces the XOR to happen at compile time, so the constants below are initialised with
// masked bytes rather than computed from plain text at run time.
template <std::size_t N> consteval MaskedText<N> mask(const char (&text)[N])
{
    MaskedText<N> masked;
    for (std::size_t i = 0; i < N; ++i)
        masked.bytes[i] = char(std::uint8_t(text[i]) ^ std::uint8_t(MORVANE_CONFIG_MASK_BYTE));
    return masked;
}

constexpr auto kCfgUrl0 = mask(MORVANE_CONFIG_SOURCE_0);
constexpr auto kCfgUrl1 = mask(MORVANE_CONFIG_SOURCE_1);
constexpr auto kUpdateUrlMasked = mask(MORVANE_UPDATE_URL);
constexpr auto kResolver0 = mask(MORVANE_DOH_RESOLVER_0);
constexpr auto kResolver1 = mask(MORVANE_DOH_RESOLVER_1);
constexpr auto kResolver2 = mask(MORVANE_DOH_RESOLVER_2);

// Not owned. While it is set, configService() returns it instead of the process-wide instance.
ConfigService *g_serviceOverride = nullptr;

// Values for m_availabilityStatus: no configuration could be had, a configuration is there but no
// host was found, or an exception ended the check. An empty status means no error is recorded.
const QString kConfigError = QStringLiteral("CONFIG_ERROR");
const QString kApiHostError = QStringLiteral("API_HOST_ERROR");
const QString kUnknownError = QStringLiteral("UNKNOWN_ERROR");

// Rethrows the stored exception so that the catch clauses can sort it by type; the pointer must
// not be null. The JSON clause has to come before std::exception, its base class, or it would not
// be reached.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const nlohmann::ordered_json::exception &e) {
        // The library's text quotes the input it stopped at, which may be part of the payload.
        return QStringLiteral("invalid JSON (") + QString::number(e.id) + QStringLiteral(")");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Writes that must not hold up (or fail) the operation that caused them.
QCoro::Task<> writeBoolQuietly(QString key, bool value)
{
    try {
        co_await preferences().setBool(std::move(key), value);
    } catch (...) {
    }
}

// A value is stored and nullopt removes the key. Callers drop the task, so the arguments are taken
// by value and live in the coroutine frame until the write ends.
QCoro::Task<> writeSecureQuietly(QString key, std::optional<QString> value)
{
    try {
        if (value)
            co_await securePreferences().setString(std::move(key), *value);
        else
            co_await securePreferences().remove(std::move(key));
    } catch (...) {
    }
}

// Serves both as the text stored in the cache and as the measure of whether two configurations
// differ, so a change to the serialised form makes applyRemoteConfig see a change too.
QString cacheText(const RemoteConfig &config)
{
    return QString::fromStdString(toOssCacheJson(config).dump());
}

} // namespace

// ---- settings and construction ----

ConfigService::Settings ConfigService::Settings::fromBuild()
{
    Settings settings;
    // Blank entries are skipped and the others keep their order, so the first source stays ahead
    // of the second.
    for (const QString &source : {kCfgUrl0.text(), kCfgUrl1.text()}) {
        if (!source.trimmed().isEmpty())
            settings.sources.append(source.trimmed());
    }
    settings.resolvers = {kResolver0.text(), kResolver1.text(), kResolver2.text()};
    return settings;
}

// Unmasks the text anew on each call.
QString kUpdateUrl()
{
    return kUpdateUrlMasked.text();
}

// Both tokens exist before the client is created. createClient gets the address of m_proxyFactory,
// which setFallbackRoute later dereferences without a check.
ConfigService::ConfigService(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_cancelToken(std::make_shared<CancelToken>()),
      m_probeCancelToken(std::make_shared<CancelToken>())
{
    m_client = DirectiveProxyFactory::createClient({}, this, &m_proxyFactory);
}

ConfigService::~ConfigService()
{
    // Everything still running resumes below (the tokens end the exchanges at once) and sees that the
    // service is gone.
    m_alive.reset();
    // Guards that compare generations fail from here on as well, which has to be in place before
    // the cancellations below resume anything.
    ++m_probeGeneration;
    m_cancelToken->cancel(QStringLiteral("closed"));
    m_probeCancelToken->cancel(QStringLiteral("closed"));
    dropProbeRuns();
    const auto closed = std::make_exception_ptr(std::runtime_error("remote configuration service closed"));
    // The slot is emptied before the completer is finished, so code resumed by it finds no
    // operation in flight. Waiters for a configuration get an error because there is no value to
    // give them; a check can simply answer false, and a refresh just ends. The runs themselves
    // test isCompleted later and do not complete a second time.
    if (auto fetch = std::exchange(m_fetchInFlight, nullptr); fetch && !fetch->isCompleted())
        fetch->completeError(closed);
    if (auto check = std::exchange(m_availabilityInFlight, nullptr); check && !check->isCompleted())
        check->complete(false);
    if (auto refresh = std::exchange(m_silentRefreshInFlight, nullptr); refresh && !refresh->isCompleted())
        refresh->complete();
}

QNetworkAccessManager &ConfigService::httpClient()
{
    return *m_client;
}

// Either callback may be left empty; panelBaseUrl and handToPanel test for that before calling.
void ConfigService::setPanelLink(PanelLink link)
{
    m_panelLink = std::move(link);
}

void ConfigService::setFallbackRoute(FallbackRoute route)
{
    // findProxy has to be read before the next line moves the route away.
    m_proxyFactory->setDirective(route.findProxy);
    m_fallbackRoute = std::move(route);
}

// Empty when no callback is linked, otherwise whatever the callback answers, which may be empty or
// blank too; callers test for both.
std::optional<QString> ConfigService::panelBaseUrl() const
{
    if (!m_panelLink.apiBaseUrl)
        return std::nullopt;
    return m_panelLink.apiBaseUrl();
}

void ConfigService::handToPanel(const QString &url)
{
    if (m_panelLink.updateBaseUrl)
        m_panelLink.updateBaseUrl(url);
}

// ---- configuration ----

QCoro::Task<RemoteConfig> ConfigService::fetchConfig(bool forceRefresh)
{
    // Without forceRefresh a configuration in force is returned at once, and no source is asked.
    if (!forceRefresh && currentRemoteConfig())
        co_return *currentRemoteConfig();
    // A caller that arrives during a fetch joins it, whether or not either of them asked for a
    // forced refresh.
    auto pending = m_fetchInFlight;
    if (!pending) {
        pending = std::make_shared<Completer<RemoteConfig>>();
        // The slot is filled before runFetch starts, since a QCoro task begins running at the
        // call. Were it filled afterwards, a fetch that ended at once would leave its finished
        // completer in the slot and later callers would get that old result.
        m_fetchInFlight = pending;
        // Runs on its own: every caller, this one included, waits on the shared result.
        runFetch(pending);
    }
    // The wait is on a copy in this frame, while runFetch completes the object behind the pointer;
    // copies of a Completer therefore have to share one state.
    Completer<RemoteConfig> result = *pending;
    co_return co_await result;
}

// Collects a value or an exception first, then frees the slot, then completes. In that order a
// caller that resumes and fetches again starts a new run instead of joining the one that just
// ended.
QCoro::Task<> ConfigService::runFetch(std::shared_ptr<Completer<RemoteConfig>> pending)
{
    const std::weak_ptr<int> alive = m_alive;
    std::exception_ptr failure;
    std::optional<RemoteConfig> config;
    try {
        auto impl = fetchConfigImpl();
        config = co_await impl;
    } catch (...) {
        failure = std::current_exception();
    }
    // After a resetApiUrl the slot may be empty or hold a newer fetch, and clearing that one would
    // let a second run start beside it. alive is tested first because the members are gone once it
    // has expired.
    if (!alive.expired() && m_fetchInFlight == pending)
        m_fetchInFlight = nullptr;
    // The destructor completes waiting callers itself, in which case there is nothing left to
    // deliver.
    if (pending->isCompleted())
        co_return;
    if (config)
        pending->complete(std::move(*config));
    else
        pending->completeError(failure);
}

// True means that a configuration is in force afterwards, whether it came from the cache or was
// there already. A missing, empty, unreadable or non-object cache entry gives false, and failures
// are logged, not thrown.
QCoro::Task<bool> ConfigService::loadCachedRemoteConfig()
{
    if (currentRemoteConfig())
        co_return true;
    const std::weak_ptr<int> alive = m_alive;
    const quint64 generation = m_probeGeneration;
    try {
        const std::optional<QString> text =
            co_await securePreferences().getString(QString::fromLatin1(SecureKeys::cachedRemoteConfig));
        if (alive.expired())
            co_return false;
        // A reset while the cache was read has removed it; the text read before does not count.
        if (generation != m_probeGeneration)
            co_return false;
        // A fetch may have finished during the read; its configuration must not be replaced by the
        // older cached one.
        if (currentRemoteConfig())
            co_return true;
        if (!text || text->isEmpty())
            co_return false;
        const auto json = jsontext::parseOrThrow(*text);
        if (!json.is_object())
            co_return false;
        const RemoteConfig config = fromJson<RemoteConfig>(normalizeStringKeyMap(json));
        // persistCache is false because the text just came from the cache: nothing needs writing
        // back, and what is known about hosts is kept.
        applyRemoteConfig(config, std::nullopt, false);
        co_return true;
    } catch (...) {
        commonPrint().log(QStringLiteral("loadCachedRemoteConfig failed: ") +
                              errorText(std::current_exception()),
                          LogLevel::warning);
        co_return false;
    }
}

// Failures are swallowed, so a caller has to look at currentRemoteConfig() afterwards to learn
// whether anything was loaded. With nothing cached it waits for a fetch; with a usable
// configuration it returns at once and refreshes in the background.
QCoro::Task<> ConfigService::ensureOssConfigLoaded()
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        if (!currentRemoteConfig()) {
            co_await loadCachedRemoteConfig();
            if (alive.expired())
                co_return;
            if (!currentRemoteConfig()) {
                try {
                    co_await fetchConfig();
                } catch (...) {
                }
                co_return;
            }
        }
        if (!currentRemoteConfig()->subscribeUa.trimmed().isEmpty()) {
            scheduleSilentRemoteConfigRefresh();
            co_return;
        }
        // Without a subscription User-Agent the configuration is not complete enough to use: wait for the
        // sources.
        try {
            co_await fetchConfig(true);
        } catch (...) {
            // The incomplete configuration stays in force, and one more attempt is made in the
            // background.
            if (!alive.expired())
                scheduleSilentRemoteConfigRefresh();
        }
    } catch (...) {
    }
}

// A call made during a running refresh waits for that one and starts no other. Fetch failures are
// logged at most, so waiting on this does not report whether the refresh worked.
QCoro::Task<> ConfigService::refreshRemoteConfigSilently()
{
    auto pending = m_silentRefreshInFlight;
    if (pending) {
        Completer<> running = *pending;
        co_await running;
        co_return;
    }
    pending = std::make_shared<Completer<>>();
    // Set before the first suspension, so that scheduleSilentRemoteConfigRefresh sees the refresh
    // as running from the start.
    m_silentRefreshInFlight = pending;
    const std::weak_ptr<int> alive = m_alive;
    try {
        co_await fetchConfig(true);
    } catch (const std::exception &e) {
        if (!alive.expired())
            commonPrint().log(QStringLiteral("silent remote config refresh failed: ") +
                                  QString::fromUtf8(e.what()),
                              LogLevel::warning);
    } catch (...) {
    }
    // resetApiUrl may have emptied the slot and a newer refresh taken it; only this run's own
    // entry is cleared.
    if (!alive.expired() && m_silentRefreshInFlight == pending)
        m_silentRefreshInFlight = nullptr;
    if (!pending->isCompleted())
        pending->complete();
}

void ConfigService::scheduleSilentRemoteConfigRefresh()
{
    // Returning here avoids a coroutine that would do nothing but wait for the running refresh.
    if (m_silentRefreshInFlight)
        return;
    // Not awaited: it runs to its end on its own.
    refreshRemoteConfigSilently();
}

// Judged by the configuration in force alone, so it is false while none is loaded, whatever
// m_cachedUsesPpanelRoutes holds.
bool ConfigService::apiUsesPpanelRoutes() const
{
    return ossDeclaresPpanel(currentRemoteConfig());
}

bool ConfigService::ossDeclaresPpanel(const std::optional<RemoteConfig> &config)
{
    return config && panelKindFromOssType(config->type) == PanelKind::ppanel;
}

// Reads back the flag that applyRemoteConfig stored, so the panel kind of an earlier run is known
// before a configuration is loaded. A missing or unreadable value counts as false.
QCoro::Task<> ConfigService::loadCachedOssPanelKind()
{
    const std::weak_ptr<int> alive = m_alive;
    bool value = false;
    try {
        value = (co_await preferences().getBool(QString::fromLatin1(PreferenceKeys::apiUsesPpanelRoutes)))
                    .value_or(false);
    } catch (...) {
        value = false;
    }
    if (!alive.expired())
        m_cachedUsesPpanelRoutes = value;
}

// The data and its panel kind are stored together, and a changed configuration or a reset clears
// both.
void ConfigService::cacheCommConfig(nlohmann::ordered_json config, bool isPpanel)
{
    m_commConfig = std::move(config);
    m_commConfigIsPpanel = isPpanel;
}

void ConfigService::cachePpanelSiteData(nlohmann::ordered_json data)
{
    m_ppanelSiteData = std::move(data);
}

// Puts a configuration in force. With persistCache false only the current configuration, the panel
// flag and a given host are updated; with true the cache is written as well, and a changed
// configuration discards what was stored about the old one and starts a new host search.
void ConfigService::applyRemoteConfig(const RemoteConfig &config, std::optional<QString> availableHostUrl,
                                      bool persistCache)
{
    // Has to be copied before setCurrent replaces it, or the comparison further down would set the
    // new configuration against itself.
    const std::optional<RemoteConfig> previous = currentRemoteConfig();
    remoteConfigSource().setCurrent(config);

    m_cachedUsesPpanelRoutes = ossDeclaresPpanel(config);
    // Not awaited; the member already has the new value, and a failed write affects only what a
    // later start reads back.
    writeBoolQuietly(QString::fromLatin1(PreferenceKeys::apiUsesPpanelRoutes), m_cachedUsesPpanelRoutes);

    if (availableHostUrl) {
        m_availableHostUrl = *availableHostUrl;
        markHostValidated(canonicalApiBaseUrl(*availableHostUrl));
    }

    if (!persistCache)
        return;
    const QString text = cacheText(config);
    writeSecureQuietly(QString::fromLatin1(SecureKeys::cachedRemoteConfig), text);
    // Compares serialised text, so a refresh that brings the same content keeps the validated host
    // and the panel data. With no previous configuration it counts as changed.
    if (previous && cacheText(*previous) == text)
        return;
    // A new or changed configuration: what was learnt about the hosts of the old one no longer holds.
    m_commConfig.reset();
    m_commConfigIsPpanel = false;
    m_ppanelSiteData.reset();
    clearHostValidation();
    m_availableHostUrl.reset();
    // Started last and not awaited, so the search begins after the old host state is gone.
    findAvailableHostInBackground();
}

QCoro::Task<> ConfigService::findAvailableHostInBackground()
{
    try {
        co_await findAvailableHost(true);
    } catch (...) {
    }
}

// ---- hosts and availability ----

QCoro::Task<std::optional<QString>> ConfigService::findAvailableHost(bool force, QSet<QString> excludeUrls)
{
    // Turns each failure into "no host". checkAvailabilityImpl calls findAvailableHostImpl
    // directly instead, because it has to tell an exception (UNKNOWN_ERROR) from an empty result
    // (API_HOST_ERROR).
    try {
        co_return co_await findAvailableHostImpl(force, std::move(excludeUrls));
    } catch (const std::exception &e) {
        commonPrint().log(QStringLiteral("findAvailableHost failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
        co_return std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Works in three steps: make sure there is a configuration, try the host already in use unless
// force is set, then search the configured hosts without the excluded ones. An exception from
// fetchConfig passes through to the caller.
QCoro::Task<std::optional<QString>> ConfigService::findAvailableHostImpl(bool force,
                                                                         QSet<QString> excludeUrls)
{
    const std::weak_ptr<int> alive = m_alive;
    if (!currentRemoteConfig()) {
        co_await loadCachedRemoteConfig();
        if (alive.expired())
            co_return std::nullopt;
        if (!currentRemoteConfig()) {
            co_await fetchConfig();
            if (alive.expired())
                co_return std::nullopt;
        }
    }
    if (!currentRemoteConfig())
        co_return std::nullopt;
    // A copy, because the configuration in force can be replaced while the probes below are
    // suspended.
    const RemoteConfig config = *currentRemoteConfig();
    if (config.hosts.isEmpty())
        co_return std::nullopt;
    const bool isPpanel = ossDeclaresPpanel(config);
    // Whatever this search learns belongs to the configuration in hand; a reset makes it worthless.
    const quint64 generation = m_probeGeneration;

    // Excluded addresses are brought to the same canonical form as the candidates, so a different
    // spelling of one host still matches.
    QSet<QString> excluded;
    for (const QString &url : std::as_const(excludeUrls))
        excluded.insert(canonicalApiBaseUrl(url, isPpanel));

    // The host found earlier comes first, and the panel's own base address is used only when none
    // is remembered. A forced search skips both and goes straight to the list.
    if (!force) {
        std::optional<QString> current;
        if (m_availableHostUrl) {
            current = canonicalApiBaseUrl(*m_availableHostUrl, isPpanel);
        } else if (const auto base = panelBaseUrl(); base && !base->trimmed().isEmpty()) {
            current = canonicalApiBaseUrl(*base, isPpanel);
        }
        if (current && !current->isEmpty() && !excluded.contains(*current) &&
            isAllowedHttpLocation(*current)) {
            // A recent validation spares the network: the host is handed over without being
            // probed.
            if (isHostValidationFresh(*current)) {
                handToPanel(*current);
                co_return current;
            }
            std::optional<HostProbeResult> result;
            try {
                // An exception from the probe is treated like an empty result: this host does not
                // answer, and the search goes on.
                result = co_await probeApiRoot(*current, isPpanel, true);
            } catch (...) {
                result.reset();
            }
            // Tested before the result is stored, so a probe that began before a reset cannot
            // bring the old host back.
            if (alive.expired() || generation != m_probeGeneration)
                co_return std::nullopt;
            if (result) {
                applyHostProbeResult(*result);
                markHostValidated(*current);
                handToPanel(*current);
                co_return current;
            }
            // The failed host is forgotten and also excluded, so the search below does not spend
            // time probing it again.
            m_availableHostUrl.reset();
            clearHostValidation();
            excluded.insert(*current);
        }
    }

    const auto found = co_await firstAvailableHostUrl(config, excluded);
    if (alive.expired() || generation != m_probeGeneration || !found)
        co_return std::nullopt;
    handToPanel(*found);
    co_return found;
}

// Moves away from a host that the caller found unusable. The remembered host and its validation
// are dropped first, and the forced search skips the base address the panel still holds. If
// currentUrl is the only configured host, the result is empty.
QCoro::Task<std::optional<QString>> ConfigService::findNextAvailableHost(QString currentUrl)
{
    const std::weak_ptr<int> alive = m_alive;
    if (!currentRemoteConfig()) {
        co_await loadCachedRemoteConfig();
        if (alive.expired())
            co_return std::nullopt;
    }
    if (!currentRemoteConfig())
        co_return std::nullopt;
    m_availableHostUrl.reset();
    clearHostValidation();
    QSet<QString> exclude;
    exclude.insert(currentUrl);
    auto search = findAvailableHost(true, std::move(exclude));
    co_return co_await search;
}

// Concurrent callers share one check and one answer; the forceRefresh of a caller that joins a
// running check has no effect.
QCoro::Task<bool> ConfigService::checkAvailability(bool forceRefresh)
{
    auto pending = m_availabilityInFlight;
    if (!pending) {
        pending = std::make_shared<Completer<bool>>();
        // As in fetchConfig, the slot is filled before the run starts, because the run may finish
        // before the call returns.
        m_availabilityInFlight = pending;
        runAvailabilityCheck(pending, forceRefresh);
    }
    Completer<bool> result = *pending;
    co_return co_await result;
}

// An exception becomes false here, so waiting callers see a plain answer; the reason is left in
// m_availabilityStatus by checkAvailabilityImpl.
QCoro::Task<> ConfigService::runAvailabilityCheck(std::shared_ptr<Completer<bool>> pending, bool forceRefresh)
{
    const std::weak_ptr<int> alive = m_alive;
    bool ok = false;
    try {
        ok = co_await checkAvailabilityImpl(forceRefresh);
    } catch (...) {
        ok = false;
    }
    if (!alive.expired() && m_availabilityInFlight == pending)
        m_availabilityInFlight = nullptr;
    if (!pending->isCompleted())
        pending->complete(ok);
}

QCoro::Task<bool> ConfigService::checkAvailabilityImpl(bool forceRefresh)
{
    // superseded below tests alive before it compares generations. The order matters: the
    // comparison reads a member, which is not allowed once the service is gone.
    const std::weak_ptr<int> alive = m_alive;
    const quint64 generation = m_probeGeneration;
    // A reset in the middle makes this check's outcome meaningless: it ends without recording one.
    const auto superseded = [&] { return alive.expired() || generation != m_probeGeneration; };

    if (!currentRemoteConfig()) {
        try {
            co_await loadCachedRemoteConfig();
        } catch (...) {
            if (superseded())
                co_return false;
            m_availabilityStatus = kUnknownError;
            co_return false;
        }
        if (superseded())
            co_return false;
    }

    // A forced check forgets the host and waits for the sources. An unforced one waits only when
    // nothing is loaded; otherwise it goes on with the configuration in hand and refreshes it in
    // the background.
    if (forceRefresh || !currentRemoteConfig()) {
        if (forceRefresh) {
            m_availableHostUrl.reset();
            clearHostValidation();
        }
        try {
            co_await fetchConfig(forceRefresh);
        } catch (const std::exception &e) {
            commonPrint().log(QStringLiteral("remote config fetch failed: ") + QString::fromUtf8(e.what()),
                              LogLevel::warning);
        } catch (...) {
        }
        if (superseded())
            co_return false;
        // A failed refresh still leaves a configuration loaded before usable.
        if (!currentRemoteConfig()) {
            m_availabilityStatus = kConfigError;
            co_return false;
        }
    } else {
        scheduleSilentRemoteConfigRefresh();
    }

    std::optional<QString> host;
    try {
        QSet<QString> noExclusions;
        // forceRefresh is passed on as force, so a forced check probes the configured hosts
        // instead of accepting a recent validation.
        auto search = findAvailableHostImpl(forceRefresh, std::move(noExclusions));
        host = co_await search;
    } catch (...) {
        if (superseded())
            co_return false;
        m_availabilityStatus = kUnknownError;
        co_return false;
    }
    if (superseded())
        co_return false;
    if (!host) {
        m_availabilityStatus = kApiHostError;
        co_return false;
    }
    // Errors of earlier checks are cleared only on success; until then isHostReady keeps answering
    // false when a status is recorded.
    m_availabilityStatus.reset();
    m_lastHostError.reset();
    co_return true;
}

// Starts nothing itself: with no check running it returns at once, and the outcome of a running
// one is not passed on.
QCoro::Task<> ConfigService::awaitAvailabilityCheckIfInFlight()
{
    auto pending = m_availabilityInFlight;
    if (!pending)
        co_return;
    try {
        Completer<bool> running = *pending;
        co_await running;
    } catch (...) {
    }
}

// Answers from stored state without any network access. It needs a base address from the panel, no
// recorded error and a fresh validation.
bool ConfigService::isHostReady() const
{
    const auto base = panelBaseUrl();
    if (!base || base->trimmed().isEmpty() || m_availabilityStatus)
        return false;
    // With no configuration in force, the address validated last is tested in place of the panel's
    // base address.
    std::optional<QString> url;
    if (currentRemoteConfig())
        url = canonicalApiBaseUrl(*base);
    else
        url = m_validatedHostUrl;
    return url && isHostValidationFresh(*url);
}

// Returns the service to having no configuration and no host, and removes the cached copy. Work
// already running is not waited for; it finds out from the changed generation that its results no
// longer count.
void ConfigService::resetApiUrl()
{
    // Comes before the cancellation, which may resume waiting coroutines at once; they must
    // already see the new generation.
    ++m_probeGeneration;
    // The new token is in place before the old one is cancelled, so a request started from resumed
    // code is not cancelled along with the old ones.
    const CancelTokenPtr previous = std::exchange(m_cancelToken, std::make_shared<CancelToken>());
    try {
        previous->cancel(QStringLiteral("resetApiUrl"));
    } catch (...) {
    }
    // Called directly because handToPanel takes an address, while this clears the panel's base
    // address with nullopt.
    if (m_panelLink.updateBaseUrl)
        m_panelLink.updateBaseUrl(std::nullopt);
    remoteConfigSource().setCurrent(std::nullopt);
    m_availableHostUrl.reset();
    clearHostValidation();
    // Emptying the slot lets a new refresh start at once. The old run holds its own pointer to the
    // completer, so it still releases its waiters.
    m_silentRefreshInFlight = nullptr;
    writeSecureQuietly(QString::fromLatin1(SecureKeys::cachedRemoteConfig), std::nullopt);
    m_availabilityStatus.reset();
    m_lastHostError.reset();
    m_commConfig.reset();
    m_commConfigIsPpanel = false;
    m_ppanelSiteData.reset();
    m_cachedUsesPpanelRoutes = false;
    writeBoolQuietly(QString::fromLatin1(PreferenceKeys::apiUsesPpanelRoutes), false);
    // Unlike the destructor, this leaves the completers open: runFetch and runAvailabilityCheck
    // own them jointly and finish them when the cancelled work returns. New callers start fresh
    // runs meanwhile.
    m_fetchInFlight = nullptr;
    m_availabilityInFlight = nullptr;
    if (m_fallbackRoute.disable)
        m_fallbackRoute.disable();
    // Callers still waiting on a run of the old generation end now (with nothing) instead of when its
    // slowest probe gives up.
    dropProbeRuns();
}

// ---- the process-wide instance ----

ConfigService &configService()
{
    // Looked up on each call, so an override also affects code that used the normal instance
    // before; a reference kept from an earlier call does not follow it.
    if (g_serviceOverride)
        return *g_serviceOverride;
    // Never destroyed: its network objects must not outlive the application object at exit.
    static ConfigService *instance = new ConfigService;
    return *instance;
}

// Remembers the override that was active, so overrides can be nested. They have to be destroyed in
// reverse order, as scoped objects are, and the given service has to outlive its override because
// only its address is kept.
ConfigServiceOverride::ConfigServiceOverride(ConfigService &service) : m_previous(g_serviceOverride)
{
    g_serviceOverride = &service;
}

ConfigServiceOverride::~ConfigServiceOverride()
{
    // Restores the outer override, or null, after which configService() returns the process-wide
    // instance again.
    g_serviceOverride = m_previous;
}
