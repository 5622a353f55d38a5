// Probing the panel hosts that a remote configuration lists, in either panel dialect.

#include "common/clock.h"
#include "common/common_print.h"
#include "common/json_parse.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "remote_config/config_service.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <stdexcept>

namespace {

// A probe that reached the host but did not like the answer; the text is the reason shown.
class ProbeFailure : public std::runtime_error
{
  public:
    // toStdString() encodes the text as UTF-8, and probeFailureMessage() decodes it with
    // fromUtf8(), so text outside ASCII survives the trip through what().
    explicit ProbeFailure(const QString &text) : std::runtime_error(text.toStdString()) {}
};

QString hostWithoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

bool startsWithScheme(const QString &text, const QString &scheme)
{
    return text.startsWith(scheme, Qt::CaseInsensitive);
}

} // namespace

struct ConfigService::ProbeRun
{
    // The checks of one run complete this and the caller of firstAvailableHostUrl() waits on it;
    // whoever completes it sets `decided` first, which keeps it to one completion.
    Completer<std::optional<QString>> done;
    bool decided = false;
    // The value of m_probeGeneration when the run began; once the two differ, reports of this run
    // are ignored.
    quint64 generation = 0;
    qsizetype total = 0;
    qsizetype reported = 0;
    // Failure texts in order of arrival, not in the order of the host entries.
    QStringList errors;
    RemoteConfig config;
    bool isPpanel = false;
    std::function<bool()> stillWanted;
};

bool ConfigService::isAllowedHttpLocation(const QString &location)
{
    const QString text = location.trimmed();
    // Anything else passes, including DNS names and bare host names, which apiRootForHostEntry()
    // turns into https roots when they have no path.
    if (!startsWithScheme(text, QStringLiteral("http://")))
        return true;
    const QString host = QUrl(text).host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here; any other host name gives a null address and is refused,
    // since nothing is resolved.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString ConfigService::canonicalApiBaseUrl(const QString &url, bool isPpanel)
{
    const QString base = hostWithoutTrailingSlashes(url.trimmed());
    return isPpanel ? PpanelAdapters::normalizePpanelApiBase(base) : base;
}

QString ConfigService::canonicalApiBaseUrl(const QString &url) const
{
    return canonicalApiBaseUrl(url, apiUsesPpanelRoutes());
}

QString ConfigService::apiRootForHostEntry(const QString &entry, bool isPpanel)
{
    // Trailing slashes go before the path test, so "host.example/" counts as a bare host and in
    // the legacy dialect becomes an https origin followed by "/api/v1".
    const QString text = hostWithoutTrailingSlashes(entry.trimmed());
    bool hasPath = false;
    bool hasScheme = true;
    // The search starts just behind the scheme (8 characters here, 7 for http), so the two slashes
    // of the scheme itself are not taken for a path.
    if (startsWithScheme(text, QStringLiteral("https://")))
        hasPath = text.indexOf(u'/', 8) >= 0;
    else if (startsWithScheme(text, QStringLiteral("http://")))
        hasPath = text.indexOf(u'/', 7) >= 0;
    else {
        hasScheme = false;
        hasPath = text.contains(u'/');
    }
    if (hasPath)
        return text;
    const QString origin = hasScheme ? text : QStringLiteral("https://") + text;
    return isPpanel ? PpanelAdapters::ppanelApiRootForOrigin(origin) : origin + QStringLiteral("/api/v1");
}

QString ConfigService::preferredTestUrlForApiRoot(const QString &apiRoot, bool isPpanel)
{
    const QString root = hostWithoutTrailingSlashes(apiRoot);
    return isPpanel ? PpanelAdapters::siteConfigUrl(root) : root + QStringLiteral("/guest/comm/config");
}

QString ConfigService::probeFailureMessage(std::exception_ptr error)
{
    // Rethrowing lets the handlers sort the error by type; the first match wins, so the specific
    // types have to stand before std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        const QString kindName = qName(e.kind());
        const QString message = QString::fromUtf8(e.what());
        switch (e.kind()) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::sendTimeout:
        case TransportErrorKind::receiveTimeout:
            return appLocalizations().hostProbeTimedOut();
        case TransportErrorKind::cancel:
            return appLocalizations().hostProbeCancelled();
        case TransportErrorKind::connectionError:
            return appLocalizations().hostProbeUnreachable();
        // The most precise reason wins: the status of the received response, then a status carried
        // by the error alone, then the detail text, then the message or the name of the kind.
        case TransportErrorKind::badResponse:
            if (e.response())
                return QStringLiteral("HTTP ") + QString::number(e.response()->statusCode);
            if (e.statusCode())
                return QStringLiteral("HTTP ") + QString::number(*e.statusCode());
            if (!e.detail().isEmpty())
                return e.detail();
            return message.isEmpty() ? kindName : message;
        default:
            return message.isEmpty() ? kindName : message;
        }
    } catch (const ResponseTooLargeError &) {
        return appLocalizations().configDataTooLarge();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return appLocalizations().hostProbeFailed();
    }
}

