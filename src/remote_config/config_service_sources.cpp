// Reading the remote configuration from its sources: HTTP(S) locations and DNS TXT records read through
// DNS-over-HTTPS resolvers, all sources at once.

#include "common/common_print.h"
#include "common/dns_txt.h"
#include "common/json_parse.h"
#include "common/user_agent.h"
#include "l10n/app_localizations.h"
#include "remote_config/config_service.h"
#include "remote_config/oss_remote_payload.h"

#include <QNetworkAccessManager>
#include <stdexcept>

namespace {

// Tells a web location from a DNS name for the callers below. The text is not trimmed here, so a
// leading space makes it count as a name; callers trim first.
bool hasHttpScheme(const QString &location)
{
    return location.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
           location.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
}


} // namespace

// Shared by all the runSource tasks of one fetchConfigImpl call and kept alive by their shared
// pointers, so a slow source can still look at it after another one has won.
struct ConfigService::SourceFetch
{
    Completer<RemoteConfig> done;
    bool decided = false;
    qsizetype total = 0;
    // Counts only the sources that ended without winning; a winner returns before the count. When
    // it reaches total with nothing decided, the fetch has failed.
    qsizetype finished = 0;
    // Some source gave a configuration, but none of its hosts answered.
    bool obtained = false;
    // The value of m_probeGeneration when the fetch began. A difference later on means a reset
    // happened in between, and the answers of this fetch no longer count.
    quint64 generation = 0;
};

// Fills in the shared defaults; callers then change single fields for their own needs. hostProbe
// selects which of the two tokens cancels the request, so host probes and configuration reads can
// be stopped separately.
HttpExchangeRequest ConfigService::baseRequest(const QUrl &url, bool hostProbe) const
{
    HttpExchangeRequest request;
    request.url = url;
    request.headers = {
        {"content-type", "application/json"},
        {"accept", "application/json"},
        {"User-Agent", userAgentSource().browserUserAgent().toUtf8()},
    };
    request.connectTimeout = m_settings.connectTimeout;
    request.sendTimeout = m_settings.sendTimeout;
    request.receiveTimeout = m_settings.receiveTimeout;
    request.maxBytes = m_settings.maxResponseBytes;
    request.cancelToken = hostProbe ? m_probeCancelToken : m_cancelToken;
    return request;
}

// Gives a token that follows the shared one, while cancelling the child leaves the parent and its
// other requests alone.
CancelTokenPtr ConfigService::childOfSharedToken() const
{
    auto child = std::make_shared<CancelToken>();
    const CancelTokenPtr parent = m_cancelToken;
    // A connection made now would miss a cancel that has already happened, so the state is copied
    // directly.
    if (parent->isCancelled()) {
        child->cancel(parent->reason());
    } else {
        CancelToken *from = parent.get();
        CancelToken *to = child.get();
        // Plain pointers are enough here: Qt drops the connection when either object is destroyed,
        // and the lambda does not keep the child alive.
        QObject::connect(from, &CancelToken::cancelled, to, [from, to] { to->cancel(from->reason()); });
    }
    return child;
}

// Sorts the sources into web locations and DNS names, starts them all and waits for the first one
// whose configuration has an answering host. Blank entries are ignored; when nothing usable
// remains, it throws before anything is started.
QCoro::Task<RemoteConfig> ConfigService::fetchConfigImpl()
{
    QStringList urls;
    QStringList names;
    for (const QString &source : std::as_const(m_settings.sources)) {
        const QString location = source.trimmed();
        if (location.isEmpty())
            continue;
        if (!hasHttpScheme(location)) {
            names.append(location);
        } else if (isAllowedHttpLocation(location)) {
            urls.append(location);
        } else {
            // The configuration names the panel hosts and the fallback proxies: never read it in the clear.
            commonPrint().log(QStringLiteral("remote config source skipped: not https"), LogLevel::warning);
        }
    }
    if (urls.isEmpty() && names.isEmpty())
        throw std::runtime_error(appLocalizations().cannotGetConfig().toStdString());

    auto fetch = std::make_shared<SourceFetch>();
    // Must be complete before the first source starts, because a task runs at once up to its first
    // wait. If sources were counted as they start, the first of three failing at once would be 1
    // of 1 and end the fetch too early.
    fetch->total = urls.size() + names.size();
    fetch->generation = m_probeGeneration;
    Completer<RemoteConfig> done = fetch->done;
    // The returned tasks are dropped on purpose: they keep running by themselves and report
    // through the shared fetch.
    for (const QString &url : std::as_const(urls))
        runSource(fetch, url, false);
    for (const QString &name : std::as_const(names))
        runSource(fetch, name, true);
    co_return co_await done;
}

