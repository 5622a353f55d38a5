// The "More" page link configuration and the application-update document: read from an http(s) URL or
// from the TXT records of a DNS name through two DNS-over-HTTPS resolvers raced against each other.

#include "api/api_service.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/dns_txt.h"
#include "common/json_parse.h"
#include "common/user_agent.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "remote_config/config_service.h"
#include "remote_config/oss_remote_payload.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// The bounds of the lookups that use a client of their own (the "More" page's).
constexpr std::chrono::milliseconds ownConnectTimeout = 8s;
constexpr std::chrono::milliseconds ownSendTimeout = 8s;
constexpr std::chrono::milliseconds ownReceiveTimeout = 10s;

// Case matters and the scheme must come first. A location that fails this test is taken for a DNS
// name by the methods below.
bool hasHttpScheme(const QString &text)
{
    return text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://"));
}

QString withoutHttpScheme(QString name)
{
    // At most one scheme is removed, and what follows it stays untouched, a path included.
    for (const QString &scheme : {QStringLiteral("http://"), QStringLiteral("https://")}) {
        if (name.startsWith(scheme))
            return name.mid(scheme.size());
    }
    return name;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // An unparsable address or one without a host matches nothing, not even itself.
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const QString scheme = a.scheme().toLower();
    // One default serves both sides, because the schemes have to be equal anyway. Under https a
    // host with no port and the same host with port 443 are one origin; port 8443 is another.
    const int defaultPort = scheme == u"https" ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

// The resolver's query URL; the name is percent-encoded so that it cannot add query parameters.
std::optional<QString> resolverUrl(const QString &origin, const char *path, const QString &name)
{
    // Trailing slashes go because the path that is added starts with one.
    QString base = origin.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    // An origin that is blank, lacks an http(s) scheme or is not an allowed location gives no URL.
    // The lookups turn that into an absent answer, which leaves the race to the other resolver.
    if (base.isEmpty() || !hasHttpScheme(base) || !ConfigService::isAllowedHttpLocation(base))
        return std::nullopt;
    // A name such as "a&b" goes out as "a%26b" and so stays a single value.
    return base + QString::fromLatin1(path) + QStringLiteral("?name=") +
           QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("&type=TXT");
}

// A resolver's answer: an object as it is, a text decoded as JSON; none for anything else or a failed
// status.
std::optional<Json> answerObject(int status, const Json &body)
{
    if (status != 200)
        return std::nullopt;
    // A copy, because a text body is replaced by its decoded form. A text that is not JSON fails
    // the object check that follows.
    Json answer = body;
    if (answer.is_string())
        answer = jsontext::parse(answer.get_ref<const std::string &>());
    if (!answer.is_object())
        return std::nullopt;
    // Status is the DNS response code, where 0 means no error. A missing code, one given as text,
    // or another number such as 3 for an unknown name makes the answer absent.
    const auto code = answer.find("Status");
    if (code == answer.end() || !code->is_number() || code->get<double>() != 0)
        return std::nullopt;
    return answer;
}

// The body as the panel client reads it: JSON when it looks like JSON, else the text; null when empty.
Json decodeBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return Json();
    // Trimmed only to look at the first character; the parser gets the original bytes.
    const QByteArray trimmed = bytes.trimmed();
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        Json parsed = jsontext::parse(bytes);
        // A body that starts like JSON but does not parse is kept as text, so the caller can still
        // read it.
        if (!parsed.is_discarded())
            return parsed;
    }
    return Json(bytes.toStdString());
}

// A GET on a client made for this one request (dropped afterwards).
QCoro::Task<HttpResponse> ownClientGet(QString url, Headers headers)
{
    // Lives in the coroutine's frame and so outlasts the exchange that uses it; it goes away when
    // this function ends.
    QNetworkAccessManager client;
    HttpExchangeRequest request;
    // Strict mode leaves a malformed URL invalid instead of repairing it into some other address.
    request.url = QUrl(url, QUrl::StrictMode);
    request.headers = std::move(headers);
    request.headers.append({"User-Agent", userAgentSource().browserUserAgent().toUtf8()});
    request.connectTimeout = ownConnectTimeout;
    request.sendTimeout = ownSendTimeout;
    request.receiveTimeout = ownReceiveTimeout;
    // Bounds what a remote server can make the client hold in memory.
    request.maxBytes = ApiService::maxReplyBytes;
    // An error status does not throw here, so callers have to check statusCode before they use the
    // body.
    request.acceptStatus = acceptAnyStatus;
    auto exchanging = httpExchange(client, std::move(request));
    co_return co_await std::move(exchanging);
}