// Expects the canonical form of the URL, because isHostValidationFresh() compares the strings
// exactly.
void ConfigService::markHostValidated(const QString &url)
{
    m_hostValidatedAt = appClock().now();
    m_validatedHostUrl = url;
    m_availableHostUrl = url;
}

// m_availableHostUrl stays as it is; only the proof that the host answered recently is withdrawn.
void ConfigService::clearHostValidation()
{
    m_hostValidatedAt.reset();
    m_validatedHostUrl.reset();
}

bool ConfigService::isHostValidationFresh(const QString &url) const
{
    // The bound is exclusive: with the default of 300000 ms, a host validated exactly 300000 ms
    // ago is already stale.
    return m_hostValidatedAt && m_validatedHostUrl && *m_validatedHostUrl == url &&
           appClock().now() - *m_hostValidatedAt < m_settings.hostFreshness;
}

void ConfigService::applyHostProbeResult(const HostProbeResult &result)
{
    // A result without a comm config, such as a legacy host that answered with HTML, leaves the
    // previous one in place.
    if (result.commConfig) {
        m_commConfig = *result.commConfig;
        m_commConfigIsPpanel = result.isPpanel;
    }
    if (result.siteData)
        m_ppanelSiteData = *result.siteData;
}

void ConfigService::dropProbeRuns()
{
    // Completing a run resumes its callers here, and they may start new runs.
    const auto runs = std::exchange(m_probeRuns, {});
    for (const auto &weak : runs) {
        const auto run = weak.lock();
        if (!run || run->decided)
            continue;
        // Set before completing, because complete() may resume callers right here and a late check
        // must already find the run closed.
        run->decided = true;
        run->done.complete(std::optional<QString>());
    }
}