QCoro::Task<> ConfigService::runSource(std::shared_ptr<SourceFetch> fetch, QString location, bool isDns)
{
    // The service may be destroyed during any wait below. This weak pointer is checked after the
    // waits, before a member is touched again.
    const std::weak_ptr<int> alive = m_alive;
    std::optional<RemoteConfig> config;
    try {
        if (isDns)
            config = co_await fetchFromDnsTxtRecord(location);
        else
            config = co_await fetchFromUrl(location);
    } catch (...) {
        config.reset();
    }
    if (alive.expired() || fetch->decided)
        co_return;
    // A reset since the fetch began: what the old sources say is no longer wanted.
    if (fetch->generation != m_probeGeneration)
        config.reset();

    if (config) {
        // Lets the host search find out that another source has won or a reset has come, so its
        // answer is no longer needed.
        const auto stillWanted = [this, fetch] {
            return !fetch->decided && fetch->generation == m_probeGeneration;
        };
        QSet<QString> noExclusions;
        auto run = firstAvailableHostUrl(*config, std::move(noExclusions), stillWanted);
        const std::optional<QString> host = co_await run;
        if (alive.expired() || fetch->decided)
            co_return;
        if (host && fetch->generation == m_probeGeneration) {
            // Set before the result is applied and delivered, so that a source resuming from here
            // on sees the decision and does not complete the fetch a second time.
            fetch->decided = true;
            applyRemoteConfig(*config, host, true);
            fetch->done.complete(*config);
            co_return;
        }
        fetch->obtained = true;
    }

    // With three sources, the first two failures give 1 and 2 and simply return; the third gives 3
    // and reports the error for all of them.
    ++fetch->finished;
    if (fetch->finished < fetch->total || fetch->decided)
        co_return;
    fetch->decided = true;
    const QString text = fetch->obtained ? appLocalizations().noConfigSourceApiHostAvailable()
                                         : appLocalizations().allConfigSourcesFailed();
    fetch->done.completeError(std::make_exception_ptr(std::runtime_error(text.toStdString())));
}

