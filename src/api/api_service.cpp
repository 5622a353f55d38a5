#include "api/api_service.h"

#include "api/embedded_proxy_service.h"
#include "api/panel_reply.h"
#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/directive_proxy_factory.h"
#include "common/json_parse.h"
#include "common/json_read.h"
#include "common/secure_preferences.h"
#include "common/task.h"
#include "common/user_agent.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "remote_config/config_service.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// How a panel request travels.
//
// URL: the client's base URL (the panel base URL, trimmed, with a trailing "/") followed by the path;
// after the scheme's "://" every run of slashes in the path part becomes one, so "/user/info" and
// "user/info" both continue the base's own path. A path that starts with "http:" or "https:" is used
// as it is. Query values and form fields are percent-encoded whole ("+", "&", "=", non-ASCII).
//
// Recovery chain, for every send of a request (replays included, since they go through the same
// steps): a time-out or connection failure is retried after 1, 2 and 3 s; the count lives in the
// request's extra data, which the nested retries of the replays share, so a host that never answers
// is sent the request four times. Then the remote-configuration service is asked for another host
// (one request at a time; others meanwhile go straight on), and last the fallback route through the
// core is switched on and the request replayed once through it. What finally fails is
// "Request failed, retried 3 times". A cancelled request, a refused status, a bad certificate and a
// reply over the size cap are never retried, and a request sent as a single attempt takes none of these
// steps.
//
// A request that must not be repeated once sent (an order, a payment, an account change) takes these
// steps only after failures that show it never reached the panel (the connection was refused, the host
// not found). A lost or cut reply or a time-out, after which the panel may have done what it was asked,
// ends it with OutcomeUnknownError; so does any other failure of a later send, as it is.
//
// Sign-in: a request sent with the token belongs to the sign-in that token was handed out for. One whose
// token the panel refuses ends that sign-in here, for every request alike (the sign-in page, see
// navigateToLoginAfterSessionExpired), before its caller sees the refusal. A sign-in that has ended
// meanwhile (a sign-out, and perhaps another account signed in since) is not sent again, and its refusal
// reaches the caller as a cancelled request: it says nothing of whoever is signed in now. So does the
// refusal of a token that the start-up sign-in has replaced since.
//
// Failures that operations throw as shown texts are plain std::runtime_error objects (see
// _handleError).