QCoro::Task<std::optional<QString>> ConfigService::firstAvailableHostUrl(RemoteConfig config,
                                                                         QSet<QString> excludeUrls,
                                                                         std::function<bool()> stillWanted)
{
    if (config.hosts.isEmpty())
        co_return std::nullopt;
    const bool isPpanel = ossDeclaresPpanel(config);

    // Exclusions and candidates are compared in the same canonical form, so a difference in
    // trailing slashes does not let an excluded host back in.
    QSet<QString> excluded;
    for (const QString &url : std::as_const(excludeUrls))
        excluded.insert(canonicalApiBaseUrl(url, isPpanel));

    QStringList candidates;
    for (const QString &entry : std::as_const(config.hosts)) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString root = apiRootForHostEntry(trimmed, isPpanel);
        if (excluded.contains(canonicalApiBaseUrl(root, isPpanel)))
            continue;
        if (!isAllowedHttpLocation(root)) {
            // Credentials and the fallback route travel to the panel: only over https.
            commonPrint().log(QStringLiteral("panel host entry skipped: not https"), LogLevel::warning);
            continue;
        }
        candidates.append(trimmed);
    }
    // Nothing was probed, so m_lastHostError keeps its earlier text.
    if (candidates.isEmpty())
        co_return std::nullopt;

    // The waiting caller and the running checks share ownership; m_probeRuns holds weak pointers
    // only, so finished runs vanish and are pruned below.
    auto run = std::make_shared<ProbeRun>();
    run->generation = m_probeGeneration;
    // Has to be final before the first check starts, since runCheck() compares the number of
    // reports with it. Repeated entries are probed and counted separately.
    run->total = candidates.size();
    run->config = std::move(config);
    run->isPpanel = isPpanel;
    run->stillWanted = std::move(stillWanted);
    std::erase_if(m_probeRuns, [](const std::weak_ptr<ProbeRun> &weak) { return weak.expired(); });
    m_probeRuns.push_back(run);

    Completer<std::optional<QString>> done = run->done;
    // QCoro tasks start at once and run on after their Task object is dropped, so this loop sets
    // all probes going side by side and the first good answer decides.
    for (const QString &entry : std::as_const(candidates))
        runCheck(run, entry);
    co_return co_await done;
}

// Reports one host to its run: the first success decides it, and a failure decides it only when it
// is the last report outstanding.
QCoro::Task<> ConfigService::runCheck(std::shared_ptr<ProbeRun> run, QString entry)
{
    // Taken before the first suspension, because afterwards `this` may be gone and m_alive could
    // no longer be read.
    const std::weak_ptr<int> alive = m_alive;
    HostCheck outcome;
    try {
        outcome = co_await checkHost(entry, run->config, run->generation);
    } catch (...) {
        // An unexpected exception still has to count as a report; otherwise `reported` would never
        // reach `total` and the caller would wait forever.
        outcome = {appLocalizations().hostProbeFailed(), std::nullopt};
    }
    // The order matters: `alive` is tested first so that m_probeGeneration is not read from a
    // destroyed service.
    if (alive.expired() || run->decided || run->generation != m_probeGeneration)
        co_return;

    ++run->reported;
    if (outcome.first)
        run->errors.append(*outcome.first);
    if (outcome.second) {
        run->decided = true;
        // The answer comes too late to be wanted: the run ends with none, and neither the host
        // state nor m_lastHostError changes.
        if (run->stillWanted && !run->stillWanted()) {
            run->done.complete(std::optional<QString>());
            co_return;
        }
        // All state is stored before complete(), so that a caller resumed by it already sees the
        // new host and its configuration.
        applyHostProbeResult(*outcome.second);
        const QString url = canonicalApiBaseUrl(outcome.second->apiRoot, run->isPpanel);
        markHostValidated(url);
        run->done.complete(std::optional<QString>(url));
        co_return;
    }
    if (run->reported < run->total)
        co_return;
    run->decided = true;
    // One failure is shown as it is; with three hosts and three failures the text gets the number
    // 3 and the reason that arrived last. Checks that ended without a text add nothing, and with
    // no texts at all the old error stays.
    if (run->errors.size() == 1)
        m_lastHostError = run->errors.front();
    else if (!run->errors.isEmpty())
        m_lastHostError = appLocalizations().hostProbeAllFailed(int(run->total), run->errors.back());
    run->done.complete(std::optional<QString>());
}

