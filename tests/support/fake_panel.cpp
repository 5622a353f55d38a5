#include "fake_panel.h"
#include "fake_panel_campus.h"
#include "fake_panel_update.h"

// The packaged cpp-httplib is a compiled library built with these options; the declarations must match it.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include "fake_panel_account.h"
#include "fake_panel_orders.h"
#include "http_fixture.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <httplib.h>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace testpanel {

namespace {

using Clock = std::chrono::steady_clock;
using RouteKey = std::pair<std::string, std::string>;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed. Without a locale set this changes ASCII letters
// alone.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    // The size test comes first, so a text shorter than the prefix is simply no match. A prefix
    // test lets a content type carry parameters: "Application/JSON; charset=utf-8" matches
    // "application/json".
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

// Gives 0 to 15 for a hex digit of either case. The -1 for anything else is what percentDecode
// tests before it does arithmetic with the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding; `plusIsBlank` for form and query text. A malformed escape is kept as it is.
std::string percentDecode(const std::string &text, bool plusIsBlank)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsBlank) {
            // Happens before any escape is looked at, so a real plus sign must arrive as %2B: that
            // goes through the next branch and is not turned into a blank.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // For "%41" the digits give 4 * 16 + 1 = 65, the letter A. The condition above needs
            // both digits inside the text: with i = 0 and size 3, 0 + 2 < 3 holds, while "%4"
            // fails it and is copied.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own step then moves past the percent sign's place.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits on & and = first and decodes afterwards, so an encoded separator inside a name or value
// does not split it. Order and duplicates are kept. A piece without = becomes a name with an empty
// value.
std::vector<std::pair<std::string, std::string>> parsePairs(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // With "a=1&&b" the pieces are [0,3), the empty [4,4), which is skipped, and [5,6); start then
    // becomes 7, past the size of 6, and the loop ends. The min() turns "no more &" into the end
    // of the text.
    while (start <= text.size()) {
        const auto end = std::min(text.find('&', start), text.size());
        const std::string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            if (eq == std::string::npos)
                pairs.emplace_back(percentDecode(piece, true), std::string());
            else
                pairs.emplace_back(percentDecode(piece.substr(0, eq), true),
                                   percentDecode(piece.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return pairs;
}

std::string dumpJson(const Json &value)
{
    // The replace handler puts the Unicode replacement character in place of invalid UTF-8. With
    // the default handler dump() would throw, and a test could not send back odd bytes it had
    // received.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Wall-clock time, as certificates and expiry dates need. Deadlines and waits use the steady Clock
// instead, so a change of the system time does not disturb them.
std::int64_t panelNowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Shuts down (without closing: the server closes its own descriptors) every connection of this process
// whose local end is 127.0.0.1:localPort, or only the one from `remotePort`. The server library does not
// hand its sockets to handlers, so they are found through the process's descriptor table.
void shutdownConnections(int localPort, std::optional<int> remotePort = std::nullopt)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    // The open directory has a descriptor of its own that shows up in the listing; it is left out
    // along with names that are not whole numbers, such as "." and "..".
    const int ownFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || value == ownFd)
            continue;
        const int fd = static_cast<int>(value);
        struct stat info
        {
        };
        // Descriptors may be closed by other threads while the table is read, so a failing fstat
        // means moving on to the next entry, not giving up.
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        // Ports and addresses come in network byte order, hence ntohs and htonl. A client in the
        // same process is not hit: its socket has the panel's port as the peer, and another port
        // as its local end.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != localPort ||
            local.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        sockaddr_in peer{};
        length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue; // the listening socket
        // All server ends share the local port, so the client's port is what tells one connection
        // from another.
        if (remotePort && ntohs(peer.sin_port) != *remotePort)
            continue;
        ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(dir);
}

// Owns the certificate and key and frees them together. Copying is deleted because two owners
// would free the same OpenSSL objects twice.
struct TlsMaterial
{
    X509 *certificate = nullptr;
    EVP_PKEY *key = nullptr;
    std::string pem;

    TlsMaterial() = default;
    TlsMaterial(const TlsMaterial &) = delete;
    TlsMaterial &operator=(const TlsMaterial &) = delete;
    ~TlsMaterial()
    {
        // Both free functions accept null, so a panel without TLS, where nothing was ever made, is
        // destroyed the same way.
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

// A self-signed certificate for 127.0.0.1 and localhost, valid for a day, made fresh for every panel.
void makeSelfSigned(TlsMaterial &material)
{
    material.key = EVP_EC_gen("P-256");
    if (!material.key)
        throw std::runtime_error("fake panel: cannot make a key");
    material.certificate = X509_new();
    X509 *cert = material.certificate;
    // X.509 counts versions from zero, so 2 means version 3, the first one that may carry
    // extensions such as the alternative names below.
    X509_set_version(cert, 2);
    // The mask keeps the low 31 bits of the time, so the serial number is not negative and fits a
    // long of any platform.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(panelNowSeconds() & 0x7fffffff));
    // Starting an hour in the past keeps the certificate valid for a client whose clock reads
    // slightly earlier.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, material.key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Fake panel"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    char altNames[] = "IP:127.0.0.1,DNS:localhost";
    // TLS clients compare the host with the alternative names, and an address needs an IP entry,
    // not a DNS one. Without this extension a client that checks host names would refuse
    // 127.0.0.1.
    if (X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altNames)) {
        // X509_add_ext stores a copy, so the extension made here still has to be freed. The -1
        // appends it at the end.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes after the last change to the certificate, because the signature covers its
    // version, dates, names, key and extensions. A field set later would make it invalid.
    if (X509_sign(cert, material.key, EVP_sha256()) == 0)
        throw std::runtime_error("fake panel: cannot sign the certificate");
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied into pem before the BIO
    // is freed.
    const long size = BIO_get_mem_data(bio, &data);
    material.pem.assign(data, static_cast<std::size_t>(size));
    BIO_free(bio);
}

// What a handler of the PPanel user API reads of a request. The published servers of the affected releases
// bind a request that names a JSON content type from its body alone: a GET sent so (with no body) arrives
// without its query, as if it had none.
RecordedRequest boundAsPublishedServer(const RecordedRequest &request)
{
    // Requests of another method, outside /v1/public/, or without "json" in the content type come
    // back unchanged. For example, a GET of /v1/public/x?page=1 sent as application/json reaches
    // its handler as /v1/public/x with an empty query.
    if (request.method != "GET" || request.path.rfind("/v1/public/", 0) != 0 ||
        lower(request.contentType).find("json") == std::string::npos)
        return request;
    // Works on a copy, so the request in the panel's record keeps the query the client really sent
    // and tests can still see it.
    RecordedRequest bound = request;
    bound.query.clear();
    bound.target = request.path;
    return bound;
}

// A 1x1 transparent PNG, the image of every captcha.
constexpr const char *captchaPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

} // namespace

// --- RecordedRequest
// ----------------------------------------------------------------------------------------

std::string RecordedRequest::header(const std::string &name) const
{
    // Header names are compared without case, and the first match wins. A missing header and an
    // empty one both give an empty string; hasHeader tells them apart.
    const std::string wanted = lower(name);
    for (const auto &[key, value] : headers) {
        if (lower(key) == wanted)
            return value;
    }
    return {};
}

// Tells whether the header was sent at all, even with an empty value, which header() cannot show.
bool RecordedRequest::hasHeader(const std::string &name) const
{
    const std::string wanted = lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &entry) { return lower(entry.first) == wanted; });
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::formFields() const
{
    // A body of another type gives no fields, even if its text would parse as pairs. A client that
    // posts JSON to a form route is therefore treated as having sent nothing.
    if (!startsWithNoCase(contentType, "application/x-www-form-urlencoded"))
        return {};
    return parsePairs(body);
}

// Parses the body anew at each call and returns the first field of that name. An empty value is
// returned as an empty string; nullopt means that the field was absent.
std::optional<std::string> RecordedRequest::formField(const std::string &name) const
{
    for (auto &[key, value] : formFields()) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Looks in the decoded query, so names are compared after percent-decoding and a plus sign counts
// as a blank. "?a" gives an empty string for a, not nullopt.
std::optional<std::string> RecordedRequest::queryParam(const std::string &name) const
{
    for (auto &[key, value] : parsePairs(query)) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Parses without exceptions: an empty or malformed body gives nullopt. The body "null" is valid
// JSON and gives a null value instead, so callers that need an object must check for one. The
// content type is not looked at.
std::optional<Json> RecordedRequest::json() const
{
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// --- Reply
// ----------------------------------------------------------------------------------------------------

Reply Reply::json(int status, const Json &body)
{
    Reply reply;
    reply.status = status;
    reply.body = dumpJson(body);
    return reply;
}

// PPanel's wrapper around each answer. The HTTP status stays 200 even for a refusal; the client
// has to read the code inside the body.
Reply Reply::envelope(const Json &data, int code, std::string msg)
{
    Json body = Json::object();
    body["code"] = code;
    body["msg"] = std::move(msg);
    body["data"] = data;
    return json(200, body);
}

Reply Reply::text(int status, std::string body, std::string contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

// Makes a reply whose connection is cut without an answer. The cut itself happens in Impl::answer,
// after any hold or delay set on the reply.
Reply Reply::drop()
{
    Reply reply;
    reply.action = Action::dropConnection;
    return reply;
}

// Makes a reply that never comes: the exchange stays open, holding one server thread, until the
// panel stops.
Reply Reply::stall()
{
    Reply reply;
    reply.action = Action::stall;
    return reply;
}

// Keeps just the size and the framing; the bytes are made piece by piece while they are sent, so a
// huge body needs little memory. A declared length larger than the byte count gives a body that
// breaks off early.
Reply Reply::generatedBody(std::uint64_t bytes, BodyFraming framing,
                           std::optional<std::uint64_t> declaredLength)
{
    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.generated = GeneratedBody{bytes, framing, declaredLength};
    return reply;
}

// Callable on temporaries, for chaining onto a factory such as Reply::json(...). It returns a
// reference to that temporary, so the end of the chain must go into a Reply of its own before the
// statement ends. A name given twice is stored twice.
Reply &&Reply::withHeader(std::string name, std::string value) &&
{
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// The delay starts when the reply is about to be sent. For a reply that is also held, it begins
// after the release.
Reply &&Reply::withDelay(std::chrono::milliseconds wait) &&
{
    delay = wait;
    return std::move(*this);
}

Reply &&Reply::withStatus(int code) &&
{
    status = code;
    return std::move(*this);
}

// The hold is shared: copies of the reply, as failNext makes them, point to the same one, and a
// single release lets them all go.
Reply &&Reply::heldBy(std::shared_ptr<ReplyHold> until) &&
{
    hold = std::move(until);
    return std::move(*this);
}

// Matters for scripted replies: the route's handler runs for its effects and the client still gets
// the scripted reply. This plays a panel that did the work but whose answer was lost.
Reply &&Reply::afterTheRoute() &&
{
    routeRunsFirst = true;
    return std::move(*this);
}

void ReplyHold::release()
{
    {
        // The flag is set under the lock, so a waiter cannot test it and fall asleep just as it
        // changes. It is not cleared here: a wait that starts after the release returns true at
        // once.
        std::lock_guard lock(m_mutex);
        m_isReleased = true;
    }
    m_released.notify_all();
}

// Returns true once released and false when the time runs out first. The predicate also covers
// wake-ups without a release.
bool ReplyHold::waitFor(std::chrono::milliseconds wait) const
{
    std::unique_lock lock(m_mutex);
    return m_released.wait_for(lock, wait, [this] { return m_isReleased; });
}

// --- FakePanel::Impl
// ------------------------------------------------------------------------------------------

struct FakePanel::Impl
{
    // Written in the constructor before the server thread starts and read without a lock
    // afterwards, so it must not change while the panel runs.
    FakePanelOptions options;
    TlsMaterial tls;
    std::unique_ptr<httplib::Server> server;
    std::thread listenThread;
    // Fixed before the listening thread starts, for the same reason as the options: worker threads
    // read it without the mutex when they cut connections.
    int port = 0;
    // Lets one caller at a time through stop(). It is separate from the state mutex because stop()
    // waits for threads that need that one to finish.
    std::mutex stopMutex;

    // Guards the lists, maps, settings and counters below as well as listenDone. Code that holds
    // it must not call a FakePanel method that locks it again.
    mutable std::mutex mutex;
    // Signalled when a request is recorded, when the stop begins and when the listening thread
    // ends. As one signal has several meanings, each waiter passes a predicate.
    mutable std::condition_variable changed;
    // Atomic because body writers and held replies read it without the mutex. It is still set
    // under the mutex, for the sake of threads waiting on the condition variable.
    std::atomic<bool> stopping{false};
    bool listenDone = false;

    // The key is the method and the exact path without the query. There are no patterns: a path
    // with a trailing slash is another route.
    std::map<RouteKey, Handler> routes;
    // One-time replies per method and path, taken from the front before the route is considered.
    // An emptied queue stays in the map and counts as none.
    std::map<RouteKey, std::deque<Reply>> scripted;
    Handler fallback;
    std::vector<RecordedRequest> requests;

    std::vector<FakeAccount> accounts;
    // Codes by lower-case address, oldest first. codeMatches accepts the last of them.
    std::map<std::string, std::vector<std::string>> emailCodes;
    // Captchas handed out so far. An entry is not removed when it is used; its place in the list
    // also gives the next id its number.
    std::vector<std::string> captchaIds;
    // The demo accounts have the ids 1 and 2, so accounts registered later start well apart from
    // them.
    std::int64_t nextUserId = 100;
    Json legacyCommConfig;
    Json ppanelSiteConfig;
    bool ppanelSingleSubscription = false;
    std::int64_t ppanelOrderSurcharge = 0;
    std::map<std::int64_t, std::int64_t> ppanelPlanQuotas;
    bool ppanelPreviewIgnoresHeldSubscription = false;

    void serve(const httplib::Request &request, httplib::Response &response);
    void answer(const Reply &reply, const httplib::Request &request, httplib::Response &response);
    // Waits until `deadline` or the stop; true when stopping.
    bool waitForStop(Clock::time_point deadline) const;
};

// A sleep that the stop can cut short. Requests signal the same condition variable, so the
// predicate sends the thread back to waiting for the rest of the time.
bool FakePanel::Impl::waitForStop(Clock::time_point deadline) const
{
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [&] { return stopping.load(); });
}

void FakePanel::Impl::serve(const httplib::Request &request, httplib::Response &response)
{
    RecordedRequest record;
    record.method = request.method;
    record.target = request.target;
    record.path = request.path;
    // Taken from the raw target, so the query stays percent-encoded as it was sent; queryParam
    // decodes it. For "/a?x=1" the query is "x=1", and without a question mark it is empty.
    const auto mark = request.target.find('?');
    record.query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
    for (const auto &[name, value] : request.headers) {
        // The library adds the peer's address as a header of its own.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        record.headers.emplace_back(name, value);
    }
    record.contentType = request.get_header_value("Content-Type");
    record.body = request.body;
    record.arrivedAt = Clock::now();
    record.remotePort = request.remote_port;

    std::optional<Reply> reply;
    Handler handler;
    {
        // Recording the request and choosing its reply happen under one lock, so two requests at
        // the same moment get different scripted replies, in the order in which they were
        // recorded.
        std::lock_guard lock(mutex);
        requests.push_back(record);
        const RouteKey key{request.method, request.path};
        if (auto queued = scripted.find(key); queued != scripted.end() && !queued->second.empty()) {
            reply = std::move(queued->second.front());
            queued->second.pop_front();
            if (reply->routeRunsFirst) {
                // The reply is already fixed, so this handler is fetched for its effects alone.
                // Without a route the scripted reply goes out as usual.
                if (auto found = routes.find(key); found != routes.end())
                    handler = found->second;
            }
        } else if (auto found = routes.find(key); found != routes.end()) {
            // The handler is copied, not referred to: a test may replace or remove the route while
            // a request is still running it.
            handler = found->second;
        } else if (request.method == "HEAD") {
            // A HEAD request without a route of its own uses the GET route of the same path.
            // Scripted replies do not carry over: one queued for GET is not used up by a HEAD.
            if (auto get = routes.find({"GET", request.path}); get != routes.end())
                handler = get->second;
        }
        if (!reply && !handler)
            handler = fallback;
    }
    // Waiting tests wake as soon as the request is recorded, before its handler has run. Seeing
    // the request therefore does not yet mean that its effects are there.
    changed.notify_all();

    if (reply && handler) {
        // What the route answers is lost: only what it did counts.
        try {
            // An exception is swallowed here because the scripted reply is sent in either case.
            handler(boundAsPublishedServer(record));
        } catch (const std::exception &) {
        }
    } else if (!reply) {
        // An exception must not escape into the server library, so it becomes a plain-text 500
        // that names the cause to whoever reads the failed test.
        try {
            const RecordedRequest bound = boundAsPublishedServer(record);
            reply = handler ? handler(bound) : Reply::json(404, Json{{"message", "Not Found"}});
        } catch (const std::exception &error) {
            reply = Reply::text(500, std::string("fake panel handler failed: ") + error.what());
        }
    }
    // The library compresses text replies for clients that accept gzip; tests measure and frame bodies
    // byte for byte, so every reply goes out as it was scripted. The request object is the library's own
    // (not const), only handed to handlers as const.
    const_cast<httplib::Request &>(request).headers.erase("Accept-Encoding");
    answer(*reply, request, response);
}

void FakePanel::Impl::answer(const Reply &reply, const httplib::Request &request, httplib::Response &response)
{
    // Cuts the client's connection, found by its remote port, before the library writes anything.
    // The library still wants a finished response object; what it then writes goes to a socket
    // that has been shut down.
    const auto dropThis = [&] {
        shutdownConnections(port, request.remote_port);
        response.status = 500;
    };
    if (reply.hold) {
        // Woken by the release; the stop is looked at between short waits.
        while (!reply.hold->waitFor(std::chrono::milliseconds(50))) {
            if (stopping.load())
                return dropThis();
        }
    }
    // waitForStop gives false when the delay has passed, and the reply goes on. True means the
    // panel is stopping, and the client loses its connection instead of keeping a thread busy.
    if (reply.delay.count() > 0 && waitForStop(Clock::now() + reply.delay))
        return dropThis();
    switch (reply.action) {
    case Reply::Action::dropConnection:
        return dropThis();
    case Reply::Action::stall:
        // The hour is just the length of one lap; the loop goes round until the stop wakes it.
        while (!waitForStop(Clock::now() + std::chrono::hours(1))) {
        }
        return dropThis();
    case Reply::Action::answer:
        break;
    }

    response.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        response.set_header(name, value);
    if (!reply.generated) {
        // An empty type sets the body directly, which leaves the reply without a Content-Type
        // header, as set_content would add one.
        if (reply.contentType.empty())
            response.body = reply.body;
        else
            response.set_content(reply.body, reply.contentType);
        return;
    }

    // Plain values are copied out because the library calls the body provider after this method
    // has returned, when the reply in serve() no longer exists. The stop flag may go by pointer:
    // it lives in Impl, which outlasts the server's threads.
    const GeneratedBody generated = *reply.generated;
    const std::uint64_t toSend = generated.bytes;
    std::atomic<bool> *stop = &stopping;
    // Writes the next piece; false ends the body (and, for a length that was not reached, the connection).
    auto writePiece = [stop, toSend](std::size_t offset, std::size_t room, httplib::DataSink &sink) {
        // Reaching the end and stopping look the same to the library. With 40 bytes to send and a
        // declared length of 100, the call at offset 40 returns false and the connection closes 60
        // bytes short.
        if (stop->load() || offset >= toSend)
            return false;
        // The first piece goes out at once, so the client sees the body begin; the later ones are
        // slowed, or an endless body would fill the connection as fast as it could be read.
        if (toSend == GeneratedBody::endless && offset > 0)
            testhttp::paceEndlessBody();
        // At most 64 KiB, never more than the library has room for, nor more than is left. A body
        // of 100000 bytes goes out as 65536 and then 34464.
        const std::size_t piece = std::min<std::uint64_t>({64 * 1024, room, toSend - offset});
        const std::string bytes(piece, 'x');
        return sink.write(bytes.data(), bytes.size());
    };
    switch (generated.framing) {
    case BodyFraming::contentLength: {
        // Without a declared length of its own the reply announces what it really sends. An
        // explicit one is used unchanged, even if it does not fit the body.
        std::uint64_t declared = generated.declaredLength.value_or(toSend);
        // An endless body has no true length, so 2 to the power of 40 bytes, one tebibyte, is
        // announced: far more than a test will read.
        if (!generated.declaredLength && toSend == GeneratedBody::endless)
            declared = std::uint64_t(1) << 40;
        response.set_content_provider(
            declared, reply.contentType,
            [writePiece](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                return writePiece(offset, length, sink);
            });
        break;
    }
    case BodyFraming::closeDelimited:
    case BodyFraming::chunked: {
        const bool chunked = generated.framing == BodyFraming::chunked;
        // Both framings without a length use this provider and differ in how they end. A chunked
        // body finishes with done(), which writes the last chunk and leaves the connection usable;
        // the other one ends by closing it.
        auto provider = [writePiece, stop, toSend, chunked](std::size_t offset, httplib::DataSink &sink) {
            // Without chunks only the end of the connection ends the body: writePiece closes it at once
            // rather than leaving it to the keep-alive time-out (seconds of waiting for every such body).
            if (offset >= toSend && !stop->load() && chunked) {
                sink.done();
                return true;
            }
            return writePiece(offset, 64 * 1024, sink);
        };
        if (chunked)
            response.set_chunked_content_provider(reply.contentType, provider);
        else
            response.set_content_provider(reply.contentType, provider);
        break;
    }
    }
}

// --- Helpers of the default routes -------------------------------------------------------------------------

namespace {

// Treats a missing field like an empty one, which the form routes refuse alike.
std::string optionalField(const std::optional<std::string> &value)
{
    return value.value_or(std::string());
}

// Asks for something on both sides of the first @, no more: "a@b" passes, while "@b", "a@" and
// "ab" do not.
bool looksLikeEmail(const std::string &email)
{
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size();
}

// Reads a switch in the forms a site configuration may use. Numbers count as on unless they are
// zero, but of strings just the four listed are on: the number 2 is true and the string "2" is
// false. Null, arrays and objects are off.
bool truthy(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const std::string text = lower(value.get<std::string>());
        return text == "1" || text == "true" || text == "yes" || text == "on";
    }
    return false;
}

// Follows the keys down nested objects and gives null as soon as one is missing or its parent is
// no object. The contains() check is needed: operator[] on a const object requires the key to
// exist.
Json at(const Json &object, std::initializer_list<const char *> path)
{
    const Json *current = &object;
    for (const char *key : path) {
        if (!current->is_object() || !current->contains(key))
            return nullptr;
        current = &(*current)[key];
    }
    return *current;
}

// A missing key, a value that is not a string and a body that is no object all give an empty
// string, so a wrongly typed field is handled like one left out.
std::string jsonText(const Json &body, const char *key)
{
    if (body.is_object() && body.contains(key) && body[key].is_string())
        return body[key].get<std::string>();
    return {};
}

Json optionalNumber(const std::optional<std::int64_t> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Accepts the newest code for the address, compared exactly. An empty code never matches, nor does
// an address that was sent none. The code is not used up, so it works again for a later request.
bool codeMatches(const FakePanel &panel, const std::string &email, const std::string &code)
{
    const auto codes = panel.emailCodesSentTo(email);
    return !code.empty() && !codes.empty() && codes.back() == code;
}

std::optional<FakeAccount> signedIn(const FakePanel &panel, Dialect dialect, const RecordedRequest &request)
{
    // The whole header value is the token; no "Bearer" prefix is taken off. A client that adds one
    // is not signed in.
    const std::string token = request.header("Authorization");
    if (token.empty())
        return std::nullopt;
    // The token must belong to an account of the same dialect. The result is a copy, so a handler
    // that wants to change the account goes through editAccount.
    return panel.accountForToken(dialect, token);
}

std::string subscribeUrl(const FakePanel &panel, const std::string &path, const FakeAccount &account)
{
    return panel.origin().toStdString() + path + "?token=" + account.subscribeToken;
}

} // namespace

// --- FakePanel
// --------------------------------------------------------------------------------------------------

FakePanel::FakePanel(FakePanelOptions options) : d(std::make_unique<Impl>())
{
    // A client that goes away while the panel writes must not end the test program.
    static std::once_flag ignorePipe;
    // How a signal is handled is a setting of the whole process, so one call serves all panels of
    // the test program.
    std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });

    d->options = options;
    if (options.tls) {
        // Comes before the server is made, because its constructor takes the finished certificate
        // and key.
        makeSelfSigned(d->tls);
        auto server = std::make_unique<httplib::SSLServer>(d->tls.certificate, d->tls.key);
        if (!server->is_valid())
            throw std::runtime_error("fake panel: cannot set up TLS");
        d->server = std::move(server);
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    httplib::Server &server = *d->server;
    // Every open connection holds a thread (idle keep-alive ones too, and stalled exchanges until the stop).
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The library closes a connection after this many requests. The high limit keeps a long test
    // from seeing a reconnect it did not ask for.
    server.set_keep_alive_max_count(1000);
    // Captures the Impl pointer rather than the panel. Impl is on the heap and does not move, and
    // stop() ends the threads that use this lambda before Impl is destroyed.
    const auto serve = [impl = d.get()](const httplib::Request &request, httplib::Response &response) {
        impl->serve(request, response);
    };
    const std::string any = ".*";
    // One pattern takes all paths, so routing is left to serve(). The library also sends HEAD
    // requests through the GET handlers, which is why there is no line for them.
    server.Get(any, serve);
    server.Post(any, serve);
    server.Put(any, serve);
    server.Patch(any, serve);
    server.Delete(any, serve);
    server.Options(any, serve);

    // A positive port is wanted exactly and fails if it is taken. Otherwise the system picks a
    // free one, so that several panels can run side by side.
    if (options.port > 0) {
        if (!server.bind_to_port("127.0.0.1", options.port))
            throw std::runtime_error("fake panel: cannot bind port " + std::to_string(options.port));
        d->port = options.port;
    } else {
        d->port = server.bind_to_any_port("127.0.0.1");
        if (d->port <= 0)
            throw std::runtime_error("fake panel: cannot bind a port");
    }
    // listen_after_bind returns when the server has stopped and its worker threads have ended.
    // listenDone reports this to stop(), which cannot ask the thread itself without blocking.
    d->listenThread = std::thread([impl = d.get()] {
        impl->server->listen_after_bind();
        {
            std::lock_guard lock(impl->mutex);
            impl->listenDone = true;
        }
        impl->changed.notify_all();
    });
    // A stop before the server runs would be lost and leave the thread serving for ever.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Set after the bind, since origin() contains the port. The server already runs, but no route
    // is installed yet, so no handler can read the settings while they are written; an early
    // request gets a 404.
    d->legacyCommConfig = Json{{"tos_url", nullptr},
                               {"is_email_verify", 0},
                               {"is_invite_force", 0},
                               {"email_whitelist_suffix", 0},
                               {"is_recaptcha", 0},
                               {"recaptcha_site_key", nullptr},
                               {"app_description", "Morvane demo panel"},
                               {"app_url", origin().toStdString()},
                               {"logo", nullptr}};
    d->ppanelSiteConfig = Json::parse(R"({
        "site": {"host": "", "site_name": "Morvane demo panel", "site_desc": "", "site_logo": "", "keywords": ""},
        "verify": {"turnstile_site_key": "", "enable_login_verify": false, "enable_register_verify": false,
                   "enable_reset_password_verify": false},
        "auth": {"mobile": {"enable": false, "enable_whitelist": false, "whitelist": []},
                 "email": {"enable": true, "enable_verify": false, "enable_domain_suffix": false,
                           "domain_suffix_list": ""},
                 "register": {"stop_register": false, "enable_ip_register_limit": false, "ip_register_limit": 0,
                              "ip_register_limit_duration": 0}},
        "invite": {"forced_invite": false, "referral_percentage": 10, "only_first_purchase": false},
        "currency": {"currency_unit": "CNY", "currency_symbol": "¥"},
        "subscribe": {"single_model": false, "subscribe_path": "", "subscribe_domain": "", "pan_domain": false},
        "verify_code": {"verify_code_expire_time": 900, "verify_code_limit": 15, "verify_code_interval": 60},
        "oauth_methods": [],
        "web_ad": false
    })");

    // Builds a demo account with a plan that is partly used up. A shift by 30 turns GiB into
    // bytes: 1 up and 2 down out of 100. The expiry is 30 days, or 2592000 seconds, from the start
    // of the panel, so it does not go stale.
    const auto demo = [](Dialect dialect, std::int64_t userId, const char *email, const char *password,
                         const char *token, const char *subscribeToken) {
        FakeAccount account;
        account.dialect = dialect;
        account.userId = userId;
        account.email = email;
        account.password = password;
        account.token = token;
        account.subscribeToken = subscribeToken;
        account.balance = 12345;
        account.commissionBalance = 678;
        account.upload = std::int64_t(1) << 30;
        account.download = std::int64_t(2) << 30;
        account.transferEnable = std::int64_t(100) << 30;
        account.expiredAt = panelNowSeconds() + 30 * 86400;
        account.resetDay = 12;
        account.deviceLimit = 3;
        account.aliveIp = 1;
        return account;
    };
    if (options.legacy) {
        addAccount(demo(Dialect::legacy, 1, legacyDemoEmail, legacyDemoPassword, legacyDemoToken,
                        "legacy-demo-subscribe"));
        installLegacyRoutes();
    }
    if (options.ppanel) {
        addAccount(demo(Dialect::ppanel, 2, ppanelDemoEmail, ppanelDemoPassword, ppanelDemoToken,
                        "ppanel-demo-subscribe"));
        installPpanelRoutes();
    }
    // route() overwrites, so the order of the install calls counts: where two of them set the same
    // method and path, the later one stays.
    installShopRoutes(options.legacy, options.ppanel);
    installCheckoutPages(*this);
    installContentRoutes(options.legacy, options.ppanel);
    installUpdateDocuments(*this);
    installAccountFormRoutes(options.legacy, options.ppanel);
    route("GET", "/remote-config/legacy.json",
          [this](const RecordedRequest &) { return Reply::json(remoteConfigFor(Dialect::legacy)); });
    route("GET", "/remote-config/ppanel.json",
          [this](const RecordedRequest &) { return Reply::json(remoteConfigFor(Dialect::ppanel)); });
}

FakePanel::~FakePanel()
{
    // The threads use Impl through plain pointers, so they must be gone before the unique_ptr
    // deletes it.
    stop();
}

// May be called again: a second call, the destructor's for instance, finds the thread joined and
// returns. It must not be called from a route handler, as it waits for the worker threads, the
// caller's own among them.
void FakePanel::stop()
{
    std::lock_guard stopLock(d->stopMutex);
    if (!d->listenThread.joinable())
        return;
    {
        // Under the mutex, a thread in waitForStop has either not yet tested the flag or is
        // already asleep. Without the lock it could test, miss the signal and sleep on.
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->changed.notify_all();
    d->server->stop();
    // Idle keep-alive connections would hold their threads until the keep-alive time-out runs out.
    for (;;) {
        // Repeated in every round, because a worker may still have been taking up a connection
        // during the one before. The state mutex is taken after this call, and the wait gives it
        // up again so that handlers can finish.
        shutdownConnections(d->port);
        std::unique_lock lock(d->mutex);
        if (d->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return d->listenDone; }))
            break;
    }
    d->listenThread.join();
}

int FakePanel::port() const
{
    return d->port;
}

bool FakePanel::isTls() const
{
    return d->options.tls;
}

// Holds no trailing slash, so paths that begin with one can be appended. The address is written as
// a number, which matches the IP entry in the certificate.
QString FakePanel::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(d->options.tls ? "https" : "http").arg(d->port);
}

QString FakePanel::legacyApiRoot() const
{
    return origin() + QStringLiteral("/api/v1");
}

// Ends with a slash, unlike legacyApiRoot(): the parts that follow are joined without one.
QString FakePanel::ppanelBase() const
{
    return origin() + QStringLiteral("/v1/");
}

// The path is appended as text and must begin with a slash; otherwise it would run into the port
// number.
QUrl FakePanel::url(const QString &path) const
{
    return QUrl(origin() + path);
}

// Empty for a panel without TLS. A test gives this certificate to its client as the authority to
// check against, since no public one has signed it.
std::string FakePanel::certificatePem() const
{
    return d->tls.pem;
}

// Adds the route or replaces the one there, from the next request on. Handlers run on the server's
// worker threads, several at once if requests overlap, so whatever they share with the test needs
// its own protection.
void FakePanel::route(const std::string &method, const std::string &path, Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->routes[{method, path}] = std::move(handler);
}

void FakePanel::route(const std::string &method, const std::string &path, Reply reply)
{
    // The lambda owns the reply and returns a copy for each request, so the same answer can be
    // given any number of times.
    route(method, path, [reply = std::move(reply)](const RecordedRequest &) { return reply; });
}

// Scripted replies for the same method and path are kept and still go out first.
void FakePanel::removeRoute(const std::string &method, const std::string &path)
{
    std::lock_guard lock(d->mutex);
    d->routes.erase({method, path});
}

// Takes requests that have neither a scripted reply nor a route. An empty handler brings back the
// built-in 404.
void FakePanel::fallback(Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->fallback = std::move(handler);
}

// Appends to what is already queued, so calls add up and play in order. After the last copy the
// route answers again. The reply need not be a failure, and a count of zero or less queues
// nothing.
void FakePanel::failNext(const std::string &method, const std::string &path, int times, Reply reply)
{
    std::lock_guard lock(d->mutex);
    auto &queue = d->scripted[{method, path}];
    for (int i = 0; i < times; ++i)
        queue.push_back(reply);
}

// Lets a test check that its scripted replies were really used. A key that was never scripted
// gives 0, like an emptied queue.
int FakePanel::pendingScripted(const std::string &method, const std::string &path) const
{
    std::lock_guard lock(d->mutex);
    const auto found = d->scripted.find({method, path});
    return found == d->scripted.end() ? 0 : static_cast<int>(found->second.size());
}

// Returns a copy, which stays as it is while the server records further requests.
std::vector<RecordedRequest> FakePanel::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

// The path is compared exactly and without the query, so a query in the argument matches nothing.
// The result keeps the order of arrival.
std::vector<RecordedRequest> FakePanel::requestsTo(const std::string &method, const std::string &path) const
{
    std::lock_guard lock(d->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto &request : d->requests) {
        if (request.method == method && request.path == path)
            matching.push_back(request);
    }
    return matching;
}

std::size_t FakePanel::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->requests.size();
}

std::size_t FakePanel::requestCount(const std::string &method, const std::string &path) const
{
    // Takes no lock itself: requestsTo() does, and locking twice in one thread would hang.
    return requestsTo(method, path).size();
}

// Waits until the record holds at least this many requests, whatever their route, counted since
// the last clearRequests(). Returns false on time-out.
bool FakePanel::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    const auto reached = [&] { return d->requests.size() >= count; };
    QCoreApplication *application = QCoreApplication::instance();
    // On another thread, or without a Qt application, a plain wait will do. On the application's
    // thread it would block the event loop that the client under test may need in order to send
    // its requests.
    if (!application || QThread::currentThread() != application->thread()) {
        std::unique_lock lock(d->mutex);
        return d->changed.wait_until(lock, deadline, reached);
    }
    for (;;) {
        {
            std::unique_lock lock(d->mutex);
            // Short waits take turns with event processing. The lock ends with this block, so
            // slots that run in processEvents may call the panel. As this look comes before the
            // deadline check, a time-out of zero still sees requests already there.
            if (d->changed.wait_for(lock, std::chrono::milliseconds(2), reached))
                return true;
        }
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Forgets the recorded requests alone; routes, queued replies and accounts stay.
void FakePanel::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

void FakePanel::addAccount(FakeAccount account)
{
    std::lock_guard lock(d->mutex);
    // An account with the same dialect and e-mail is replaced as a whole, its tokens included, so
    // a client holding an old token is signed out. The same e-mail in the other dialect is a
    // different account.
    std::erase_if(d->accounts, [&](const FakeAccount &old) {
        return old.dialect == account.dialect && old.email == account.email;
    });
    d->accounts.push_back(std::move(account));
}

// Finds the account without regard to the case of the e-mail and returns a copy. Changing the copy
// has no effect on the panel.
std::optional<FakeAccount> FakePanel::account(Dialect dialect, const std::string &email) const
{
    std::lock_guard lock(d->mutex);
    for (const auto &entry : d->accounts) {
        if (entry.dialect == dialect && lower(entry.email) == lower(email))
            return entry;
    }
    return std::nullopt;
}

std::optional<FakeAccount> FakePanel::accountForToken(Dialect dialect, const std::string &token) const
{
    std::lock_guard lock(d->mutex);
    for (const auto &entry : d->accounts) {
        // The test for an empty token keeps a request without one from matching an account whose
        // token was left empty.
        if (entry.dialect == dialect && !token.empty() && entry.token == token)
            return entry;
    }
    return std::nullopt;
}

std::vector<FakeAccount> FakePanel::accounts(Dialect dialect) const
{
    std::lock_guard lock(d->mutex);
    std::vector<FakeAccount> found;
    std::copy_if(d->accounts.begin(), d->accounts.end(), std::back_inserter(found),
                 [dialect](const FakeAccount &entry) { return entry.dialect == dialect; });
    return found;
}

// Changes the account in place while holding the mutex, so other threads never see it half
// changed. The callback must not call the panel's methods, as they would wait for the same mutex.
// Returns false, without running it, if there is no such account.
bool FakePanel::editAccount(Dialect dialect, const std::string &email,
                            const std::function<void(FakeAccount &)> &edit)
{
    std::lock_guard lock(d->mutex);
    for (auto &entry : d->accounts) {
        if (entry.dialect == dialect && lower(entry.email) == lower(email)) {
            edit(entry);
            return true;
        }
    }
    return false;
}

// Oldest first, and empty for an address that was sent nothing. The key is made lower-case here
// and in issueEmailCode, so the two agree.
std::vector<std::string> FakePanel::emailCodesSentTo(const std::string &email) const
{
    std::lock_guard lock(d->mutex);
    const auto found = d->emailCodes.find(lower(email));
    return found == d->emailCodes.end() ? std::vector<std::string>() : found->second;
}

// Returns a copy, so a handler that makes several checks on it works with one consistent state.
Json FakePanel::legacyCommConfig() const
{
    std::lock_guard lock(d->mutex);
    return d->legacyCommConfig;
}

void FakePanel::setLegacyCommConfig(Json data)
{
    std::lock_guard lock(d->mutex);
    // Replaces the whole document instead of merging into it. To change one key, read the current
    // document, edit it and set it again. Routes read it at each request, so it counts from the
    // next one.
    d->legacyCommConfig = std::move(data);
}

Json FakePanel::ppanelSiteConfig() const
{
    std::lock_guard lock(d->mutex);
    return d->ppanelSiteConfig;
}

// Like its legacy counterpart it replaces the whole document. The verification and invitation
// switches in it steer the register and reset routes.
void FakePanel::setPpanelSiteConfig(Json data)
{
    std::lock_guard lock(d->mutex);
    d->ppanelSiteConfig = std::move(data);
}

void FakePanel::setPpanelSingleSubscription(bool single)
{
    std::lock_guard lock(d->mutex);
    d->ppanelSingleSubscription = single;
}

bool FakePanel::ppanelSingleSubscription() const
{
    std::lock_guard lock(d->mutex);
    return d->ppanelSingleSubscription;
}

void FakePanel::setPpanelOrderSurcharge(std::int64_t cents)
{
    std::lock_guard lock(d->mutex);
    d->ppanelOrderSurcharge = cents;
}

std::int64_t FakePanel::ppanelOrderSurcharge() const
{
    std::lock_guard lock(d->mutex);
    return d->ppanelOrderSurcharge;
}

// The quota is stored per plan, but the flag is a single one for the panel: the last call decides
// it for all plans.
void FakePanel::setPpanelPlanQuota(std::int64_t planId, std::int64_t quota, bool namedHeldSubscriptionIgnored)
{
    std::lock_guard lock(d->mutex);
    d->ppanelPlanQuotas[planId] = quota;
    d->ppanelPreviewIgnoresHeldSubscription = namedHeldSubscriptionIgnored;
}

// Gives 0 for a plan that no quota was set for.
std::int64_t FakePanel::ppanelPlanQuota(std::int64_t planId) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->ppanelPlanQuotas.find(planId);
    return it == d->ppanelPlanQuotas.end() ? 0 : it->second;
}

bool FakePanel::ppanelPreviewIgnoresHeldSubscription() const
{
    std::lock_guard lock(d->mutex);
    return d->ppanelPreviewIgnoresHeldSubscription;
}

Json FakePanel::remoteConfigFor(Dialect dialect) const
{
    // The two dialects have different API roots: /api/v1 for legacy and /v1 for PPanel. Both go
    // into the hosts list without a trailing slash.
    const bool ppanel = dialect == Dialect::ppanel;
    const QString root = ppanel ? origin() + QStringLiteral("/v1") : legacyApiRoot();
    return Json{{"host_source", ""},
                {"Customer", ""},
                {"crisp", ""},
                {"InviteLink", ""},
                {"UpdateUrl", ""},
                {"exchange", 0},
                {"TrafficDetails", 0},
                {"OnlineTicket", 0},
                {"KnowledgeCenter", 1},
                {"Store", 1},
                {"hosts", Json::array({root.toStdString()})},
                {"proxies", Json::array()},
                {"Carousel", Json::array()},
                {"campusHosts", Json::array()},
                {"More", ""},
                {"renewalTrafficNotice", 0},
                {"checkIn", 0},
                {"type", ppanel ? "ppanel" : "v2board"},
                {"SubscribeUa", "morvane-demo"},
                {"SubPath", ""}};
}

// Starts from the plain configuration and fills in or overwrites entries for the demo. TestUrl
// points at this panel's own /generate_204, which installDemoRoutes sets up.
Json FakePanel::demoRemoteConfig(Dialect dialect) const
{
    Json config = remoteConfigFor(dialect);
    config["TestUrl"] = url(QStringLiteral("/generate_204")).toString().toStdString();
    config["crisp"] = demoCustomerService();
    addMoreToRemoteConfig(config, *this);
    config["campusHosts"] = campusDemoHosts();
    addHomeExtrasDemoConfig(config);
    return config;
}

// Comes on top of what the constructor installed and may replace some of it. The dialect chooses
// which configuration /remote-config/demo.json serves.
void FakePanel::installDemoRoutes(Dialect dialect)
{
    route("GET", "/remote-config/demo.json",
          [this, dialect](const RecordedRequest &) { return Reply::json(demoRemoteConfig(dialect)); });
    installRichContent(*this);
    route("GET", "/generate_204", [](const RecordedRequest &) { return Reply::text(204, ""); });
    // Ends the demo sessions by changing the tokens: one that was "t" becomes "t-next", so
    // requests with the old one are refused. Signing in again hands out the new one. For a dialect
    // that is not installed, editAccount finds no account and nothing happens.
    route("POST", "/demo/end-sessions", [this](const RecordedRequest &) {
        for (const auto &[accountDialect, email] :
             {std::pair{Dialect::legacy, legacyDemoEmail}, std::pair{Dialect::ppanel, ppanelDemoEmail}})
            editAccount(accountDialect, email, [](FakeAccount &account) { account.token += "-next"; });
        return Reply::json(Json::object());
    });
    // An unset or non-numeric variable gives 0.
    installSupportRoutes(qEnvironmentVariableIntValue("MORVANE_DEMO_TICKETS"));
    installAccountDemo(*this, dialect);
    installOrdersDemo(*this);
    installMoreContent(*this);
    // The PPanel demo user has a gift balance, and holds the demo plan as often as one user may: its
    // renewals and purchases show how the panel prices and limits them.
    editAccount(Dialect::ppanel, ppanelDemoEmail, [](FakeAccount &account) { account.giftAmount = 300; });
    setPpanelPlanQuota(1, 1);
}

Reply FakePanel::notLoggedIn(Dialect dialect, const RecordedRequest &request)
{
    // A request without a token and one with an unknown token get different PPanel codes, 40002
    // and 40004. The legacy panel makes no such difference.
    if (dialect == Dialect::ppanel && request.header("Authorization").empty())
        return ppanelSessionEnded(40002);
    return notLoggedIn(dialect);
}

Reply FakePanel::notLoggedIn(Dialect dialect)
{
    // The legacy panel answers with a real HTTP status, 403, whereas the PPanel codes travel
    // inside a 200.
    if (dialect == Dialect::legacy)
        return Reply::json(403, Json{{"message", "未登录或登陆已过期"}});
    // The published server never answers 40003: a token it cannot read, like one that has run out, is
    // 40004.
    return ppanelSessionEnded(40004);
}

Reply FakePanel::ppanelSessionEnded(int code)
{
    switch (code) {
    case 40002:
        return Reply::envelope(nullptr, code, "User token is empty");
    case 40003:
        return Reply::envelope(nullptr, code, "User token is invalid");
    case 40004:
        return Reply::envelope(nullptr, code, "User token is expired");
    case 40005:
        return Reply::envelope(nullptr, code, "Invalid access");
    default:
        // Guards against a mistyped code in a test. Thrown inside a handler, it reaches the client
        // as the 500 that serve() makes of exceptions.
        throw std::invalid_argument("not a PPanel session code: " + std::to_string(code));
    }
}

Reply FakePanel::legacyRefusal(const std::string &message)
{
    // The legacy panel reports a refused action as HTTP 500 with a message, so a client must not
    // take each 500 for a broken server.
    return Reply::json(500, Json{{"message", message}});
}

// --- Default routes ----------------------------------------------------------------------------------------

FakeAccount FakePanel::createAccount(Dialect dialect, const std::string &email, const std::string &password)
{
    FakeAccount account;
    {
        // Locked just for taking the number, which keeps ids unique between simultaneous
        // registrations. The block must end before addAccount() locks the same mutex.
        std::lock_guard lock(d->mutex);
        account.userId = d->nextUserId++;
    }
    const std::string prefix = dialect == Dialect::legacy ? "legacy-" : "ppanel-";
    account.dialect = dialect;
    account.email = email;
    account.password = password;
    // Tokens follow from the id, so tests can foresee them: the first legacy registration gets id
    // 100 and "legacy-token-100".
    account.token = prefix + "token-" + std::to_string(account.userId);
    account.subscribeToken = prefix + "subscribe-" + std::to_string(account.userId);
    // A new account has no plan yet.
    account.planId = 0;
    account.planName.clear();
    account.monthPrice = 0;
    addAccount(account);
    return account;
}

// No mail is sent. The code is the same constant each time, and what is recorded is that the
// address was sent one; codeMatches fails until this has happened.
std::string FakePanel::issueEmailCode(const std::string &email)
{
    std::lock_guard lock(d->mutex);
    d->emailCodes[lower(email)].push_back(emailCode);
    return emailCode;
}

// Searches both dialects, since a subscription link carries nothing but its token. An empty token
// matches no account.
std::optional<FakeAccount> FakePanel::accountForSubscribeToken(const std::string &subscribeToken) const
{
    std::lock_guard lock(d->mutex);
    for (const auto &entry : d->accounts) {
        if (!subscribeToken.empty() && entry.subscribeToken == subscribeToken)
            return entry;
    }
    return std::nullopt;
}

namespace {

// A profile small enough for the core to load: everything goes direct.
Reply subscriptionProfile(const FakePanel &panel, const RecordedRequest &request)
{
    // The token in the link identifies the user here; no Authorization header is needed, as a
    // subscription is fetched by its URL alone.
    const auto owner = panel.accountForSubscribeToken(request.queryParam("token").value_or(""));
    if (!owner)
        return Reply::text(403, "unknown subscription token");
    const std::string profile = "proxies:\n"
                                "  - name: Demo direct\n"
                                "    type: direct\n"
                                "proxy-groups:\n"
                                "  - name: Proxy\n"
                                "    type: select\n"
                                "    proxies:\n"
                                "      - Demo direct\n"
                                "      - DIRECT\n"
                                "rules:\n"
                                "  - MATCH,Proxy\n";
    // The usage goes into a header in bytes. The demo account gives "upload=1073741824;
    // download=2147483648; total=107374182400", followed by its expiry in seconds. An account
    // without an expiry leaves that part out.
    std::string usage = "upload=" + std::to_string(owner->upload) +
                        "; download=" + std::to_string(owner->download) +
                        "; total=" + std::to_string(owner->transferEnable);
    if (owner->expiredAt)
        usage += "; expire=" + std::to_string(*owner->expiredAt);
    return Reply::text(200, profile, "text/yaml; charset=utf-8")
        .withHeader("subscription-userinfo", usage)
        .withHeader("content-disposition", "attachment; filename*=UTF-8''Morvane%20demo");
}

} // namespace

void FakePanel::installLegacyRoutes()
{
    // Two kinds of failure: 422 for input that is missing or malformed, and legacyRefusal's 500
    // for well-formed input that the panel turns down.
    const auto invalid = [](const std::string &message) {
        return Reply::json(422, Json{{"message", message}});
    };
    const auto refused = [](const std::string &message) { return legacyRefusal(message); };

    route("GET", "/api/v1/guest/comm/config", [this](const RecordedRequest &) {
        return Reply::json(Json{{"data", legacyCommConfig()}});
    });

    route("POST", "/api/v1/passport/auth/login", [this, invalid, refused](const RecordedRequest &request) {
        const std::string email = optionalField(request.formField("email"));
        const std::string password = optionalField(request.formField("password"));
        if (email.empty() || password.empty())
            return invalid("The email and password fields are required.");
        // An unknown address and a wrong password give the same message, so the client cannot tell
        // which it was.
        const auto found = account(Dialect::legacy, email);
        if (!found || found->password != password)
            return refused("Incorrect email or password");
        // Two tokens go out: auth_data is the one to send as Authorization, and token is the one
        // in the subscription link. Swapping them would leave the client signed out.
        return Reply::json(
            Json{{"data", {{"token", found->subscribeToken}, {"is_admin", 0}, {"auth_data", found->token}}}});
    });

    route("POST", "/api/v1/passport/comm/sendEmailVerify", [this, invalid](const RecordedRequest &request) {
        const std::string email = optionalField(request.formField("email"));
        if (!looksLikeEmail(email))
            return invalid("The email must be a valid email address.");
        // Needs no account for the address, because a code is also wanted before registering.
        issueEmailCode(email);
        return Reply::json(Json{{"data", true}});
    });

    route("POST", "/api/v1/passport/auth/register", [this, invalid, refused](const RecordedRequest &request) {
        const std::string email = optionalField(request.formField("email"));
        const std::string password = optionalField(request.formField("password"));
        if (!looksLikeEmail(email) || password.empty())
            return invalid("The email and password fields are required.");
        // Read at each request, so a test can turn verification or forced invitations on between
        // two registrations. The checks run from the code to the invitation to the duplicate, and
        // the first that fails gives the answer.
        const Json settings = legacyCommConfig();
        if (settings.value("is_email_verify", 0) == 1 &&
            !codeMatches(*this, email, optionalField(request.formField("email_code"))))
            return refused("Incorrect email verification code");
        // Any invitation code will do as long as there is one.
        if (settings.value("is_invite_force", 0) == 1 && optionalField(request.formField("invite_code")).empty())
            return refused("You must use the invitation code to register");
        if (account(Dialect::legacy, email))
            return refused("Email already exists");
        const FakeAccount created = createAccount(Dialect::legacy, email, password);
        return Reply::json(Json{
            {"data", {{"token", created.subscribeToken}, {"is_admin", 0}, {"auth_data", created.token}}}});
    });

    route("POST", "/api/v1/passport/auth/forget", [this, invalid, refused](const RecordedRequest &request) {
        const std::string email = optionalField(request.formField("email"));
        const std::string password = optionalField(request.formField("password"));
        if (email.empty() || password.empty())
            return invalid("The email and password fields are required.");
        // Checked before the code, so an unknown address gets its own message even with a wrong
        // code.
        if (!account(Dialect::legacy, email))
            return refused("This email is not registered in the system");
        if (!codeMatches(*this, email, optionalField(request.formField("email_code"))))
            return refused("Incorrect email verification code");
        // Changes the password alone. The token stays, so sessions that are signed in go on
        // working.
        editAccount(Dialect::legacy, email, [&](FakeAccount &entry) { entry.password = password; });
        return Reply::json(Json{{"data", true}});
    });

    route("GET", "/api/v1/user/info", [this](const RecordedRequest &request) {
        const auto user = signedIn(*this, Dialect::legacy, request);
        if (!user)
            return notLoggedIn(Dialect::legacy, request);
        // The uuid is made from the user id: adding it to 100000000000 keeps the last group at
        // twelve digits, so user 1 ends in 100000000001. A plan id of 0 stands for no plan and is
        // sent as null, as is a missing expiry.
        return Reply::json(
            Json{{"data",
                  {{"email", user->email},
                   {"transfer_enable", user->transferEnable},
                   {"last_login_at", nullptr},
                   {"created_at", 1700000000},
                   {"banned", 0},
                   {"remind_expire", 1},
                   {"remind_traffic", 1},
                   {"expired_at", optionalNumber(user->expiredAt)},
                   {"balance", user->balance},
                   {"commission_balance", user->commissionBalance},
                   {"plan_id", user->planId == 0 ? Json(nullptr) : Json(user->planId)},
                   {"discount", nullptr},
                   {"commission_rate", nullptr},
                   {"telegram_id", nullptr},
                   {"uuid", "00000000-0000-4000-8000-" + std::to_string(100000000000 + user->userId)},
                   {"avatar_url", ""}}}});
    });

    route("GET", "/api/v1/user/getSubscribe", [this](const RecordedRequest &request) {
        const auto user = signedIn(*this, Dialect::legacy, request);
        if (!user)
            return notLoggedIn(Dialect::legacy, request);
        // Inside the plan the traffic is in GiB, hence the shift: 100 GiB in bytes becomes 100.
        // The field of the same name outside the plan stays in bytes.
        const Json plan = user->planId == 0 ? Json(nullptr)
                                            : Json{{"id", user->planId},
                                                   {"name", user->planName},
                                                   {"month_price", user->monthPrice},
                                                   {"transfer_enable", user->transferEnable >> 30}};
        return Reply::json(Json{{"data",
                                 {{"plan_id", user->planId == 0 ? Json(nullptr) : Json(user->planId)},
                                  {"token", user->subscribeToken},
                                  {"expired_at", optionalNumber(user->expiredAt)},
                                  {"u", user->upload},
                                  {"d", user->download},
                                  {"transfer_enable", user->transferEnable},
                                  {"email", user->email},
                                  {"plan", plan},
                                  {"subscribe_url", subscribeUrl(*this, "/api/v1/client/subscribe", *user)},
                                  {"reset_day", optionalNumber(user->resetDay)},
                                  {"device_limit", optionalNumber(user->deviceLimit)},
                                  {"alive_ip", optionalNumber(user->aliveIp)},
                                  {"allow_new_period", 0}}}});
    });

    route("GET", "/api/v1/user/getStat", [this](const RecordedRequest &request) {
        if (!signedIn(*this, Dialect::legacy, request))
            return notLoggedIn(Dialect::legacy, request);
        return Reply::json(Json{{"data", Json::array({0, 0, 0})}});
    });

    route("GET", "/api/v1/client/subscribe",
          [this](const RecordedRequest &request) { return subscriptionProfile(*this, request); });
}

void FakePanel::installPpanelRoutes()
{
    // PPanel reports refusals inside an HTTP 200 envelope.
    const auto refused = [](int code, const std::string &message) {
        return Reply::envelope(nullptr, code, message);
    };
    // The JSON body of a request, or nothing when the client sent something else.
    const auto jsonBody = [](const RecordedRequest &request) -> std::optional<Json> {
        // A body sent under another content type is refused even if it is valid JSON, so a client
        // that posts a form here gets "Invalid Params".
        if (!startsWithNoCase(request.contentType, "application/json"))
            return std::nullopt;
        auto body = request.json();
        // An array or a bare value parses, but the routes look up keys, so it counts as no body.
        if (!body || !body->is_object())
            return std::nullopt;
        return body;
    };
    // The published server signs in, registers and resets by "email"; an "identifier" beside it is stored
    // as a device of the account, never used to find the account.
    const auto emailOf = [](const Json &body) { return jsonText(body, "email"); };

    route("GET", "/v1/common/site/config",
          [this](const RecordedRequest &) { return Reply::envelope(ppanelSiteConfig()); });

    route("POST", "/v1/auth/login", [this, refused, jsonBody, emailOf](const RecordedRequest &request) {
        const auto body = jsonBody(request);
        if (!body)
            return refused(400, "Invalid Params");
        // An email field that is missing or not a string becomes an empty address, which ends in
        // the same refusal as a wrong password.
        const auto found = account(Dialect::ppanel, emailOf(*body));
        if (!found || found->password != jsonText(*body, "password"))
            return refused(20002, "Incorrect email or password");
        return Reply::envelope(Json{{"token", found->token}});
    });

    route("POST", "/v1/common/send_code", [this, refused, jsonBody](const RecordedRequest &request) {
        const auto body = jsonBody(request);
        if (!body || !looksLikeEmail(jsonText(*body, "email")))
            return refused(400, "Invalid Params");
        issueEmailCode(jsonText(*body, "email"));
        return Reply::envelope(Json{{"status", true}});
    });

    route("POST", "/v1/auth/captcha/generate", [this](const RecordedRequest &) {
        // The published server has no such route; only a site that names a picture captcha serves one.
        if (!ppanelSiteNamesPictureCaptcha(ppanelSiteConfig()))
            return ppanelNoSuchRoute();
        std::string id;
        {
            // The number and the new entry are made under one lock, or two requests at once could
            // both be given the same id. The first is "captcha-1".
            std::lock_guard lock(d->mutex);
            id = "captcha-" + std::to_string(d->captchaIds.size() + 1);
            d->captchaIds.push_back(id);
        }
        return Reply::envelope(
            Json{{"id", id}, {"image", std::string("data:image/png;base64,") + captchaPng}});
    });

    route("POST", "/v1/auth/register",
          [this, refused, jsonBody, emailOf](const RecordedRequest &request) {
              const auto body = jsonBody(request);
              if (!body)
                  return refused(400, "Invalid Params");
              const std::string email = emailOf(*body);
              const std::string password = jsonText(*body, "password");
              if (!looksLikeEmail(email) || password.empty())
                  return refused(400, "Invalid Params");
              // One copy serves all the checks below, so a change of the settings during the
              // request cannot mix two states.
              const Json site = ppanelSiteConfig();
              // With register verification on, the site's configuration decides which proof is
              // wanted: the Turnstile answer here, or the picture captcha in the next branch. With
              // it off, neither is asked for.
              if (truthy(at(site, {"verify", "enable_register_verify"})) && !ppanelSiteNamesPictureCaptcha(site)) {
                  if (jsonText(*body, "cf_token") != turnstileToken)
                      return refused(400, "Security verification failed");
              } else if (truthy(at(site, {"verify", "enable_register_verify"}))) {
                  const std::string captchaId = jsonText(*body, "captcha_id");
                  bool known = false;
                  {
                      // Locked for the search alone; the calls further down take the mutex
                      // themselves.
                      std::lock_guard lock(d->mutex);
                      known = std::find(d->captchaIds.begin(), d->captchaIds.end(), captchaId) !=
                              d->captchaIds.end();
                  }
                  // The id must be one that the panel has handed out, so a client that sends the
                  // right answer without fetching a picture fails.
                  if (!known || jsonText(*body, "captcha") != captchaAnswer)
                      return refused(400, "Captcha verification failed");
              }
              if (truthy(at(site, {"auth", "email", "enable_verify"})) &&
                  !codeMatches(*this, email, jsonText(*body, "code")))
                  return refused(400, "Verification code error");
              if (truthy(at(site, {"invite", "forced_invite"})) && jsonText(*body, "invite").empty())
                  return refused(400, "Invite code is required");
              // Comes after the checks of captcha, code and invitation, so a known address is
              // reported to those who passed them.
              if (account(Dialect::ppanel, email))
                  return refused(20003, "User already exists");
              const FakeAccount created = createAccount(Dialect::ppanel, email, password);
              return Reply::envelope(Json{{"token", created.token}});
          });

    route("POST", "/v1/auth/reset", [this, refused, jsonBody, emailOf](const RecordedRequest &request) {
        const auto body = jsonBody(request);
        if (!body)
            return refused(400, "Invalid Params");
        const std::string email = emailOf(*body);
        const std::string password = jsonText(*body, "password");
        if (email.empty() || password.empty())
            return refused(400, "Invalid Params");
        // With reset verification on, the published server answers a reset without a good Turnstile
        // answer with this envelope.
        if (truthy(at(ppanelSiteConfig(), {"verify", "enable_reset_password_verify"})) &&
            jsonText(*body, "cf_token") != turnstileToken)
            return refused(401, "Too Many Requests");
        const auto found = account(Dialect::ppanel, email);
        if (!found)
            return refused(20001, "User does not exist");
        // The account was looked up first: an unknown address gives 20001 even when the code is
        // wrong too.
        if (!codeMatches(*this, email, jsonText(*body, "code")))
            return refused(400, "Verification code error");
        // The copy in found was taken before this change, but its token is still the right one to
        // return, as a reset leaves tokens alone.
        editAccount(Dialect::ppanel, email, [&](FakeAccount &entry) { entry.password = password; });
        return Reply::envelope(Json{{"token", found->token}});
    });

    route("GET", "/v1/public/user/info", [this](const RecordedRequest &request) {
        const auto user = signedIn(*this, Dialect::ppanel, request);
        if (!user)
            return notLoggedIn(Dialect::ppanel, request);
        // PPanel names the e-mail only among the sign-in methods.
        return Reply::envelope(Json{
            {"id", user->userId},
            {"avatar", ""},
            {"balance", user->balance},
            {"gift_amount", user->giftAmount},
            {"commission", user->commissionBalance},
            {"refer_code", "DEMO" + std::to_string(user->userId)},
            {"referer_id", 0},
            {"enable", true},
            {"is_admin", false},
            {"enable_balance_notify", false},
            {"enable_login_notify", false},
            {"enable_subscribe_notify", false},
            {"enable_trade_notify", false},
            {"auth_methods",
             Json::array({{{"auth_type", "email"}, {"auth_identifier", user->email}, {"verified", true}}})},
            {"user_devices", Json::array()},
            {"created_at", std::int64_t(1700000000000)},
            {"updated_at", std::int64_t(1700000000000)}});
    });

    route("GET", "/v1/public/user/subscribe", [this](const RecordedRequest &request) {
        const auto user = signedIn(*this, Dialect::ppanel, request);
        if (!user)
            return notLoggedIn(Dialect::ppanel, request);
        Json rows = Json::array();
        // A user without a plan gets an empty list and a total of 0, not an error.
        if (user->planId != 0) {
            // The row has an id of its own, 1000 plus the user id, so 1002 for the demo user; a
            // client that mixes it up with the plan id is found out. Times are in milliseconds:
            // the stored seconds are multiplied by 1000, and 0 stands for no expiry.
            Json row{{"id", 1000 + user->userId},
                     {"user_id", user->userId},
                     {"order_id", 0},
                     {"subscribe_id", user->planId},
                     {"subscribe",
                      {{"id", user->planId},
                       {"name", user->planName},
                       {"unit_price", user->monthPrice},
                       {"unit_time", "Month"},
                       {"device_limit", optionalNumber(user->deviceLimit)},
                       {"traffic", user->transferEnable}}},
                     {"start_time", std::int64_t(1700000000000)},
                     {"expire_time", user->expiredAt ? *user->expiredAt * 1000 : 0},
                     {"traffic", user->transferEnable},
                     {"download", user->download},
                     {"upload", user->upload},
                     {"token", user->subscribeToken},
                     {"status", 1}};
            // The panel names the moment of the next traffic reset, in milliseconds.
            if (user->resetDay)
                row["reset_time"] = (panelNowSeconds() + *user->resetDay * 86400) * 1000;
            // Left out when unset, unlike device_limit, which is then sent as null.
            if (user->aliveIp)
                row["alive_ip"] = *user->aliveIp;
            // An option of the panel, so tests can cover clients that are given the link and
            // clients that must build it from the token.
            if (d->options.ppanelRowsCarrySubscribeUrl)
                row["subscribe_url"] = subscribeUrl(*this, "/v1/client/subscribe", *user);
            rows.push_back(std::move(row));
        }
        return Reply::envelope(Json{{"list", rows}, {"total", rows.size()}});
    });

    route("GET", "/v1/public/user/getStat", [this](const RecordedRequest &request) {
        if (!signedIn(*this, Dialect::ppanel, request))
            return notLoggedIn(Dialect::ppanel, request);
        return Reply::envelope(Json::array({0, 0, 0}));
    });

    route("GET", "/v1/client/subscribe",
          [this](const RecordedRequest &request) { return subscriptionProfile(*this, request); });
}

namespace {

// A missing, non-numeric or too large value gives 0, because stoll's exceptions are caught. A
// number with text behind it counts up to the text: "12x" is 12.
std::int64_t queryNumber(const RecordedRequest &request, const std::string &name)
{
    try {
        return std::stoll(request.queryParam(name).value_or("0"));
    } catch (...) {
        return 0;
    }
}

} // namespace

// Both numbers must be positive. ppanelPageOf relies on this before it subtracts 1 from the page
// and converts to an unsigned type.
bool ppanelNamesPage(const RecordedRequest &request)
{
    return queryNumber(request, "page") > 0 && queryNumber(request, "size") > 0;
}

Json ppanelPageOf(const Json &rows, const RecordedRequest &request)
{
    Json page = Json::array();
    // A request that names no page gets no rows, while the list replies still state the full
    // total. A client that forgets the paging sees an empty list.
    if (!ppanelNamesPage(request))
        return page;
    const auto size = std::size_t(queryNumber(request, "size"));
    // Pages count from 1. With 25 rows, page 3 of size 10 starts at (3 - 1) * 10 = 20 and holds
    // rows 20 to 24; page 4 starts at 30 and is empty.
    const auto first = std::size_t(queryNumber(request, "page") - 1) * size;
    for (std::size_t i = first; i < rows.size() && page.size() < size; ++i)
        page.push_back(rows[i]);
    return page;
}

Reply ppanelRequiredField(const std::string &name)
{
    return Reply::envelope(nullptr, 400, name + " is a required field");
}

Reply ppanelNoSuchRoute()
{
    // A plain-text HTTP 404 with no envelope, so a client that expects JSON here must cope with
    // its absence.
    return Reply::text(404, "404 page not found");
}

Reply ppanelTicketList(const Json &tickets, const RecordedRequest &request)
{
    const std::optional<std::string> status = request.queryParam("status");
    Json listed = Json::array();
    // Each ticket is copied, since the loop removes a key from it and the caller's list must stay
    // whole.
    for (Json ticket : tickets) {
        const std::int64_t own = ticket.value("status", std::int64_t(0));
        // Without a status in the query, tickets of status 4 are hidden; with one, just those of
        // that status are listed. So "status=4" is the way to see them. The comparison is by text:
        // "04" does not match 4.
        if (status ? std::to_string(own) != *status : own == 4)
            continue;
        ticket.erase("follow");
        listed.push_back(std::move(ticket));
    }
    // The total counts the tickets left after the filter, not those on the page, so the client can
    // work out how many pages there are.
    return Reply::envelope(Json{{"list", ppanelPageOf(listed, request)}, {"total", listed.size()}});
}

// Pages the announcements like the tickets, but without a filter; the rows go under
// "announcements" instead of "list".
Reply ppanelAnnouncementList(const Json &announcements, const RecordedRequest &request)
{
    return Reply::envelope(
        Json{{"announcements", ppanelPageOf(announcements, request)}, {"total", announcements.size()}});
}

// The same clock as panelNowSeconds(), which sits in an unnamed namespace and cannot be called
// from other source files.
std::int64_t fakePanelNowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace testpanel