// Settles a race once: the first present result wins, two absent ones give absent.
template <class T> struct Race
{
    Completer<std::optional<T>> done;
    // Lookups that have not ended yet. It matches the two run() calls in between() and has to
    // change with them.
    int pending = 2;

    // Follows one lookup. between() does not await it, so an exception must end here, where it
    // counts as an absent result. The shared pointer keeps the race alive until the slower lookup
    // is done, even after the winner has been returned.
    static QCoro::Task<> run(std::shared_ptr<Race> race, QCoro::Task<std::optional<T>> lookup)
    {
        std::optional<T> result;
        try {
            result = co_await std::move(lookup);
        } catch (...) {
            result.reset();
        }
        // Counted down before the early return. If the first lookup ends absent, 1 is left and
        // nothing is settled; if the second ends absent too, 0 is reached and the race settles as
        // absent.
        --race->pending;
        // The later lookup of a decided race stops here, since a Completer is settled only once.
        if (race->done.isCompleted())
            co_return;
        if (result)
            race->done.complete(std::move(result));
        else if (race->pending == 0)
            race->done.complete(std::optional<T>());
    }

    static QCoro::Task<std::optional<T>> between(QCoro::Task<std::optional<T>> first,
                                                 QCoro::Task<std::optional<T>> second)
    {
        // Shared by both runs and this coroutine, because the slower run may outlive the caller's
        // wait.
        auto race = std::make_shared<Race>();
        run(race, std::move(first));
        run(race, std::move(second));
        const Completer<std::optional<T>> done = race->done;
        co_return co_await done;
    }
};