// The common last step for web and DNS sources. A payload that is no object, or whose fields
// cannot be read, becomes an empty result, so one bad source only counts as failed.
std::optional<RemoteConfig> ConfigService::remoteConfigFromPayload(const nlohmann::ordered_json &payload)
{
    try {
        const std::optional<nlohmann::ordered_json> map = parseOssRemoteJson(payload);
        if (!map || !map->is_object())
            return std::nullopt;
        return fromJson<RemoteConfig>(normalizeStringKeyMap(*map));
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<RemoteConfig>> ConfigService::fetchFromUrl(QString location)
{
    if (!hasHttpScheme(location))
        co_return co_await fetchFromDnsTxtRecord(location);
    try {
        HttpExchangeRequest request = baseRequest(QUrl(location, QUrl::StrictMode), false);
        // A status such as 404 then comes back as a response and is judged by the check below.
        request.acceptStatus = acceptAnyStatus;
        const HttpResponse response = co_await httpExchange(*m_client, std::move(request));
        if (response.statusCode != 200)
            co_return std::nullopt;
        // The body is wrapped as a JSON string and not parsed here, because it may be encoded;
        // parseOssRemoteJson tries the possible forms on the text.
        co_return remoteConfigFromPayload(nlohmann::ordered_json(response.body.toStdString()));
    } catch (const ResponseTooLargeError &) {
        commonPrint().log(appLocalizations().configDataTooLarge(), LogLevel::warning);
        co_return std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Asks the first two resolvers at the same time and turns to the third only when neither gave a
// usable configuration.
QCoro::Task<std::optional<RemoteConfig>> ConfigService::fetchFromDnsTxtRecord(QString name)
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        for (const QString &scheme : {QStringLiteral("https://"), QStringLiteral("http://")}) {
            if (name.startsWith(scheme, Qt::CaseInsensitive))
                name = name.mid(scheme.size());
        }
        const std::optional<RemoteConfig> raced = co_await raceDomesticDnsTxt(name);
        // An expired service must return here, since the lines below read m_settings.
        if (raced || alive.expired())
            co_return raced;
        const auto bound = m_settings.lastResolverTimeout;
        co_return co_await fetchFromDnsProvider(name, m_settings.resolvers[2], bound, bound);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Gives the first usable answer of two resolvers, or nothing once both have failed.
QCoro::Task<std::optional<RemoteConfig>> ConfigService::raceDomesticDnsTxt(QString name)
{
    auto race = std::make_shared<RaceResult>();
    // Must equal the number of raceOne calls below: a higher count would leave the wait unfinished
    // when they all fail.
    auto remaining = std::make_shared<int>(2);
    // Stops the slower resolver once the race is decided (and both on a reset).
    const CancelTokenPtr token = childOfSharedToken();
    raceOne(race, remaining, name, m_settings.resolvers[0], token);
    raceOne(race, remaining, name, m_settings.resolvers[1], token);
    RaceResult done = *race;
    std::optional<RemoteConfig> winner = co_await done;
    token->cancel(QStringLiteral("decided"));
    co_return winner;
}

// One runner of the race. A failure is held back while the other is still running: the first takes
// remaining from 2 to 1 and says nothing, the second takes it to 0 and completes the race empty.
QCoro::Task<> ConfigService::raceOne(std::shared_ptr<RaceResult> race, std::shared_ptr<int> remaining,
                                     QString name, QString resolver, CancelTokenPtr token)
{
    std::optional<RemoteConfig> result;
    try {
        const auto bound = m_settings.raceResolverTimeout;
        result = co_await fetchFromDnsProvider(name, resolver, bound, bound, token);
    } catch (...) {
        result.reset();
    }
    --*remaining;
    // The race can be completed only once, so an answer arriving after the winner is dropped.
    if (race->isCompleted())
        co_return;
    if (result)
        race->complete(std::move(result));
    else if (*remaining == 0)
        race->complete(std::optional<RemoteConfig>());
}

QCoro::Task<std::optional<RemoteConfig>>
ConfigService::fetchFromDnsProvider(QString name, QString resolver, std::chrono::milliseconds timeout,
                                    std::chrono::milliseconds sendTimeout, CancelTokenPtr token)
{
    try {
        if (resolver.trimmed().isEmpty() || !isAllowedHttpLocation(resolver) ||
            !hasHttpScheme(resolver.trimmed()))
            co_return std::nullopt;
        // Percent-encoding the name keeps a character such as "&" inside the name parameter. The
        // resolver address must not carry a query of its own.
        const QString query = resolver.trimmed() + QStringLiteral("?name=") +
                              QString::fromLatin1(QUrl::toPercentEncoding(name)) +
                              QStringLiteral("&type=TXT");
        HttpExchangeRequest request = baseRequest(QUrl(query, QUrl::StrictMode), false);
        for (auto &header : request.headers) {
            // Matches the lower-case spelling that baseRequest writes; a change there has to be
            // made here too.
            if (header.first == "accept")
                header.second = "application/dns-json";
        }
        request.connectTimeout = timeout;
        request.receiveTimeout = timeout;
        request.sendTimeout = sendTimeout;
        request.acceptStatus = acceptAnyStatus;
        // The race passes its own token so the loser can be stopped; without one the request keeps
        // the shared token from baseRequest.
        if (token)
            request.cancelToken = token;
        const HttpResponse response = co_await httpExchange(*m_client, std::move(request));
        if (response.statusCode != 200)
            co_return std::nullopt;
        const auto answer = jsontext::parse(response.body);
        if (!answer.is_object())
            co_return std::nullopt;
        // Status is the DNS response code: 0 means success, while 3, for example, means that the
        // name does not exist.
        const auto status = answer.find("Status");
        if (status == answer.end() || !status->is_number() || status->get<double>() != 0)
            co_return std::nullopt;
        co_return processDnsTxtResponse(answer);
    } catch (const ResponseTooLargeError &) {
        commonPrint().log(appLocalizations().configDataTooLarge(), LogLevel::warning);
        co_return std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<RemoteConfig> ConfigService::processDnsTxtResponse(const nlohmann::ordered_json &answer)
{
    try {
        const std::optional<QString> payload = dnsTxtPayload(answer);
        if (!payload)
            return std::nullopt;
        return remoteConfigFromPayload(nlohmann::ordered_json(payload->toStdString()));
    } catch (...) {
        return std::nullopt;
    }
}