// Tries the host, and after a failure once more if the fallback route can be enabled. A pair with
// neither text nor result means the check was abandoned.
QCoro::Task<ConfigService::HostCheck> ConfigService::checkHost(QString entry, RemoteConfig config,
                                                               quint64 generation)
{
    const std::weak_ptr<int> alive = m_alive;
    const QString trimmed = entry.trimmed();
    if (trimmed.isEmpty() || generation != m_probeGeneration)
        co_return HostCheck{};
    const bool isPpanel = ossDeclaresPpanel(config);
    const QString root = apiRootForHostEntry(trimmed, isPpanel);

    QString firstFailure;
    try {
        HostProbeResult result = co_await probeApiRoot(root, isPpanel, false);
        co_return HostCheck{std::nullopt, std::move(result)};
    } catch (...) {
        // Only the text is kept here and the retry follows after the handler, since co_await is
        // not allowed inside a catch block.
        firstFailure = probeFailureMessage(std::current_exception());
    }
    // No retry for a run that a reset has superseded.
    if (alive.expired() || generation != m_probeGeneration)
        co_return HostCheck{};
    if (!m_fallbackRoute.enable)
        co_return HostCheck{firstFailure, std::nullopt};

    bool routed = false;
    try {
        // A local copy keeps the function object alive while its coroutine is suspended, even if
        // the route is replaced or the service destroyed meanwhile.
        const auto enable = m_fallbackRoute.enable;
        routed = co_await enable(preferredTestUrlForApiRoot(root, isPpanel), config);
    } catch (...) {
        // A route that throws is treated like one that refused: the failure of the first attempt
        // is reported.
        routed = false;
    }
    if (alive.expired())
        co_return HostCheck{};
    if (!routed)
        co_return HostCheck{firstFailure, std::nullopt};
    if (generation != m_probeGeneration)
        co_return HostCheck{};

    QString secondFailure;
    try {
        // The same root is asked again; the difference is that the client's proxy choice now
        // follows the enabled route.
        HostProbeResult result = co_await probeApiRoot(root, isPpanel, false);
        co_return HostCheck{std::nullopt, std::move(result)};
    } catch (...) {
        secondFailure = probeFailureMessage(std::current_exception());
    }
    co_return HostCheck{secondFailure, std::nullopt};
}

// Returns only when the host counts as working; every other outcome leaves as an exception, which
// checkHost() turns into text.
QCoro::Task<ConfigService::HostProbeResult> ConfigService::probeApiRoot(QString apiRoot, bool isPpanel,
                                                                        bool quick)
{
    const QString root = hostWithoutTrailingSlashes(apiRoot);
    const QString url = preferredTestUrlForApiRoot(root, isPpanel);
    HttpExchangeRequest request = baseRequest(QUrl(url, QUrl::StrictMode), true);
    const auto bound = quick ? m_settings.quickProbeTimeout : m_settings.probeTimeout;
    // Only sending and receiving get the probe bound; the connection bound set by baseRequest()
    // stays.
    request.sendTimeout = bound;
    request.receiveTimeout = bound;
    // Lets every status through to the check below, so that an answer other than 200 is reported
    // as a ProbeFailure with its number.
    request.acceptStatus = acceptAnyStatus;
    const HttpResponse response = co_await httpExchange(*m_client, std::move(request));

    if (response.statusCode != 200)
        throw ProbeFailure(QStringLiteral("HTTP ") + QString::number(response.statusCode));
    // An answer that is not JSON (a legacy panel's HTML page) still shows that the host is there.
    const auto body = jsontext::parse(response.body);
    const bool hasData = body.is_object() && body.contains("data") && body.at("data").is_object();

    HostProbeResult result;
    result.apiRoot = apiRoot;
    // For a legacy panel status 200 is enough; the comm config is merely taken along when "data"
    // is an object.
    if (!isPpanel) {
        if (hasData)
            result.commConfig = normalizeStringKeyMap(body.at("data"));
        co_return result;
    }
    // PPanel is stricter: without a "data" object and an OK envelope the host counts as failed,
    // even with status 200.
    if (!hasData || !PpanelAdapters::isOkEnvelope(body))
        throw ProbeFailure(QStringLiteral("site/config invalid"));
    const nlohmann::ordered_json data = body.at("data");
    // The site data is kept twice: converted to the legacy shape, so that m_commConfig serves both
    // dialects, and unconverted in siteData.
    result.commConfig = PpanelAdapters::siteConfigDataToLegacyCommConfig(data);
    result.isPpanel = true;
    result.siteData = data;
    co_return result;
}