namespace {

std::optional<QString> g_apiBaseUrl;

constexpr char retryCountKey[] = "retryCount";
constexpr char embeddedProxyRetriedKey[] = "embeddedProxyRetried";
constexpr int maxRetries = 3;
constexpr int maxRedirects = 3;

using Headers = QList<QPair<QByteArray, QByteArray>>;

QString serviceWithoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// The value as text: a string as it is, anything else as its JSON text; absent and null give nothing.
std::optional<QString> jsonTextOf(const Json &value)
{
    if (value.is_null() || value.is_discarded())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QByteArray encodeComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// "key=value" pairs joined by "&"; a list repeats its key for each element.
QByteArray encodeFields(const Json &map)
{
    QByteArray out;
    if (!map.is_object())
        return out;
    auto add = [&out](const QString &key, const Json &value) {
        if (!out.isEmpty())
            out += '&';
        out += encodeComponent(key);
        out += '=';
        out += encodeComponent(jsonTextOf(value).value_or(QString()));
    };
    for (const auto &[key, value] : map.items()) {
        const QString name = QString::fromStdString(key);
        if (value.is_array()) {
            for (const Json &element : value)
                add(name, element);
        } else {
            add(name, value);
        }
    }
    return out;
}

QString joinUrl(const QString &base, const QString &path)
{
    if (path.startsWith(QStringLiteral("http:"), Qt::CaseInsensitive) ||
        path.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive))
        return path;
    const QString joined = base + path;
    const qsizetype scheme = joined.indexOf(QStringLiteral("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = joined.indexOf(u'?', start);
    if (end < 0)
        end = joined.size();
    QString out = joined.left(start);
    out.reserve(joined.size());
    for (qsizetype i = start; i < end; ++i) {
        if (joined[i] == u'/' && out.endsWith(u'/') && out.size() > start)
            continue;
        out += joined[i];
    }
    out += joined.mid(end);
    return out;
}

bool panelSameOrigin(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == u"https" ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

void setHeader(Headers &headers, const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&name](const QPair<QByteArray, QByteArray> &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
    headers.push_back({name, value});
}

void removeHeader(Headers &headers, const QByteArray &name)
{
    headers.removeIf([&name](const QPair<QByteArray, QByteArray> &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool isRetryable(TransportErrorKind kind)
{
    return kind == TransportErrorKind::connectionTimeout || kind == TransportErrorKind::sendTimeout ||
           kind == TransportErrorKind::receiveTimeout || kind == TransportErrorKind::connectionError;
}

// How the recovery chain goes on after a failed send: `final` ends it with the failure as it is.
enum class FailureClass { retryable, cancelled, tooLarge, final, other };

FailureClass classify(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        if (e.kind() == TransportErrorKind::cancel)
            return FailureClass::cancelled;
        return isRetryable(e.kind()) ? FailureClass::retryable : FailureClass::other;
    } catch (const ResponseTooLargeError &) {
        return FailureClass::tooLarge;
    } catch (const OutcomeUnknownError &) {
        return FailureClass::final;
    } catch (...) {
        return FailureClass::other;
    }
}

// A failed send of a request that must not be repeated once sent goes on only when it never reached
// the panel (send() has made every other retryable failure an OutcomeUnknownError).
FailureClass classify(const std::exception_ptr &error, PanelChange change)
{
    const FailureClass kind = classify(error);
    if (change != PanelChange::none && kind != FailureClass::retryable && kind != FailureClass::cancelled)
        return FailureClass::final;
    return kind;
}

// The transport failure of a send, when it may have reached the panel; none when it cannot have.
std::optional<QString> failureAfterSending(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        if (e.neverSent())
            return std::nullopt;
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

// Replies longer than this are decoded off the event loop.
constexpr qsizetype largeReplyBytes = 256 * 1024;

// The body decoded from JSON when the reply says it is JSON or reads as an object or a list; else the
// text; null when empty.
// Parses `body`, handing the elements of the top-level object's "data" list to `reader` as they complete
// and dropping them from the tree. Parser depths: the top-level value is at 0, its keys and values at 1,
// the elements of a list held there at 2. With the reader's depth, what lies deeper in an element, or in
// anything beside the list, is discarded as it is parsed, never built.
Json parseReadingDataList(const QByteArray &body, const PanelListReader &reader)
{
    reader.start();
    bool topIsObject = false;
    bool topKeyIsData = false;
    bool inDataList = false;
    const Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json &parsed) {
        using Event = Json::parse_event_t;
        if (reader.depth > 0 && depth > (inDataList ? 2 + reader.depth : 1))
            return false;
        if (depth == 0 && event == Event::object_start)
            topIsObject = true;
        else if (depth == 1 && event == Event::key)
            topKeyIsData = topIsObject && parsed.is_string() && parsed.get_ref<const std::string &>() == "data";
        else if (depth == 1 && event == Event::array_start)
            inDataList = topKeyIsData;
        else if (depth == 1 && event == Event::array_end)
            inDataList = false;
        else if (depth == 2 && inDataList &&
                 (event == Event::object_end || event == Event::array_end || event == Event::value)) {
            reader.element(parsed);
            return false;
        }
        return true;
    };
    Json parsed = jsontext::parse(jsontext::view(body), callback);
    reader.finish();
    return parsed;
}

// What the program reads of a value, from the member paths a row is read with (PanelRequestOptions::
// rowMembers): "name" a single value, "name.field" an object of those fields, "name[]" a list of single
// values, "name[].field" a list of such objects (any depth).
class ReadShape
{
  public:
    enum class Kind { single, object, list };

    // The shape of a row: an object of `members`.
    static ReadShape ofRow(const std::vector<std::string> &members)
    {
        ReadShape row;
        row.m_kind = Kind::object;
        for (const std::string &path : members)
            row.add(path);
        return row;
    }

    Kind kind() const { return m_kind; }
    // The shape of a field of an object; none when the program reads no such field.
    const ReadShape *field(std::string_view name) const
    {
        const auto at = std::find(m_names.begin(), m_names.end(), name);
        return at == m_names.end() ? nullptr : &m_shapes[std::size_t(at - m_names.begin())];
    }
    // The shape of a list's elements.
    const ReadShape &element() const { return m_shapes.front(); }

  private:
    void add(std::string_view path)
    {
        const std::size_t dot = path.find('.');
        std::string_view name = path.substr(0, dot);
        const bool list = name.ends_with("[]");
        if (list)
            name.remove_suffix(2);
        ReadShape *member = &fieldOrNew(name);
        if (list) {
            member->m_kind = Kind::list;
            if (member->m_shapes.empty())
                member->m_shapes.emplace_back();
            member = &member->m_shapes.front();
        }
        if (dot != std::string_view::npos) {
            member->m_kind = Kind::object;
            member->add(path.substr(dot + 1));
        }
    }

    ReadShape &fieldOrNew(std::string_view name)
    {
        const auto at = std::find(m_names.begin(), m_names.end(), name);
        if (at != m_names.end())
            return m_shapes[std::size_t(at - m_names.begin())];
        m_names.emplace_back(name);
        return m_shapes.emplace_back();
    }

    Kind m_kind = Kind::single;
    // An object's fields by name; a list's one element.
    std::vector<std::string> m_names;
    std::vector<ReadShape> m_shapes;
};

// Builds a reply's tree from the parser's events keeping at most `limit` elements of each list that holds
// the reply's rows: a top-level "data" list, or a list directly inside a top-level "data" object. A later
// element is skipped as it starts, so it is never built (nor, as the parser's own callbacks would, looked
// for again among the rows kept). With `members` (see ReadShape), only what the program reads is built: a
// row that is an object keeps only the members named and each of them only what is named of it; a value
// the program reads no further (a single value, a row that is no object, anything of the reply beside
// its rows) that is a list or an object is kept empty; a list or object among the elements of a list of
// single values is left out. What is not kept is skipped the same way. Without `members` the rows and the
// rest are kept whole.
class RowLimitedBuilder
{
  public:
    RowLimitedBuilder(std::size_t limit, const std::vector<std::string> *members) : m_limit(limit)
    {
        if (members)
            m_row.emplace(ReadShape::ofRow(*members));
    }

    // The tree; discarded when the body did not parse.
    Json take() { return m_failed ? Json(Json::value_t::discarded) : std::move(m_root); }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string &) { return add(Json(value)); }
    bool string(std::string &value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return add(Json(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object(), false); }
    bool start_array(std::size_t) { return open(Json::array(), true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string &name)
    {
        if (m_skipping == 0)
            m_open.back().key = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const Json::exception &)
    {
        m_failed = true;
        return false;
    }

  private:
    // What an open list or object is: `shaped` follows its ReadShape; `other` is kept whole, or (with
    // members) is the reply's top level.
    enum class Kind { other, dataObject, rowList, shaped };
    struct Open
    {
        Json *node;
        Kind kind;
        const ReadShape *shape = nullptr;
        std::size_t elements = 0;
        std::string key{};
    };
    // Where the next value goes, and what of it is read (none: all of it).
    struct Slot
    {
        Json *at = nullptr;
        const ReadShape *shape = nullptr;
    };

    // Where the next value goes; none when it is skipped. `isList`: the value is a list (none: not a list
    // or an object).
    std::optional<Slot> place(std::optional<bool> isList)
    {
        if (m_open.empty())
            return Slot{&m_root};
        Open &parent = m_open.back();
        const bool container = isList.has_value();
        if (!parent.node->is_array()) {
            const ReadShape *shape = nullptr;
            if (parent.kind == Kind::shaped) {
                shape = parent.shape->field(parent.key);
                if (!shape)
                    return std::nullopt;
            }
            return Slot{&(*parent.node)[parent.key], shape};
        }
        if (parent.kind == Kind::rowList && parent.elements++ >= m_limit)
            return std::nullopt;
        const ReadShape *shape = nullptr;
        if (parent.kind == Kind::rowList && m_row && container && !*isList)
            shape = &*m_row;
        else if (parent.kind == Kind::shaped)
            shape = &parent.shape->element();
        // Of a list the program reads element by element, a list or object it does not read as one is
        // left out: it would be so many empty ones.
        if (parent.kind == Kind::shaped && container && !opens(*shape, *isList))
            return std::nullopt;
        parent.node->push_back(Json());
        return Slot{&parent.node->back(), shape};
    }

    static bool opens(const ReadShape &shape, bool isList)
    {
        return shape.kind() == (isList ? ReadShape::Kind::list : ReadShape::Kind::object);
    }

    bool add(Json value)
    {
        if (m_skipping == 0) {
            if (const std::optional<Slot> slot = place(std::nullopt))
                *slot->at = std::move(value);
        }
        return true;
    }

    bool open(Json empty, bool isList)
    {
        if (m_skipping > 0) {
            ++m_skipping;
            return true;
        }
        Kind kind = Kind::other;
        if (m_open.size() == 1 && m_open.back().key == "data" && m_open.back().node->is_object())
            kind = isList ? Kind::rowList : Kind::dataObject;
        else if (m_open.size() == 2 && isList && m_open.back().kind == Kind::dataObject)
            kind = Kind::rowList;
        const std::optional<Slot> slot = place(isList);
        if (!slot) {
            m_skipping = 1;
            return true;
        }
        *slot->at = std::move(empty);
        if (slot->shape && opens(*slot->shape, isList)) {
            kind = Kind::shaped;
        } else if (m_row && kind == Kind::other && !m_open.empty()) {
            // Read no further: kept empty, its insides skipped.
            m_skipping = 1;
            return true;
        }
        m_open.push_back(Open{slot->at, kind, slot->shape});
        return true;
    }

    bool close()
    {
        if (m_skipping > 0)
            --m_skipping;
        else
            m_open.pop_back();
        return true;
    }

    std::size_t m_limit;
    std::optional<ReadShape> m_row;
    Json m_root;
    std::vector<Open> m_open;
    // The depth inside a skipped element (0: not skipping).
    std::size_t m_skipping = 0;
    bool m_failed = false;
};

Json parseKeepingRows(const QByteArray &body, std::size_t limit, const std::vector<std::string> *members)
{
    RowLimitedBuilder builder(limit, members);
    jsontext::parseSax(jsontext::view(body), &builder);
    return builder.take();
}

Json decodeBody(const HttpResponse &response, const PanelListReader *reader = nullptr,
                std::optional<std::size_t> maxRows = std::nullopt,
                const std::vector<std::string> *rowMembers = nullptr)
{
    if (response.body.isEmpty())
        return Json();
    const QString contentType = response.header("content-type").value_or(QString()).toLower();
    const QByteArray trimmed = response.body.trimmed();
    const bool looksJson = trimmed.startsWith('{') || trimmed.startsWith('[');
    if (contentType.contains(QStringLiteral("json")) || looksJson) {
        Json parsed;
        if (reader)
            parsed = parseReadingDataList(response.body, *reader);
        else if (maxRows)
            parsed = parseKeepingRows(response.body, *maxRows, rowMembers);
        else
            parsed = jsontext::parse(response.body);
        if (!parsed.is_discarded())
            return parsed;
    }
    return Json(response.body.toStdString());
}

bool isTruthyFlag(const Json &extra, const char *key)
{
    const auto it = extra.find(key);
    return it != extra.end() && it->is_boolean() && it->get<bool>();
}

int countOf(const Json &extra)
{
    const auto it = extra.find(retryCountKey);
    return it != extra.end() && it->is_number() ? it->get<int>() : 0;
}

QCoro::Task<> writeBaseUrlQuietly(QString url)
{
    try {
        auto writing =
            securePreferences().setString(QString::fromLatin1(SecureKeys::apiBaseUrl), std::move(url));
        co_await std::move(writing);
    } catch (...) {
    }
}

// One place in the gate's queue of waiters, given up when the waiting frame ends.
struct QueuedTurn
{
    explicit QueuedTurn(std::deque<std::shared_ptr<Completer<>>> &queue)
        : queue(queue), completer(std::make_shared<Completer<>>())
    {
        queue.push_back(completer);
    }
    ~QueuedTurn() { std::erase(queue, completer); }
    QueuedTurn(const QueuedTurn &) = delete;
    QueuedTurn &operator=(const QueuedTurn &) = delete;

    std::deque<std::shared_ptr<Completer<>>> &queue;
    std::shared_ptr<Completer<>> completer;
};

// Clears the failover flag when the step ends, however it ends.
class FailoverFlag
{
  public:
    explicit FailoverFlag(bool &flag) : m_flag(&flag) { *m_flag = true; }
    ~FailoverFlag() { release(); }
    FailoverFlag(const FailoverFlag &) = delete;
    FailoverFlag &operator=(const FailoverFlag &) = delete;
    void release()
    {
        if (m_flag)
            *m_flag = false;
        m_flag = nullptr;
    }

  private:
    bool *m_flag;
};

} // namespace

// One request as the recovery chain sees it: what to send, the base URL it was made against and the
// chain's own bookkeeping.
struct PanelCall
{
    QByteArray method;
    QString path;
    Json query;
    Json body;
    PanelRequestOptions options;
    QString baseUrl;
    Json extra = Json::object();
    // The sign-in whose token the request carries (ApiService::m_signIn); none when it carries none.
    std::optional<quint64> signIn{};
    // The token its last send carried, shared by its retries and replays: within one sign-in the start-up
    // sign-in may have replaced the token since, and a refusal of the one before is none of the one now.
    std::shared_ptr<std::optional<QString>> sentToken = std::make_shared<std::optional<QString>>();
};

namespace {

// Whether the request goes to the panel's own origin, the only one the token is sent to.
bool carriesToken(const PanelCall &call, const QUrl &url)
{
    return !call.baseUrl.isEmpty() && panelSameOrigin(url, QUrl(call.baseUrl));
}

// Whether the panel refused the token the request carried, as the callers would read its answer: a refused
// status of 401 or 403 (see isSessionInvalidApiError), a reply of that status that the request accepts
// when its words say the sign-in has ended, or (PPanel) an envelope of the codes that end a session.
bool refusesToken(const std::optional<PanelResponse> &reply, const std::exception_ptr &failure, bool ppanel)
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TransportError &e) {
            return e.kind() == TransportErrorKind::badResponse &&
                   (e.statusCode() == 401 || e.statusCode() == 403);
        } catch (...) {
            return false;
        }
    }
    if (ppanel && PpanelAdapters::endsSession(reply->body))
        return true;
    if (reply->statusCode != 401 && reply->statusCode != 403)
        return false;
    const std::optional<QString> words = ApiService::_apiErrorFromBody(reply->body);
    return words && isSessionInvalidApiError(*words);
}

// Ends what `what` names of a sign-in that has ended: nothing of it reaches the account signed in now.
TransportError endedSignIn(const QString &what)
{
    commonPrint().log(QStringLiteral("Dropped, its sign-in has ended: ") + what, LogLevel::info);
    return TransportError(TransportErrorKind::cancel, std::nullopt, appLocalizations().hostProbeCancelled());
}

TransportError endedSignIn(const PanelCall &call)
{
    return endedSignIn(QString::fromLatin1(call.method) + u' ' + call.path);
}

// Ends a request that must not be repeated once sent, after which the panel may have done what it was
// asked; the user is told where to see what came of it (the orders for an order).
OutcomeUnknownError outcomeUnknown(const PanelCall &call, const QString &cause)
{
    commonPrint().log(QStringLiteral("Not sent again, its reply is lost: ") +
                          QString::fromLatin1(call.method) + u' ' + call.path + QStringLiteral(": ") + cause,
                      LogLevel::warning);
    const QString text = call.options.change == PanelChange::order
                             ? QStringLiteral("requestOutcomeUnknownOrder")
                             : QStringLiteral("requestOutcomeUnknown");
    return OutcomeUnknownError(appLocalizations().lookup(text), cause);
}

} // namespace

struct ApiService::Transport
{
    explicit Transport(ApiService &owner) : owner(owner) {}

    QCoro::Task<PanelResponse> send(PanelCall &call);
    QCoro::Task<PanelResponse> exchange(const PanelCall &call);
    QCoro::Task<PanelResponse> retry(PanelCall &call);
    QCoro::Task<PanelResponse> failoverViaOss(PanelCall &call);
    QCoro::Task<PanelResponse> retryWithEmbeddedProxyOrFail(PanelCall &call);
    [[noreturn]] static void rejectAfterRetries();

    HttpExchangeRequest buildRequest(const PanelCall &call) const;

    ApiService &owner;
    QNetworkAccessManager *client = nullptr;
    // The base URL as the client uses it: trimmed, ending in "/" (empty when there is none).
    QString baseUrl;
    Headers baseHeaders;

    std::chrono::milliseconds connectTimeout = 30s;
    std::chrono::milliseconds sendTimeout = 30s;
    std::chrono::milliseconds receiveTimeout = 35s;
    std::chrono::milliseconds retryPauseUnit = 1s;

    // One request at a time runs the host failover.
    bool failingOver = false;

    // The request gate.
    qint64 inFlight = 0;
    std::deque<std::shared_ptr<Completer<>>> waiters;

    CancelTokenPtr sharedToken = std::make_shared<CancelToken>();
};

HttpExchangeRequest ApiService::Transport::buildRequest(const PanelCall &call) const
{
    HttpExchangeRequest request;
    request.method = call.method.toUpper();

    QString url = joinUrl(call.baseUrl, call.path);
    if (call.query.is_object() && !call.query.empty()) {
        const QByteArray fields = encodeFields(call.query);
        url += (url.contains(u'?') ? u'&' : u'?') + QString::fromLatin1(fields);
    }
    request.url = QUrl(url);

    if (request.method != "GET" && request.method != "HEAD" && !call.body.is_null()) {
        if (call.options.contentType.startsWith(QStringLiteral("application/x-www-form-urlencoded"),
                                                Qt::CaseInsensitive))
            request.body = encodeFields(call.body);
        else
            request.body = QByteArray::fromStdString(call.body.dump());
    }

    Headers headers = baseHeaders;
    // Only a body names its type: a PPanel server binds a request that names JSON from its body alone,
    // so a GET that named it would lose its query there.
    if (!request.body.isEmpty())
        setHeader(headers, "Content-Type", call.options.contentType.toUtf8());
    for (const auto &[name, value] : call.options.headers)
        setHeader(headers, name, value);
    // The token goes to the panel's own origin only, exactly as the panel gave it.
    if (!carriesToken(call, request.url))
        removeHeader(headers, "Authorization");
    else if (owner.m_authToken)
        setHeader(headers, "Authorization", owner.m_authToken->toUtf8());
    *call.sentToken = carriesToken(call, request.url) ? owner.m_authToken : std::nullopt;
    setHeader(headers, "User-Agent", userAgentSource().browserUserAgent().toUtf8());
    request.headers = std::move(headers);

    const auto bounded = [&call](std::chrono::milliseconds wait) {
        return call.options.singleAttemptWait ? std::min(wait, *call.options.singleAttemptWait) : wait;
    };
    request.connectTimeout = bounded(connectTimeout);
    request.sendTimeout = bounded(sendTimeout);
    request.receiveTimeout = bounded(receiveTimeout);
    request.maxBytes = ApiService::maxReplyBytes;
    request.acceptStatus = call.options.acceptStatus;
    request.maxRedirects = maxRedirects;
    request.sendOnce = call.options.change != PanelChange::none;
    request.cancelToken = call.options.cancelToken ? call.options.cancelToken : sharedToken;
    return request;
}

QCoro::Task<PanelResponse> ApiService::Transport::exchange(const PanelCall &call)
{
    // A retry or replay of a sign-in that has ended would carry the next one's token, or none.
    if (call.signIn && *call.signIn != owner.m_signIn)
        throw endedSignIn(call);
    auto exchanging = httpExchange(*client, buildRequest(call));
    const HttpResponse response = co_await std::move(exchanging);
    // A large reply (thousands of tickets, say) is decoded on a worker, so the window keeps drawing; the
    // decoded value is handed over, not copied, so the loop never walks the whole tree.
    const std::shared_ptr<const PanelListReader> reader = call.options.dataListReader;
    const std::optional<std::size_t> maxRows = call.options.maxRows;
    const std::shared_ptr<const std::vector<std::string>> members = call.options.rowMembers;
    Json body;
    if (response.body.size() > largeReplyBytes) {
        auto decoding = runInBackground([response, reader, maxRows, members] {
            return decodeBody(response, reader.get(), maxRows, members.get());
        });
        body = co_await std::move(decoding);
    } else {
        body = decodeBody(response, reader.get(), maxRows, members.get());
    }
    // An accepted order whose reply cannot be read (a proxy that cut it short but framed what it kept, or a
    // body of any other shape than the object every order reply is) may have been made all the same.
    if (call.options.change == PanelChange::order && response.statusCode >= 200 &&
        response.statusCode <= 299 && !body.is_object())
        throw outcomeUnknown(call, QStringLiteral("unreadable reply of status %1").arg(response.statusCode));
    co_return PanelResponse{response.statusCode, response.headers, std::move(body), response.url,
                            response.body.size()};
}

QCoro::Task<PanelResponse> ApiService::Transport::send(PanelCall &call)
{
    if (call.options.singleAttemptWait) {
        auto exchanging = exchange(call);
        co_return co_await std::move(exchanging);
    }
    std::exception_ptr failure;
    try {
        auto exchanging = exchange(call);
        co_return co_await std::move(exchanging);
    } catch (...) {
        failure = std::current_exception();
    }
    const PanelChange change = call.options.change;
    // An order answered with more than can be read was received all the same, and may have been made.
    if (change == PanelChange::order && classify(failure) == FailureClass::tooLarge)
        throw outcomeUnknown(call, QStringLiteral("reply over the size limit"));
    if (classify(failure) != FailureClass::retryable)
        std::rethrow_exception(failure);
    if (change != PanelChange::none) {
        if (const std::optional<QString> cause = failureAfterSending(failure))
            throw outcomeUnknown(call, *cause);
    }
    auto retrying = retry(call);
    co_return co_await std::move(retrying);
}

QCoro::Task<PanelResponse> ApiService::Transport::retry(PanelCall &call)
{
    int n = countOf(call.extra);
    while (n < maxRetries) {
        ++n;
        call.extra[retryCountKey] = n;
        co_await appClock().delay(retryPauseUnit * n);
        std::exception_ptr failure;
        try {
            // Through the whole chain again: a retryable failure of this replay starts a nested retry
            // that continues the shared count.
            auto replaying = send(call);
            co_return co_await std::move(replaying);
        } catch (...) {
            failure = std::current_exception();
        }
        const FailureClass kind = classify(failure, call.options.change);
        if (kind == FailureClass::cancelled || kind == FailureClass::tooLarge || kind == FailureClass::final)
            std::rethrow_exception(failure);
        n = std::max(n, countOf(call.extra));
        if (kind == FailureClass::retryable && n < maxRetries)
            continue;
        break;
    }
    auto failingOverNow = failoverViaOss(call);
    co_return co_await std::move(failingOverNow);
}

QCoro::Task<PanelResponse> ApiService::Transport::failoverViaOss(PanelCall &call)
{
    if (isTruthyFlag(call.extra, embeddedProxyRetriedKey))
        rejectAfterRetries();
    if (failingOver) {
        auto falling = retryWithEmbeddedProxyOrFail(call);
        co_return co_await std::move(falling);
    }

    FailoverFlag flag(failingOver);
    const QString previous = g_apiBaseUrl.value_or(QString());
    std::optional<PanelCall> replay;
    try {
        ConfigService &config = configService();
        config.resetApiUrl();
        auto checking = config.checkAvailability(true);
        const bool available = co_await std::move(checking);
        const QString current = g_apiBaseUrl.value_or(QString());
        if (available && !current.isEmpty()) {
            bool sameHost = false;
            if (!previous.isEmpty() && serviceWithoutTrailingSlashes(previous) == serviceWithoutTrailingSlashes(current)) {
                auto asking = configService().findNextAvailableHost(previous);
                const std::optional<QString> next = co_await std::move(asking);
                sameHost = !next || serviceWithoutTrailingSlashes(*next) == serviceWithoutTrailingSlashes(previous);
                if (!sameHost && serviceWithoutTrailingSlashes(g_apiBaseUrl.value_or(QString())) ==
                                     serviceWithoutTrailingSlashes(previous))
                    owner.updateBaseUrl(*next);
            }
            if (!sameHost && !g_apiBaseUrl.value_or(QString()).isEmpty()) {
                owner.applyBaseUrl();
                auto persisting = owner.persistApiBaseUrl();
                co_await std::move(persisting);
                replay = call;
                replay->baseUrl = baseUrl;
            }
        }
    } catch (...) {
        replay.reset();
    }

    if (!replay) {
        flag.release();
        auto falling = retryWithEmbeddedProxyOrFail(call);
        co_return co_await std::move(falling);
    }

    std::exception_ptr failure;
    try {
        auto replaying = send(*replay);
        PanelResponse response = co_await std::move(replaying);
        flag.release();
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    flag.release();
    if (const FailureClass kind = classify(failure, call.options.change);
        kind == FailureClass::cancelled || kind == FailureClass::final)
        std::rethrow_exception(failure);
    auto falling = retryWithEmbeddedProxyOrFail(call);
    co_return co_await std::move(falling);
}

QCoro::Task<PanelResponse> ApiService::Transport::retryWithEmbeddedProxyOrFail(PanelCall &call)
{
    if (isTruthyFlag(call.extra, embeddedProxyRetriedKey))
        rejectAfterRetries();

    QString testUrl;
    const QString base = serviceWithoutTrailingSlashes(g_apiBaseUrl.value_or(QString()).trimmed());
    if (!base.isEmpty())
        testUrl = owner._isPpanel() ? PpanelAdapters::siteConfigUrl(base)
                                    : base + QStringLiteral("/guest/comm/config");

    auto enabling = embeddedProxyService().enableFromRemoteConfig(testUrl);
    if (!co_await std::move(enabling))
        rejectAfterRetries();

    PanelCall replay = call;
    replay.extra[embeddedProxyRetriedKey] = true;
    std::exception_ptr failure;
    try {
        auto replaying = send(replay);
        co_return co_await std::move(replaying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (const FailureClass kind = classify(failure, call.options.change);
        kind == FailureClass::cancelled || kind == FailureClass::final)
        std::rethrow_exception(failure);
    rejectAfterRetries();
}

void ApiService::Transport::rejectAfterRetries()
{
    throw TransportError(TransportErrorKind::unknown, std::nullopt,
                         appLocalizations().requestFailedRetries(maxRetries));
}

// ---- ApiService: construction and the client ----

ApiService::ApiService(QObject *parent) : QObject(parent), m_transport(std::make_unique<Transport>(*this))
{
    // Made here, on the main thread, before Qt's network threads ask it for a route.
    (void)embeddedProxyService();
    m_transport->client = DirectiveProxyFactory::createClient(
        [](const QUrl &url) { return embeddedProxyService().findProxy(url); }, this);
    applyBaseUrl();
    m_session = makeSession(*this);
}

ApiService::~ApiService() = default;

QNetworkAccessManager &ApiService::httpClient()
{
    return *m_transport->client;
}

void ApiService::setTransportTimings(std::chrono::milliseconds connect, std::chrono::milliseconds send,
                                     std::chrono::milliseconds receive,
                                     std::chrono::milliseconds retryPauseUnit)
{
    m_transport->connectTimeout = connect;
    m_transport->sendTimeout = send;
    m_transport->receiveTimeout = receive;
    m_transport->retryPauseUnit = retryPauseUnit;
}

void ApiService::installPanelClientLinks()
{
    ConfigService &config = configService();
    config.setPanelLink(ConfigService::PanelLink{
        .apiBaseUrl = [] { return ApiService::apiBaseUrl(); },
        .updateBaseUrl = [this](std::optional<QString> url) { updateBaseUrl(std::move(url)); },
    });
    config.setFallbackRoute(ConfigService::FallbackRoute{
        .enable = [](QString testUrl, std::optional<RemoteConfig> remote) -> QCoro::Task<bool> {
            return embeddedProxyService().enableFromRemoteConfig(std::move(testUrl), std::move(remote));
        },
        .disable = [] { embeddedProxyService().disable(); },
        .findProxy = [](const QUrl &url) { return embeddedProxyService().findProxy(url); },
    });
}

// ---- Requests ----

QCoro::Task<PanelResponse> ApiService::panelRequest(QByteArray method, QString path,
                                                    nlohmann::ordered_json query, nlohmann::ordered_json body,
                                                    PanelRequestOptions options)
{
    PanelCall call{std::move(method), std::move(path),    std::move(query),
                   std::move(body),   std::move(options), m_transport->baseUrl};
    if (m_authToken && carriesToken(call, QUrl(joinUrl(call.baseUrl, call.path))))
        call.signIn = m_signIn;
    std::function<void(bool outcomeKnown)> noted;
    if (call.options.change == PanelChange::order && m_orderRequestNote) {
        auto noting = m_orderRequestNote();
        noted = co_await std::move(noting);
    }
    std::optional<PanelResponse> reply;
    std::exception_ptr failure;
    try {
        auto sending = m_transport->send(call);
        reply = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (noted)
        noted(!isOutcomeUnknown(failure));
    if (call.signIn && refusesToken(reply, failure, _isPpanel())) {
        if (*call.signIn != m_signIn || *call.sentToken != m_authToken)
            throw endedSignIn(call);
        commonPrint().log(QStringLiteral("The panel ended the session: ") + QString::fromLatin1(call.method) + u' ' +
                              call.path,
                          LogLevel::warning);
        // The caller is told of the refusal whatever came of the way to the sign-in page.
        try {
            auto leaving = navigateToLoginAfterSessionExpired();
            co_await std::move(leaving);
        } catch (const std::exception &error) {
            commonPrint().log(QStringLiteral("The way to the sign-in page failed: ") +
                                  QString::fromUtf8(error.what()),
                              LogLevel::warning);
        }
        // In the window's language, whatever the panel's words for it (the legacy servers' are Chinese).
        panelreply::fail(appLocalizations().loginStatusExpired());
    }
    // What is read for a sign-in that has ended meanwhile is none of the account signed in now. (An order or
    // a change that was made is another matter: the caller learns of it.)
    if (call.signIn && *call.signIn != m_signIn && call.options.change == PanelChange::none)
        throw endedSignIn(call);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*reply);
}

void ApiService::requireSignIn(quint64 startedUnder, const char *operation) const
{
    if (startedUnder != m_signIn)
        throw endedSignIn(QString::fromLatin1(operation));
}

QCoro::Task<nlohmann::ordered_json>
ApiService::_executeRequest(std::function<QCoro::Task<nlohmann::ordered_json>(CancelTokenPtr)> operation)
{
    auto loading = configService().ensureOssConfigLoaded();
    co_await std::move(loading);

    Transport &transport = *m_transport;
    while (transport.inFlight >= maxGatedRequests) {
        // Leaves the queue however the wait ends (a caller that goes away included), so a release never
        // wakes a waiter that is no longer there.
        QueuedTurn turn(transport.waiters);
        Completer<> completion = *turn.completer;
        co_await completion;
    }
    ++transport.inFlight;

    if (!transport.sharedToken)
        transport.sharedToken = std::make_shared<CancelToken>();
    const CancelTokenPtr token = transport.sharedToken;

    std::exception_ptr failure;
    std::optional<nlohmann::ordered_json> result;
    try {
        auto running = operation(token);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }

    transport.inFlight = std::max<qint64>(0, transport.inFlight - 1);
    if (!transport.waiters.empty()) {
        const std::shared_ptr<Completer<>> next = transport.waiters.front();
        transport.waiters.pop_front();
        if (!next->isCompleted())
            next->complete();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

qint64 ApiService::gatedInFlight() const
{
    return m_transport->inFlight;
}

qsizetype ApiService::gatedWaiting() const
{
    return qsizetype(m_transport->waiters.size());
}

// ---- Failure texts ----

std::exception_ptr ApiService::_handleError(std::exception_ptr error, const QString &fallback)
{
    auto text = [](const QString &value) {
        return std::make_exception_ptr(std::runtime_error(value.toStdString()));
    };
    const auto withFallback = [&fallback, &text](const QString &message) {
        return text(fallback + QStringLiteral(": ") + message);
    };
    const auto unreadable = [&fallback, &text](const std::exception &error) {
        return text(panelreply::unreadable(fallback, error));
    };
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        const std::optional<HttpResponse> &response = e.response();
        if (response && (response->statusCode == 401 || response->statusCode == 403))
            return text(appLocalizations().loginStatusExpired());
        if (response) {
            const Json body = jsontext::parse(response->body);
            if (body.is_object()) {
                auto it = body.find("message");
                if (it == body.end() || it->is_null())
                    it = body.find("msg");
                if (it != body.end() && !it->is_null()) {
                    const QString message = jsonTextOf(*it).value_or(QString());
                    if (!message.trimmed().isEmpty() && !panelreply::isUntranslatedKey(message))
                        return text(message);
                }
            }
        }
        // A refusal without the server's words: the operation's text and the status, never the
        // transport's own name for it.
        if (e.kind() == TransportErrorKind::badResponse && response)
            return text(panelreply::httpStatusText(fallback, response->statusCode));
        // A redirect to another origin that was refused (it would have carried the request's body or
        // answer away): the operation failed; the network layer's name for it is for the log.
        if (panelreply::isRefusedRedirect(e)) {
            commonPrint().log(fallback + QStringLiteral(": ") + e.detail(), LogLevel::warning);
            return text(fallback);
        }
        // The network layer's own cause where there is one (the final "Request failed, retried 3 times"
        // among them), else the kind and status.
        const QString message = e.detail().trimmed().isEmpty() ? QString::fromUtf8(e.what()) : e.detail();
        if (!message.trimmed().isEmpty())
            return withFallback(message);
        return withFallback(appLocalizations().networkRequestFailed());
    } catch (const ResponseTooLargeError &e) {
        // A transport failure of its own kind: the caller's text names the operation.
        return withFallback(QString::fromUtf8(e.what()));
    } catch (const JsonReadError &e) {
        return unreadable(e);
    } catch (const nlohmann::json::exception &e) {
        return unreadable(e);
    } catch (const std::logic_error &e) {
        return withFallback(QString::fromUtf8(e.what()));
    } catch (const std::bad_cast &e) {
        return withFallback(QString::fromUtf8(e.what()));
    } catch (const std::runtime_error &e) {
        // A shown text is a plain runtime_error; its subclasses are reportable failures kept as they are.
        if (typeid(e) != typeid(std::runtime_error))
            return error;
        const QString message = QString::fromUtf8(e.what()).trimmed();
        if (panelreply::isUntranslatedKey(message)) {
            commonPrint().log(fallback + QStringLiteral(": ") + message, LogLevel::warning);
            return text(fallback);
        }
        return text(message.isEmpty() ? fallback : message);
    } catch (const std::exception &) {
        return error;
    } catch (...) {
        return text(fallback);
    }
}

std::optional<QString> ApiService::_apiErrorFromBody(const nlohmann::ordered_json &body)
{
    if (!body.is_object())
        return std::nullopt;
    for (const char *key : {"message", "msg"}) {
        const auto it = body.find(key);
        if (it == body.end())
            continue;
        const QString message = jsonTextOf(*it).value_or(QString()).trimmed();
        if (!message.isEmpty())
            return message;
    }
    return std::nullopt;
}

bool ApiService::_isPpanel() const
{
    return ConfigService::ossDeclaresPpanel(currentRemoteConfig());
}

// ---- Base URL ----

const std::optional<QString> &ApiService::apiBaseUrl()
{
    return g_apiBaseUrl;
}

void ApiService::applyBaseUrl()
{
    QString base = g_apiBaseUrl.value_or(QString()).trimmed();
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    m_transport->baseUrl = base;
    m_transport->baseHeaders = {
        {"Accept", "application/json"},
        {"User-Agent", userAgentSource().browserUserAgent().toUtf8()},
    };
}

void ApiService::_clearPpanelCaches()
{
    PpanelAdapters::clearUserSubscribe();
    Q_EMIT panelCachesCleared();
}

void ApiService::updateBaseUrl(std::optional<QString> url)
{
    if (url && !url->trimmed().isEmpty() && configService().apiUsesPpanelRoutes())
        url = PpanelAdapters::normalizePpanelApiBase(*url);
    const std::optional<QString> previous = std::exchange(g_apiBaseUrl, url);
    if (previous != url)
        _clearPpanelCaches();
    applyBaseUrl();
    if (url && !url->isEmpty())
        writeBaseUrlQuietly(*url);
}

QCoro::Task<> ApiService::persistApiBaseUrl()
{
    const QString url = g_apiBaseUrl.value_or(QString());
    if (url.isEmpty())
        co_return;
    auto writing = writeBaseUrlQuietly(url);
    co_await std::move(writing);
}

QCoro::Task<> ApiService::loadSavedApiBaseUrl()
{
    try {
        ConfigService &config = configService();
        auto loadingKind = config.loadCachedOssPanelKind();
        co_await std::move(loadingKind);
        auto reading = securePreferences().getString(QString::fromLatin1(SecureKeys::apiBaseUrl));
        const std::optional<QString> saved = co_await std::move(reading);
        if (!saved || saved->trimmed().isEmpty())
            co_return;
        g_apiBaseUrl = configService().cachedUsesPpanelRoutes()
                           ? PpanelAdapters::normalizePpanelApiBase(*saved)
                           : *saved;
        applyBaseUrl();
    } catch (...) {
    }
}

QList<QPair<QByteArray, QByteArray>> ApiService::_checkoutContextHeaders() const
{
    const QString text = (g_apiBaseUrl ? *g_apiBaseUrl : m_transport->baseUrl).trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    if (url.port() != -1)
        origin += u':' + QString::number(url.port());
    return {{"Origin", origin.toUtf8()}, {"Referer", (origin + u'/').toUtf8()}};
}

ApiService &apiService()
{
    // Lives for the whole run, like the connections Qt may still route through it at exit.
    static ApiService *instance = [] {
        auto *service = new ApiService;
        service->installPanelClientLinks();
        return service;
    }();
    return *instance;
}