QString valueText(const Json &value)
{
    // Texts are taken without their quotes; other values appear as JSON, so 2 gives "2" and false
    // gives "false".
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The trimmed text form of a present, non-null value, when not empty.
std::optional<QString> nonEmpty(const Json &document, const char *key)
{
    if (!document.is_object())
        return std::nullopt;
    const auto it = document.find(key);
    if (it == document.end() || it->is_null())
        return std::nullopt;
    // Trimmed before the test, so "   " counts as absent and lets the caller's default apply.
    const QString text = valueText(*it).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

ApiService::DohResolvers &ApiService::dohResolvers()
{
    // One instance for the whole process, handed out by mutable reference: a change applies to the
    // lookups that start after it.
    static DohResolvers resolvers;
    return resolvers;
}

std::optional<QString> &ApiService::builtInUpdateLocationOverride()
{
    // While unset, checkAppUpdate uses kUpdateUrl(); a value put here replaces it for the later
    // checks.
    static std::optional<QString> location;
    return location;
}

QCoro::Task<PanelResponse> ApiService::_getWithoutToken(QString url, Headers headers, bool acceptAny)
{
    const QUrl target(url, QUrl::StrictMode);
    // With no panel address known, the text is empty and the request takes the panel client's path
    // below.
    const QString base = apiBaseUrl().value_or(QString()).trimmed();
    if (base.isEmpty() || !sameOrigin(target, QUrl(base))) {
        // The panel client keeps its token to the panel's own origin.
        PanelRequestOptions options{.headers = std::move(headers)};
        // Left alone otherwise, so the panel client's default rule for statuses applies.
        if (acceptAny)
            options.acceptStatus = acceptAnyStatus;
        auto sending =
            panelRequest("GET", std::move(url), Json::object(), Json::object(), std::move(options));
        co_return co_await std::move(sending);
    }
    // At the panel's own origin the panel client would add the token: go straight out on its client.
    HttpExchangeRequest request;
    request.url = target;
    request.headers = {{"Accept", "application/json"},
                       {"User-Agent", userAgentSource().browserUserAgent().toUtf8()}};
    for (const auto &[name, value] : headers) {
        // A caller's header replaces a default of the same name whatever its case. The lookups
        // pass "accept", which removes "Accept" here, so that one value goes out and not two.
        request.headers.removeIf([&name](const QPair<QByteArray, QByteArray> &header) {
            return header.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        request.headers.append({name, value});
    }
    // This branch bypasses panelRequest, so the time, size and redirect limits have to be set by
    // hand.
    request.connectTimeout = 30s;
    request.sendTimeout = 30s;
    request.receiveTimeout = 35s;
    request.maxBytes = maxReplyBytes;
    request.maxRedirects = 3;
    if (acceptAny)
        request.acceptStatus = acceptAnyStatus;
    auto exchanging = httpExchange(httpClient(), std::move(request));
    const HttpResponse response = co_await std::move(exchanging);
    // The body is decoded so that callers get the same PanelResponse shape from both branches.
    co_return PanelResponse{response.statusCode, response.headers, decodeBody(response.body), response.url,
                            response.body.size()};
}

// ---- Resolver answers ----

std::optional<MoreLinkConfig>
ApiService::_processMoreConfigDnsTxtResponse(const nlohmann::ordered_json &answer)
{
    try {
        // Shares the update document's reading and only adds the conversion to the model. A
        // failure gives an absent result, so that a bad answer from one resolver cannot win the
        // race.
        const std::optional<Json> document = _processUpdateDnsTxtResponse(answer);
        if (!document)
            return std::nullopt;
        return fromJson<MoreLinkConfig>(*document);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<nlohmann::ordered_json>
ApiService::_processUpdateDnsTxtResponse(const nlohmann::ordered_json &answer)
{
    try {
        const std::optional<QString> payload = dnsTxtPayload(answer);
        if (!payload)
            return std::nullopt;
        // The payload is handed over as a JSON text value, the form in which the URL path also
        // passes its raw body.
        return parseOssRemoteJson(Json(payload->toStdString()));
    } catch (...) {
        return std::nullopt;
    }
}

// ---- "More" page links ----

QCoro::Task<std::optional<MoreLinkConfig>> ApiService::fetchMoreLinkConfig(QString source)
{
    // No source configured is a normal state and is not logged.
    if (source.isEmpty())
        co_return std::nullopt;
    try {
        // What is not an http(s) URL is looked up as a DNS name. That path reports a failure only
        // as an absent result, whereas the URL path below throws and gets logged.
        if (!hasHttpScheme(source)) {
            auto looking = _fetchMoreConfigFromDnsTxtRecord(source);
            co_return co_await std::move(looking);
        }
        // Checked before a connection is opened; the exception ends up in the log line below, not
        // with the caller.
        if (!ConfigService::isAllowedHttpLocation(source))
            throw std::runtime_error("plain http outside the local machine");
        auto getting = ownClientGet(source, {});
        const HttpResponse response = co_await std::move(getting);
        // Needed because ownClientGet accepts error statuses too; without it an error page would
        // go to the parser.
        if (response.statusCode != 200)
            throw std::runtime_error((appLocalizations().serverReturnedError() + QStringLiteral(": ") +
                                      QString::number(response.statusCode))
                                         .toStdString());
        const std::optional<Json> document = parseOssRemoteJson(Json(response.body.toStdString()));
        if (!document)
            throw std::runtime_error(appLocalizations().configParseFailed().toStdString());
        co_return fromJson<MoreLinkConfig>(*document);
    } catch (const std::exception &e) {
        commonPrint().log(QStringLiteral("获取更多链接配置失败: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        commonPrint().log(QStringLiteral("获取更多链接配置失败: unknown error"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MoreLinkConfig>> ApiService::_fetchMoreConfigFromDnsTxtRecord(QString name)
{
    try {
        name = withoutHttpScheme(std::move(name));
        // Both lookups are already started when between() receives them, so they run side by side
        // and each works on its own copy of the name.
        auto racing = Race<MoreLinkConfig>::between(_fetchMoreConfigFromAliDnsTxtRecord(name),
                                                    _fetchMoreConfigFromCloudflareDnsTxtRecord(name));
        co_return co_await std::move(racing);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MoreLinkConfig>> ApiService::_fetchMoreConfigFromAliDnsTxtRecord(QString name)
{
    try {
        // An unusable resolver origin ends just this lookup; the race then depends on the other
        // one.
        const std::optional<QString> url = resolverUrl(dohResolvers().aliDns, "/resolve", name);
        if (!url)
            co_return std::nullopt;
        auto getting = ownClientGet(*url, {});
        const HttpResponse response = co_await std::move(getting);
        // The body arrives as raw bytes, so it is decoded here first. Falling through means an
        // error status or a refused DNS answer.
        if (const std::optional<Json> answer = answerObject(response.statusCode, decodeBody(response.body)))
            co_return _processMoreConfigDnsTxtResponse(*answer);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MoreLinkConfig>>
ApiService::_fetchMoreConfigFromCloudflareDnsTxtRecord(QString name)
{
    try {
        const std::optional<QString> url = resolverUrl(dohResolvers().cloudflare, "/dns-query", name);
        if (!url)
            co_return std::nullopt;
        // Cloudflare's resolver gives its JSON form when this type is asked for.
        auto getting = ownClientGet(*url, {{"accept", "application/dns-json"}});
        const HttpResponse response = co_await std::move(getting);
        if (const std::optional<Json> answer = answerObject(response.statusCode, decodeBody(response.body)))
            co_return _processMoreConfigDnsTxtResponse(*answer);
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- Update document ----

QCoro::Task<std::optional<nlohmann::ordered_json>> ApiService::_fetchUpdateFromDnsTxtRecord(QString name)
{
    try {
        name = withoutHttpScheme(std::move(name));
        // The same race as for the links, but over the raw document; picking the platform's values
        // is left to checkAppUpdate.
        auto racing = Race<Json>::between(_fetchUpdateFromAliDnsTxtRecord(name),
                                          _fetchUpdateFromCloudflareDnsTxtRecord(name));
        co_return co_await std::move(racing);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<nlohmann::ordered_json>> ApiService::_fetchUpdateFromAliDnsTxtRecord(QString name)
{
    try {
        const std::optional<QString> url = resolverUrl(dohResolvers().aliDns, "/resolve", name);
        if (!url)
            co_return std::nullopt;
        // The last argument accepts all statuses, so an error reply is turned away by answerObject
        // and not by an exception.
        auto getting = _getWithoutToken(*url, {{"accept", "application/dns-json"}}, true);
        const PanelResponse reply = co_await std::move(getting);
        // Unlike in the link lookups, the body has already been decoded by the client.
        if (const std::optional<Json> answer = answerObject(reply.statusCode, reply.body))
            co_return _processUpdateDnsTxtResponse(*answer);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<nlohmann::ordered_json>>
ApiService::_fetchUpdateFromCloudflareDnsTxtRecord(QString name)
{
    try {
        // Differs from the other lookup only in the origin and the path, so a change to one of
        // them usually belongs in both.
        const std::optional<QString> url = resolverUrl(dohResolvers().cloudflare, "/dns-query", name);
        if (!url)
            co_return std::nullopt;
        auto getting = _getWithoutToken(*url, {{"accept", "application/dns-json"}}, true);
        const PanelResponse reply = co_await std::move(getting);
        if (const std::optional<Json> answer = answerObject(reply.statusCode, reply.body))
            co_return _processUpdateDnsTxtResponse(*answer);
    } catch (...) {
    }
    co_return std::nullopt;
}

// An absent result means there is nothing usable at this location. A forbidden location or a
// failed request throws instead, and checkAppUpdate catches that.
QCoro::Task<std::optional<nlohmann::ordered_json>> ApiService::_fetchUpdateJsonFromUrl(QString location)
{
    if (location.isEmpty())
        co_return std::nullopt;
    if (!hasHttpScheme(location)) {
        auto looking = _fetchUpdateFromDnsTxtRecord(location);
        co_return co_await std::move(looking);
    }
    if (!ConfigService::isAllowedHttpLocation(location))
        throw std::runtime_error("plain http outside the local machine");
    // Here the status rule stays at its default, since no check of the status follows.
    auto getting = _getWithoutToken(location, {{"accept", "application/json"}}, false);
    const PanelResponse reply = co_await std::move(getting);
    if (reply.body.is_null())
        co_return std::nullopt;
    // The panel client decodes JSON bodies; the payload reader takes the object or the text as it is.
    co_return parseOssRemoteJson(reply.body);
}

nlohmann::ordered_json ApiService::_extractPlatformSpecificUpdateInfo(const nlohmann::ordered_json &document)
{
    // The top-level values come first, with defaults for missing or blank ones; the platform's own
    // entry may replace them further down.
    QString version = nonEmpty(document, "version").value_or(QStringLiteral("1.0.0"));
    QString body = nonEmpty(document, "body").value_or(appLocalizations().newVersionReleased());
    std::optional<QString> downloadUrl = nonEmpty(document, "download_url");

    qint64 forceUpdate = 0;
    // find() is called only on an object. For other documents end() is just a placeholder and is
    // not dereferenced, because the condition below tests the type first.
    const auto force = document.is_object() ? document.find("forceUpdate") : document.end();
    if (document.is_object() && force != document.end()) {
        if (force->is_number_integer()) {
            forceUpdate = force->get<qint64>();
        } else {
            bool ok = false;
            // Values that are not integers go through their text: "1" gives 1, while null and
            // "abc" give 0, so an unreadable flag does not force an update.
            const qint64 parsed = (force->is_null() ? QString() : valueText(*force)).toLongLong(&ok, 10);
            forceUpdate = ok ? parsed : 0;
        }
    }

    if (document.is_object()) {
        const auto platforms = document.find("platforms");
        if (platforms != document.end() && platforms->is_object()) {
            const auto entry = platforms->find(_getPlatformType().toStdString());
            if (entry != platforms->end() && entry->is_object()) {
                // Each field is replaced on its own. With version 2.0 at the top and a platform
                // entry that holds just a download_url, the result keeps 2.0 and takes the
                // platform's URL. forceUpdate is read from the top level only.
                if (std::optional<QString> url = nonEmpty(*entry, "download_url"))
                    downloadUrl = std::move(url);
                if (std::optional<QString> text = nonEmpty(*entry, "body"))
                    body = std::move(*text);
                if (std::optional<QString> offered = nonEmpty(*entry, "version"))
                    version = std::move(*offered);
            }
        }
    }

    Json info{{"version", version.toStdString()}, {"forceUpdate", forceUpdate}, {"body", body.toStdString()}};
    // Without a URL the key is left out and not set to null, so callers have to test whether it is
    // there.
    if (downloadUrl)
        info["download_url"] = downloadUrl->toStdString();
    return info;
}

QCoro::Task<std::optional<nlohmann::ordered_json>> ApiService::checkAppUpdate()
{
    try {
        // Fetched only when no remote config is held yet. A failure is ignored, because the
        // built-in location below works without one.
        if (!currentRemoteConfig()) {
            try {
                auto fetching = configService().fetchConfig();
                co_await std::move(fetching);
            } catch (...) {
            }
        }
        // A copy, so that a config replaced during the requests below does not change what this
        // check works with.
        const std::optional<RemoteConfig> config = currentRemoteConfig();
        std::optional<Json> inlineDocument;
        // An empty object counts as no document; otherwise it would yield the default version
        // 1.0.0 and keep the built-in location from being asked.
        if (config && config->appUpdate && config->appUpdate->is_object() && !config->appUpdate->empty())
            inlineDocument = normalizeStringKeyMap(*config->appUpdate);
        const QString location = config ? config->updateUrl.trimmed() : QString();

        // The sources are tried in order: the configured location, the document inside the config,
        // the built-in location. The first one that gives a document decides, and the later ones
        // are not asked.
        if (!location.isEmpty()) {
            auto fetching = _fetchUpdateJsonFromUrl(location);
            const std::optional<Json> document = co_await std::move(fetching);
            if (document)
                co_return _extractPlatformSpecificUpdateInfo(*document);
        }
        if (inlineDocument)
            co_return _extractPlatformSpecificUpdateInfo(*inlineDocument);

        // Reached only when the config offered neither a usable location nor an inline document.
        const QString builtIn = builtInUpdateLocationOverride().value_or(kUpdateUrl()).trimmed();
        auto fetching = _fetchUpdateJsonFromUrl(builtIn);
        const std::optional<Json> document = co_await std::move(fetching);
        if (document)
            co_return _extractPlatformSpecificUpdateInfo(*document);
    } catch (...) {
    }
    // Callers cannot tell a failed check from one that found no document; both come back as
    // absent.
    co_return std::nullopt;
}
