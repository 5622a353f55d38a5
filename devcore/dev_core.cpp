/*
 * Serves the core's command protocol over one IPC connection. onMessage() parses and authenticates
 * a JSON request and lets a scenario hook alter its handling; dispatch() then finds the handler,
 * which answers through a one-shot Respond closure, at once or after network work. The handlers
 * share the loaded profile, the listener, the traffic meter and the delay tester, and sendEvent()
 * carries news nobody asked for. The expected order is initClash, which sets the home directory,
 * then setupConfig, which loads the profile from it, then startListener. The end of the connection
 * stops the core.
 */
#include "dev_core.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <unordered_map>

namespace devcore {
namespace {

// Checked against the size on disk before a configuration is read; a file of exactly this size
// still passes.
constexpr qint64 kMaxConfigFileSize = 64LL * 1024 * 1024;
constexpr qint64 kMaxGeodataSize = 256LL * 1024 * 1024;
constexpr int kGeodataTimeoutMs = 120'000;
constexpr int kDefaultDelayTimeoutMs = 5000;
constexpr int kHealthTimeoutMs = 5000;
constexpr int kDefaultHealthIntervalSeconds = 300;
constexpr int kMinHealthIntervalSeconds = 10;
constexpr const char *kFallbackTestUrl = "https://www.gstatic.com/generate_204";
// The padding of a reply that the program must decode off its event loop (51,200 characters and more).
constexpr std::size_t kLongReplyBytes = 60'000;

// The 39 command names the program knows; a reply must carry one of them to be readable.
constexpr std::array<std::string_view, 39> kMethodNames{
    "message",
    "initClash",
    "getIsInit",
    "forceGc",
    "shutdown",
    "validateConfig",
    "updateConfig",
    "getConfig",
    "getProxies",
    "changeProxy",
    "getTraffic",
    "getTotalTraffic",
    "resetTraffic",
    "asyncTestDelay",
    "getConnections",
    "closeConnections",
    "resetConnections",
    "closeConnection",
    "getExternalProviders",
    "getExternalProvider",
    "updateGeoData",
    "updateExternalProvider",
    "sideLoadExternalProvider",
    "startLog",
    "stopLog",
    "startListener",
    "stopListener",
    "getCountryCode",
    "getMemory",
    "crash",
    "setupConfig",
    "deleteFile",
    "setState",
    "startTun",
    "stopTun",
    "getRunTime",
    "updateDns",
    "getAndroidVpnOptions",
    "getCurrentProfileName",
};

// dispatch() asks this only after its handler table had no match, to tell a command that is merely
// unsupported from one that does not exist.
bool knownMethod(std::string_view method)
{
    return std::find(kMethodNames.begin(), kMethodNames.end(), method) != kMethodNames.end();
}

// Comparison whose time does not depend on where the texts differ.
bool sameSecret(std::string_view a, std::string_view b)
{
    // The loop indexes both texts by the length of the first, so the sizes must match before it
    // runs.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Parameters travel as the JSON text of an object inside "data"; an object is taken as well.
std::optional<Json> argumentObject(const Json &data)
{
    if (data.is_object())
        return data;
    if (!data.is_string())
        return std::nullopt;
    // The text {"timeout":3000} yields an object. Broken JSON, and valid JSON of another kind such
    // as [1], both fall through to nullopt.
    try {
        Json parsed = Json::parse(data.get<std::string>());
        if (parsed.is_object())
            return parsed;
    } catch (const Json::exception &) {
    }
    return std::nullopt;
}

std::optional<std::string> argumentText(const Json &data)
{
    if (data.is_string())
        return data.get<std::string>();
    return std::nullopt;
}

// Accepts a JSON boolean or the text "true". Everything else, such as 1, "True" or a missing
// argument, counts as false.
bool argumentFlag(const Json &data)
{
    if (data.is_boolean())
        return data.get<bool>();
    if (data.is_string())
        return data.get<std::string>() == "true";
    return false;
}

// Reads a regular file of bounded size; the reason on failure.
std::optional<std::string> readFile(const QString &path, std::string &reason)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        reason = "file not found: " + path.toStdString();
        return std::nullopt;
    }
    if (!info.isFile()) {
        reason = "not a regular file: " + path.toStdString();
        return std::nullopt;
    }
    // The limit is applied before opening, so an oversized file is never loaded into memory.
    if (info.size() > kMaxConfigFileSize) {
        reason = "file too large: " + path.toStdString();
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = "cannot read " + path.toStdString() + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    return file.readAll().toStdString();
}

// Picks a value whose JSON type differs from that of the real answer, for ReplyShape::wrongType:
// true becomes a text, a text becomes a number, and null becomes an empty list.
Json wrongTypeOf(const Json &data)
{
    if (data.is_string())
        return 12345;
    if (data.is_boolean())
        return "not a bool";
    if (data.is_object())
        return "not an object";
    if (data.is_array())
        return "not a list";
    if (data.is_number())
        return "not a number";
    return Json::array();
}

// Ties the name used in an updateGeoData request to the file written in the home directory and to
// the configuration keys that may hold its download address.
struct GeoKind
{
    std::string_view name;
    std::string_view file;
    // Its key under "geox-url", and the other spelling some configurations use (none for one word).
    std::string_view urlKey;
    std::string_view urlKeyAlias;
};

constexpr std::array<GeoKind, 4> kGeoKinds{{
    {"MMDB", "GEOIP.metadb", "mmdb", {}},
    {"ASN", "ASN.mmdb", "asn", {}},
    {"GEOIP", "GEOIP.dat", "geo-ip", "geoip"},
    {"GEOSITE", "GEOSITE.dat", "geo-site", "geosite"},
}};

} // namespace

// The profile starts from an empty configuration, so decisions and lookups have something to work
// on before setupConfig brings the real one. A scenario may replace the frame limit, which
// sendReply() later reads back from the link.
DevCore::DevCore(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)),
      link_(new IpcLink(options_.scenario && options_.scenario->frameLimit ? *options_.scenario->frameLimit
                                                                           : ipc_wire::kMaxMessageSize,
                        this)),
      listener_(new MixedListener(
          [this](const Destination &destination) {
              // The profile is read anew for each destination, so a new configuration or selection
              // applies to the next connection without restarting the listener. A refusal reason
              // is printed only the first time, when insert() reports a new entry.
              Decision decision = profile_.decide(destination);
              if (decision.route.kind == Route::Kind::refused &&
                  reportedRefusals_.insert(decision.route.reason).second)
                  console(QStringLiteral("refusing traffic: ") +
                          QString::fromStdString(decision.route.reason));
              return decision;
          },
          &meter_, this)),
      tester_(new DelayTester(this)), profile_(Profile::load(Json::object(), QString()))
{
    if (options_.scenario && !options_.scenario->recordPath.empty())
        recorder_ = std::make_unique<Recorder>(options_.scenario->recordPath);

    connect(link_, &IpcLink::connected, this, &DevCore::onConnected);
    connect(link_, &IpcLink::closed, this, &DevCore::onLinkClosed);
    connect(link_, &IpcLink::messageReceived, this, &DevCore::onMessage);
    connect(listener_, &MixedListener::connectionOpened, this,
            [this](const Json &tracker) { sendEvent("request", tracker); });
    connect(listener_, &MixedListener::logLine, this, &DevCore::log);

    // The meter ticks once a second from construction until stop(), whether or not a listener is
    // running.
    trafficTicker_.setInterval(1000);
    connect(&trafficTicker_, &QTimer::timeout, this, [this] { meter_.tick(); });
    trafficTicker_.start();
    connect(&healthTimer_, &QTimer::timeout, this, &DevCore::runHealthChecks);
}

DevCore::~DevCore() = default;

bool DevCore::ignoresTermination() const
{
    return options_.scenario && options_.scenario->ignoreSigterm;
}

void DevCore::start()
{
    // Recorded before the noConnect check, so the arguments are kept even when no connection is
    // ever made.
    if (recorder_) {
        Json argv = Json::array();
        for (const auto &argument : options_.arguments)
            argv.push_back(argument.toStdString());
        recorder_->record(Json{{"argv", argv}});
    }
    if (options_.scenario && options_.scenario->noConnect)
        return;
    // Even a delay of zero goes through the timer, so connecting begins from the event loop.
    // Negative delays count as zero.
    const int delay = options_.scenario ? options_.scenario->connectDelayMs : 0;
    QTimer::singleShot(std::max(0, delay), this, [this] { link_->connectTo(options_.socketPath); });
}

void DevCore::stop(int exitCode)
{
    // Later calls are ignored, so the first exit code stands. The flag goes up before the link is
    // closed, because that may come back through onLinkClosed(), which returns when it sees the
    // flag.
    if (stopping_)
        return;
    stopping_ = true;
    healthTimer_.stop();
    trafficTicker_.stop();
    listener_->stop();
    link_->close();
    // Queued, so that a handler which stops the core, such as "shutdown", can return before anyone
    // acts on the signal.
    QMetaObject::invokeMethod(
        this, [this, exitCode] { Q_EMIT finished(exitCode); }, Qt::QueuedConnection);
}

void DevCore::onConnected()
{
    if (!options_.scenario)
        return;
    // A text in the scenario is sent exactly as written and so need not be JSON; other values are
    // serialised first.
    for (const auto &message : options_.scenario->onConnect) {
        if (message.is_string())
            link_->send(message.get<std::string>());
        else
            link_->send(message.dump());
    }
}

void DevCore::onLinkClosed(const QString &reason, bool orderly)
{
    if (stopping_)
        return;
    // The connection is the core's life: once it ends (or never came) there is nobody left to serve.
    if (!orderly)
        console(QStringLiteral("IPC connection failed: ") + reason);
    // The exit code tells the two endings apart: 0 for an orderly close, 1 for a failure or a
    // connection that never came.
    stop(orderly ? 0 : 1);
}

void DevCore::console(const QString &text)
{
    // Goes to stderr whatever the log settings are, so it also serves messages from before
    // startLog.
    const QByteArray line = "tarvoCore: " + text.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void DevCore::log(LogLevel level, const QString &text)
{
    // Needs both startLog and a level at or above the profile's. The comparison uses the order in
    // which LogLevel declares its values; silent is tested apart, as it shuts out every level.
    if (!logging_ || profile_.logLevel == LogLevel::silent || level < profile_.logLevel)
        return;
    sendEvent("log", Json{{"LogLevel", logLevelName(level)}, {"Payload", text.toStdString()}});
}

// An event is a "message" with an empty id, which keeps it apart from the replies, since those
// repeat the id of their request.
void DevCore::sendEvent(std::string_view type, Json data)
{
    const Json message{{"method", "message"},
                       {"data", Json{{"type", type}, {"data", std::move(data)}}},
                       {"id", ""},
                       {"code", 0}};
    link_->send(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Builds the regular reply first and then spoils one part of it as the shape asks, so the rest
// stays as a real handler produced it.
void DevCore::sendReply(const std::string &method, const std::string &id, const Json &data, bool error,
                        ReplyShape shape)
{
    Json message{{"method", method}, {"data", data}, {"id", id}, {"code", error ? -1 : 0}};
    switch (shape) {
    case ReplyShape::normal:
        break;
    case ReplyShape::wrongType:
        message["data"] = wrongTypeOf(data);
        break;
    case ReplyShape::badCode:
        message["code"] = 7;
        break;
    case ReplyShape::unknownMethod:
        message["method"] = "noSuchMethod";
        break;
    case ReplyShape::longOverflowNumber:
        // Sized to exceed the length from which the program decodes off its event loop, so the bad
        // number is met on that path as well.
        message["pad"] = std::string(kLongReplyBytes, 'x');
        break;
    case ReplyShape::overflowNumber:
        // Nothing to change yet: the number goes in once the message has become text.
        break;
    }
    // Invalid UTF-8, for instance in a proxy name, turns into replacement characters instead of
    // making dump() throw. Position 1 used below is just behind the opening brace, so {"id":"5"}
    // becomes {"zz":1e999,"id":"5"}.
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    // No JSON value holds a number beyond a double, so it is written into the text: first, before the id.
    if (shape == ReplyShape::overflowNumber || shape == ReplyShape::longOverflowNumber)
        text.insert(1, R"("zz":1e999,)");
    // A reply the frame cannot carry would never arrive: the request fails at once instead, and says why.
    if (text.size() > link_->frameLimit()) {
        // The finished text was measured, padding included. The substitute keeps method and id so
        // that the program can still match it to its request.
        console(QStringLiteral("the reply to %1 (%2 bytes) is larger than the frame limit; sending an error")
                    .arg(QString::fromStdString(method))
                    .arg(text.size()));
        text = Json{{"method", method}, {"data", ipc_wire::kOversizedReply}, {"id", id}, {"code", -1}}.dump();
    }
    link_->send(text);
}

// Makes the closure through which a handler answers. Copies share the answered flag, so only the
// first call sends anything, and the QPointer turns a late answer, such as a delay test outliving
// the core, into nothing.
DevCore::Respond DevCore::responder(const std::string &method, const std::string &id, ReplyShape shape)
{
    auto answered = std::make_shared<bool>(false);
    QPointer<DevCore> self(this);
    return [self, method, id, shape, answered](Json data, bool error) {
        if (*answered || !self)
            return;
        *answered = true;
        self->sendReply(method, id, data, error, shape);
    };
}

// The checks run in a fixed order: JSON, id, secret, method. Until an id is known no reply could
// be matched to its request, so the first two failures only reach the console.
void DevCore::onMessage(const std::string &text)
{
    Json request;
    try {
        request = Json::parse(text);
    } catch (const Json::exception &) {
        // Text that does not parse is recorded under "raw", parsed messages under "request". Both
        // are recorded before the secret is checked, so rejected requests appear in the record
        // too.
        if (recorder_)
            recorder_->record(Json{{"raw", text}});
        console(QStringLiteral("ignored a message that is not JSON"));
        return;
    }
    if (recorder_)
        recorder_->record(Json{{"request", request}});
    if (!request.is_object() || !request.contains("id") || !request["id"].is_string()) {
        console(QStringLiteral("ignored a request without an id"));
        return;
    }
    const std::string id = request["id"].get<std::string>();
    // A missing method and one that is not a text both end up as an empty name here.
    const Json methodJson = request.value("method", Json());
    const std::string method = methodJson.is_string() ? methodJson.get<std::string>() : std::string();
    const Json auth = request.value("auth", Json());
    // A missing secret is null and fails like a wrong one. The check precedes the one for the
    // method, so an unauthenticated sender learns only "unauthorized". The reply falls back to
    // "message" because it must carry a name the program knows.
    if (!auth.is_string() || !sameSecret(auth.get<std::string>(), options_.secret)) {
        sendReply(method.empty() ? "message" : method, id, "unauthorized", true);
        return;
    }
    if (method.empty()) {
        sendReply("message", id, "missing method", true);
        return;
    }
    const Json data = request.value("data", Json());

    if (options_.scenario) {
        // A hook takes over the whole request: the regular dispatch below is then skipped, and any
        // handler runs only if runHooked() calls it.
        if (auto hook = options_.scenario->take(method)) {
            if (hook->delayMs > 0) {
                // The hook is copied into the lambda, as the local one is gone when the timer
                // fires. A core that began stopping meanwhile leaves the request unanswered.
                QPointer<DevCore> self(this);
                QTimer::singleShot(hook->delayMs, this, [self, method, id, data, hook = *hook] {
                    if (self && !self->stopping_)
                        self->runHooked(method, id, data, hook);
                });
            } else {
                runHooked(method, id, data, *hook);
            }
            return;
        }
    }
    dispatch(method, data, responder(method, id, ReplyShape::normal));
}

// Carries out one scripted misbehaviour. Actions up to "oversized" do not run the real handler, so
// the request has no effect; the later ones, unless they have fixed data, do run it and alter at
// most the reply.
void DevCore::runHooked(const std::string &method, const std::string &id, const Json &data,
                        const MethodHook &hook)
{
    using Action = MethodHook::Action;
    switch (hook.action) {
    case Action::crash:
        // Ends the process on the spot, with no reply, no flush and no destructors.
        std::_Exit(3);
    case Action::drop:
        link_->abort();
        stop(0);
        return;
    case Action::noReply:
        return;
    case Action::error:
        sendReply(method, id, hook.error, true);
        return;
    case Action::malformed:
        // Breaks off right after "data":, so the frame arrives complete but its JSON does not.
        link_->send(R"({"method": ")" + method + R"(", "id": ")" + id + R"(", "data": )");
        return;
    case Action::invalidUtf8:
        // The bytes FF and FE never occur in UTF-8, and C3 opens a two-byte sequence that the
        // quote after it cannot complete.
        link_->send("\xff\xfe{\"id\": \"\xc3\"}");
        return;
    case Action::oversized: {
        // Announces a message one byte over the protocol's maximum and sends no body, so the
        // receiver must decide from the header alone.
        const auto header = ipc_wire::encodeHeader(ipc_wire::kMaxMessageSize + 1);
        link_->sendRaw(QByteArray(header.data(), static_cast<qsizetype>(header.size())));
        return;
    }
    case Action::reply:
        // Fixed data replaces the handler altogether. Without it the request is handled as usual,
        // which makes a hook that only delays possible.
        if (hook.data) {
            sendReply(method, id, *hook.data, false);
            return;
        }
        dispatch(method, data, responder(method, id, ReplyShape::normal));
        return;
    case Action::wrongType:
        dispatch(method, data, responder(method, id, ReplyShape::wrongType));
        return;
    case Action::badCode:
        dispatch(method, data, responder(method, id, ReplyShape::badCode));
        return;
    case Action::unknownMethod:
        dispatch(method, data, responder(method, id, ReplyShape::unknownMethod));
        return;
    case Action::overflowNumber:
        dispatch(method, data, responder(method, id, ReplyShape::overflowNumber));
        return;
    case Action::longOverflowNumber:
        dispatch(method, data, responder(method, id, ReplyShape::longOverflowNumber));
        return;
    }
}

// Looks the method up in a table built on the first call. The entries receive the core as an
// argument instead of capturing it, so the one static table suits any instance. Handlers that
// finish later must copy the Respond they get by reference.
void DevCore::dispatch(const std::string &method, const Json &data, Respond respond)
{
    using Handler = std::function<void(DevCore &, const Json &, const Respond &)>;
    static const std::unordered_map<std::string, Handler> handlers{
        {"initClash", [](DevCore &c, const Json &d, const Respond &r) { c.initClash(d, r); }},
        {"getIsInit", [](DevCore &c, const Json &, const Respond &r) { r(c.initialized_, false); }},
        {"validateConfig", [](DevCore &c, const Json &d, const Respond &r) { c.validateConfig(d, r); }},
        {"getConfig", [](DevCore &c, const Json &d, const Respond &r) { c.getConfig(d, r); }},
        {"setupConfig", [](DevCore &c, const Json &d, const Respond &r) { c.setupConfig(d, r); }},
        {"updateConfig", [](DevCore &c, const Json &d, const Respond &r) { c.updateConfig(d, r); }},
        {"getProxies",
         [](DevCore &c, const Json &, const Respond &r) { r(c.profile_.proxiesReport(), false); }},
        {"changeProxy", [](DevCore &c, const Json &d, const Respond &r) { c.changeProxy(d, r); }},
        {"getTraffic",
         [](DevCore &c, const Json &d, const Respond &r) {
             // Traffic figures travel as JSON text inside "data", not as an object, hence the
             // dump(). The total, the connections and the provider reports below do the same.
             const TrafficAmount rate = c.meter_.rate(argumentFlag(d));
             r(Json{{"up", rate.up}, {"down", rate.down}}.dump(), false);
         }},
        {"getTotalTraffic",
         [](DevCore &c, const Json &d, const Respond &r) {
             const TrafficAmount total = c.meter_.total(argumentFlag(d));
             r(Json{{"up", total.up}, {"down", total.down}}.dump(), false);
         }},
        {"resetTraffic",
         [](DevCore &c, const Json &, const Respond &r) {
             c.meter_.reset();
             r(true, false);
         }},
        {"asyncTestDelay", [](DevCore &c, const Json &d, const Respond &r) { c.asyncTestDelay(d, r); }},
        {"getConnections",
         [](DevCore &c, const Json &, const Respond &r) { r(c.listener_->connections().dump(), false); }},
        {"closeConnections",
         [](DevCore &c, const Json &, const Respond &r) {
             c.listener_->closeAll();
             r(true, false);
         }},
        {"resetConnections",
         [](DevCore &c, const Json &, const Respond &r) {
             c.listener_->closeAll();
             r(true, false);
         }},
        {"closeConnection",
         [](DevCore &c, const Json &d, const Respond &r) {
             const auto id = argumentText(d);
             // The test of id comes first, so a request without a text id answers false and the
             // empty optional is not read.
             r(id && c.listener_->closeConnection(QString::fromStdString(*id)), false);
         }},
        {"getExternalProviders",
         [](DevCore &c, const Json &, const Respond &r) {
             Json list = Json::array();
             for (const auto &provider : c.profile_.providers())
                 list.push_back(c.externalProviderJson(provider));
             r(list.dump(), false);
         }},
        {"getExternalProvider",
         [](DevCore &c, const Json &d, const Respond &r) {
             const auto name = argumentText(d);
             for (const auto &provider : c.profile_.providers()) {
                 if (name && provider.name == *name) {
                     r(c.externalProviderJson(provider).dump(), false);
                     return;
                 }
             }
             // No provider of that name, or no name at all: an empty text, not an error.
             r("", false);
         }},
        {"updateGeoData", [](DevCore &c, const Json &d, const Respond &r) { c.updateGeoData(d, r); }},
        {"startLog",
         [](DevCore &c, const Json &, const Respond &r) {
             c.logging_ = true;
             r(true, false);
         }},
        {"stopLog",
         [](DevCore &c, const Json &, const Respond &r) {
             c.logging_ = false;
             r(true, false);
         }},
        {"startListener", [](DevCore &c, const Json &, const Respond &r) { c.startListener(r); }},
        {"stopListener",
         [](DevCore &c, const Json &, const Respond &r) {
             // Dropping the wish keeps later setupConfig and updateConfig calls from opening the
             // port again. With the old failure cleared, a report would now say "not listening".
             c.listenerWanted_ = false;
             c.listenFailure_.clear();
             c.listenInUse_ = false;
             c.healthTimer_.stop();
             c.listener_->stop();
             c.log(LogLevel::info, QStringLiteral("mixed listener stopped"));
             r(true, false);
         }},
        {"crash",
         [](DevCore &c, const Json &, const Respond &r) {
             // The answer goes out first so the program is not left waiting; then the process ends at
             // once, without any clean-up, as a crash would.
             r(true, false);
             // _Exit() would discard a reply still waiting in the link, so it is pushed out first.
             c.link_->flush();
             std::_Exit(3);
         }},
        {"deleteFile", [](DevCore &c, const Json &d, const Respond &r) { c.deleteFile(d, r); }},
        {"message", [](DevCore &, const Json &, const Respond &r) { r("", false); }},
        {"forceGc", [](DevCore &, const Json &, const Respond &r) { r(true, false); }},
        {"shutdown",
         [](DevCore &c, const Json &, const Respond &r) {
             // The answer has to precede stop(), which closes the link it travels on.
             r(true, false);
             c.stop(0);
         }},
        {"getCountryCode", [](DevCore &, const Json &, const Respond &r) { r("", false); }},
        {"getMemory",
         [](DevCore &, const Json &, const Respond &r) {
             // The second field of statm counts resident pages, so 2,500 pages of 4,096 bytes give
             // 10,240,000. The answer is a text, and "0" when the file cannot be read.
             QFile statm(QStringLiteral("/proc/self/statm"));
             qint64 resident = 0;
             if (statm.open(QIODevice::ReadOnly)) {
                 const QList<QByteArray> fields = statm.readAll().split(' ');
                 if (fields.size() > 1)
                     resident = fields[1].toLongLong() * sysconf(_SC_PAGESIZE);
             }
             r(std::to_string(resident), false);
         }},
        {"getRunTime", [](DevCore &, const Json &, const Respond &r) { r("", false); }},
        {"getCurrentProfileName", [](DevCore &, const Json &, const Respond &r) { r("", false); }},
    };

    if (const auto it = handlers.find(method); it != handlers.end()) {
        it->second(*this, data, respond);
        return;
    }
    if (knownMethod(method)) {
        respond(method + " is not supported by the development core", true);
        return;
    }
    respond("unknown method " + method, true);
}

// Sets the home directory that the other commands build on. Refused calls leave the earlier state
// alone, and a repeated successful call replaces it.
void DevCore::initClash(const Json &data, const Respond &respond)
{
    const auto params = argumentObject(data);
    if (!params) {
        respond("initClash: the argument is not a JSON object", true);
        return;
    }
    // The secret is asked for again inside the argument, in addition to the one every request
    // carries.
    const Json auth = params->value("ipc-auth", Json());
    if (!auth.is_string() || !sameSecret(auth.get<std::string>(), options_.secret)) {
        respond("initClash: ipc-auth does not match", true);
        return;
    }
    const Json home = params->value("home-dir", Json());
    if (!home.is_string() || home.get<std::string>().empty()) {
        respond("initClash: home-dir is missing", true);
        return;
    }
    homeDir_ = QString::fromStdString(home.get<std::string>());
    const Json version = params->value("version", Json());
    // A version that is missing or not a whole number counts as 0 and does not fail the call.
    version_ = version.is_number_integer() ? version.get<qint64>() : 0;
    initialized_ = true;
    log(LogLevel::info, QStringLiteral("core initialized"));
    respond(true, false);
}

// Tries a file out without touching the running profile. The verdict is the text of the answer:
// empty means valid, anything else is the reason, and the error flag stays off either way.
void DevCore::validateConfig(const Json &data, const Respond &respond)
{
    const auto path = argumentText(data);
    if (!path || path->empty()) {
        respond("validateConfig: no file path given", false);
        return;
    }
    const QString file = QString::fromStdString(*path);
    std::string reason;
    const auto text = readFile(file, reason);
    if (!text) {
        respond(reason, false);
        return;
    }
    try {
        // Loading needs a base directory: the home directory once initClash has set it, and until
        // then the directory of the file itself.
        const QString baseDir = initialized_ ? homeDir_ : QFileInfo(file).absolutePath();
        const Json config = parseYaml(*text);
        Profile::load(config, baseDir);
        // A subscription that lists no proxy and no provider (an expiry notice, a sign-in page turned
        // into YAML) would replace a working profile with one that cannot reach anything.
        const auto listed = [&](const char *key) {
            // An empty list or mapping does not count, so "proxies: []" alone is turned down,
            // while a provider entry without any proxies passes.
            const auto it = config.find(key);
            return it != config.end() && (it->is_array() || it->is_object()) && !it->empty();
        };
        if (!listed("proxies") && !listed("proxy-providers")) {
            respond("configuration has no proxies", false);
            return;
        }
        respond("", false);
    } catch (const std::exception &error) {
        respond(error.what(), false);
    }
}

// Returns the file as parsed, without building a Profile from it. Failures carry the error flag
// here, since a text in "data" could not otherwise be told from a result.
void DevCore::getConfig(const Json &data, const Respond &respond)
{
    const auto path = argumentText(data);
    if (!path || path->empty()) {
        respond("getConfig: no file path given", true);
        return;
    }
    std::string reason;
    const auto text = readFile(QString::fromStdString(*path), reason);
    if (!text) {
        respond(reason, true);
        return;
    }
    Json config;
    try {
        config = parseYaml(*text);
    } catch (const std::exception &error) {
        respond(error.what(), true);
        return;
    }
    if (!config.is_object()) {
        respond(config.is_null() ? "configuration file is empty" : "configuration must be a mapping", true);
        return;
    }
    // The program reads the rules under "rule".
    Json out = Json::object();
    // With both spellings in the file, "rules" wins whichever comes first: rules [a] and rule [b]
    // give rule [a]. A lone "rule" is passed on unchanged.
    const bool hasRules = config.contains("rules");
    for (auto &[key, value] : config.items()) {
        if (key == "rules")
            out["rule"] = std::move(value);
        else if (!(key == "rule" && hasRules))
            out[key] = std::move(value);
    }
    respond(std::move(out), false);
}

// Loads config.yaml from the home directory and makes it the running profile. Whatever can be
// refused is checked on local values first, so a failed call leaves the old profile, its listener
// and its selections in force.
void DevCore::setupConfig(const Json &data, const Respond &respond)
{
    if (!initialized_) {
        respond("not initialized", false);
        return;
    }
    const auto params = argumentObject(data);
    if (!params) {
        respond("setupConfig: the argument is not a JSON object", false);
        return;
    }
    // The caller does not choose the file: validateConfig and getConfig take a path, this one
    // reads a fixed name.
    const QString path = QDir(homeDir_).filePath(QStringLiteral("config.yaml"));
    std::string reason;
    const auto stored = readFile(path, reason);
    if (!stored) {
        respond(reason, false);
        return;
    }
    std::string yaml;
    try {
        // The stored file passes through the decrypt function from the options before parsing, a
        // step that validateConfig and getConfig do not have.
        yaml = options_.decrypt(*stored);
    } catch (const std::exception &error) {
        respond(std::string("cannot decrypt config.yaml: ") + error.what(), false);
        return;
    }
    Json config;
    Profile loaded;
    try {
        config = parseYaml(yaml);
        loaded = Profile::load(config, homeDir_);
    } catch (const std::exception &error) {
        respond(std::string("config.yaml: ") + error.what(), false);
        return;
    }

    // Selections go into the new profile before it replaces the old one, so it takes over with the
    // user's choices already made.
    const Json selections = params->value("selected-map", Json::object());
    if (selections.is_object()) {
        for (const auto &[group, proxy] : selections.items())
            if (proxy.is_string())
                loaded.select(group, proxy.get<std::string>()); // stale selections are dropped quietly
    }
    const Json testUrl = params->value("test-url", Json());
    testUrl_ = testUrl.is_string() ? testUrl.get<std::string>() : std::string();

    // Emptied first, so that addresses from the previous configuration do not outlive it.
    geoxUrls_.clear();
    if (const auto it = config.find("geox-url"); it != config.end() && it->is_object())
        for (const auto &[key, value] : it->items())
            if (value.is_string())
                geoxUrls_[key] = value.get<std::string>();

    // Before the first load there is no earlier port, and -1 equals no valid one, so the first
    // configuration counts as a port change.
    const int oldPort = configLoaded_ ? profile_.mixedPort : -1;
    profile_ = std::move(loaded);
    // Health checks still under way hold the old number and drop their results when they see the
    // new one.
    ++profileGeneration_;
    configLoaded_ = true;
    log(LogLevel::info, QStringLiteral("configuration loaded: %1 proxies, %2 groups, %3 rules")
                            .arg(profile_.nodes().size())
                            .arg(profile_.groups().size())
                            .arg(profile_.rules().size()));
    for (const auto &provider : profile_.providers())
        if (provider.type == "Proxy")
            sendEvent("loaded", provider.name);

    // Port and listener unchanged means open connections survive a reload. The checks run in any
    // case, because the groups may be new, and they return by themselves if nothing is listening.
    if (listenerWanted_) {
        if (profile_.mixedPort != oldPort || !listener_->isListening())
            restartListener();
        runHealthChecks();
    }
    respond("", false);
}

// Works in two passes: all fields are read and checked before the first is applied, so a request
// with a valid mode and an unknown log level changes nothing. Absent and null fields leave their
// setting as it is.
void DevCore::updateConfig(const Json &data, const Respond &respond)
{
    const auto params = argumentObject(data);
    if (!params) {
        respond("updateConfig: the argument is not a JSON object", false);
        return;
    }
    std::optional<int> port;
    if (const auto it = params->find("mixed-port"); it != params->end() && !it->is_null()) {
        // Compared at 64 bits before narrowing: 4294968376 would become port 1080 as a 32-bit int,
        // but is refused here.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 65535) {
            respond("updateConfig: mixed-port must be between 0 and 65535", false);
            return;
        }
        port = it->get<int>();
    }
    std::optional<Mode> mode;
    if (const auto it = params->find("mode"); it != params->end() && !it->is_null()) {
        mode = it->is_string() ? modeFromName(it->get<std::string>()) : std::nullopt;
        if (!mode) {
            respond("updateConfig: mode must be rule, global or direct", false);
            return;
        }
    }
    std::optional<LogLevel> level;
    if (const auto it = params->find("log-level"); it != params->end() && !it->is_null()) {
        level = it->is_string() ? logLevelFromName(it->get<std::string>()) : std::nullopt;
        if (!level) {
            respond("updateConfig: unknown log-level", false);
            return;
        }
    }
    if (const auto it = params->find("tun");
        it != params->end() && it->is_object() && it->value("enable", false) == true)
        log(LogLevel::warning, QStringLiteral("TUN mode is not supported by the development core"));

    // The changes live only in the loaded profile, so the next setupConfig replaces them with what
    // its file says.
    if (mode)
        profile_.mode = *mode;
    if (level)
        profile_.logLevel = *level;
    // The same port again does not disturb the listener. If the new one cannot be opened it still
    // stays in the profile, and listenerReport() then names it as not bound.
    if (port && *port != profile_.mixedPort) {
        profile_.mixedPort = *port;
        if (listenerWanted_ && !restartListener()) {
            respond("updateConfig: cannot listen on mixed-port " + std::to_string(*port), false);
            return;
        }
    }
    respond("", false);
}

void DevCore::changeProxy(const Json &data, const Respond &respond)
{
    const auto params = argumentObject(data);
    if (!params) {
        respond("changeProxy: the argument is not a JSON object", false);
        return;
    }
    const Json group = params->value("group-name", Json());
    const Json proxy = params->value("proxy-name", Json());
    if (!group.is_string() || !proxy.is_string()) {
        respond("changeProxy: group-name and proxy-name must be texts", false);
        return;
    }
    // select() returns an empty text on success and otherwise the reason, which goes out unchanged
    // as the answer. This handler does not close connections that are already open.
    const std::string reason = profile_.select(group.get<std::string>(), proxy.get<std::string>());
    if (reason.empty())
        log(LogLevel::debug, QStringLiteral("%1 now uses %2")
                                 .arg(QString::fromStdString(group.get<std::string>()),
                                      QString::fromStdString(proxy.get<std::string>())));
    respond(reason, false);
}

// An argument that cannot be read leaves name and address empty; the tester answers an empty
// address with -1, so the program still gets its reply.
void DevCore::asyncTestDelay(const Json &data, const Respond &respond)
{
    const auto params = argumentObject(data);
    const std::string name = params ? params->value("proxy-name", std::string()) : std::string();
    const std::string url = params ? params->value("test-url", std::string()) : std::string();
    // The time limit is held between 1 ms and one minute: 90,000 becomes 60,000, and 0 becomes 1.
    int timeout = kDefaultDelayTimeoutMs;
    if (params) {
        if (const auto it = params->find("timeout"); it != params->end() && it->is_number())
            timeout = std::clamp(it->get<int>(), 1, 60'000);
    }
    // The route is settled now, so a test waiting in the tester's queue keeps it even if the
    // profile changes before its turn.
    const Route route = profile_.resolve(name);
    if (route.kind == Route::Kind::refused)
        log(LogLevel::warning, QStringLiteral("delay test of %1 refused: %2")
                                   .arg(QString::fromStdString(name), QString::fromStdString(route.reason)));
    // Name and address are repeated in the answer because many tests run side by side and end in
    // any order.
    tester_->test(route, QString::fromStdString(url), timeout, [respond, name, url](int delay) {
        respond(Json{{"name", name}, {"url", url}, {"value", delay}}.dump(), false);
    });
}

// Each accepted request sends a geoUpdate event with "updating" true, later followed by one with
// false whether the file was fetched, skipped or failed, so an indicator in the program can be
// cleared.
void DevCore::updateGeoData(const Json &data, const Respond &respond)
{
    const auto kindName = argumentText(data);
    // Without a text argument the predicate is false for each kind, so the search ends in the
    // "unknown" answer below.
    const auto kind = std::find_if(kGeoKinds.begin(), kGeoKinds.end(),
                                   [&](const GeoKind &k) { return kindName && k.name == *kindName; });
    if (kind == kGeoKinds.end()) {
        respond("updateGeoData: unknown geodata kind", false);
        return;
    }
    if (!initialized_) {
        respond("not initialized", false);
        return;
    }
    const std::string type(kind->name);
    sendEvent("geoUpdate", Json{{"type", type}, {"updating", true}});
    // The first spelling has priority; the alias is tried only when that key is absent.
    auto url = geoxUrls_.find(std::string(kind->urlKey));
    if (url == geoxUrls_.end() && !kind->urlKeyAlias.empty())
        url = geoxUrls_.find(std::string(kind->urlKeyAlias));
    // No configured address gives an empty URL, which the scheme test below turns into a skip.
    const QUrl source(url == geoxUrls_.end() ? QString() : QString::fromStdString(url->second));
    if (!source.isValid() ||
        (source.scheme() != QLatin1String("http") && source.scheme() != QLatin1String("https"))) {
        // Nothing to fetch from: the file in the home directory stays as it is.
        sendEvent("geoUpdate", Json{{"type", type}, {"updating", false}, {"skipped", true}});
        respond("", false);
        return;
    }
    // Made at the first download and kept for later ones. It goes out directly, past any proxy set
    // for the application or the system.
    if (!downloads_) {
        downloads_ = new QNetworkAccessManager(this);
        downloads_->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(source);
    // Limits the time without any data, not the whole download, so a slow but steady transfer may
    // take longer than two minutes.
    request.setTransferTimeout(kGeodataTimeoutMs);
    QNetworkReply *reply = downloads_->get(request);
    // Counts what has actually arrived, so it works without an announced length. abort() makes the
    // reply finish with an error, and the file on disk is then not touched.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxGeodataSize)
            reply->abort();
    });
    const QString target = QDir(homeDir_).filePath(QString::fromLatin1(kind->file.data(), kind->file.size()));
    connect(reply, &QNetworkReply::finished, this, [this, reply, respond, type, target] {
        reply->deleteLater();
        std::string error;
        // HTTP error statuses such as 404 count as errors here as well, so an error page does not
        // replace the geodata.
        if (reply->error() != QNetworkReply::NoError) {
            error = reply->errorString().toStdString();
        } else {
            // QSaveFile writes beside the target and swaps it in at commit(), so a failure on the
            // way keeps the old file. An empty body is treated as a failure too.
            QSaveFile file(target);
            const QByteArray bytes = reply->readAll();
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                !file.commit())
                error = "cannot write " + QFileInfo(target).fileName().toStdString();
        }
        Json done{{"type", type}, {"updating", false}, {"skipped", false}};
        if (!error.empty())
            done["error"] = error;
        sendEvent("geoUpdate", std::move(done));
        log(error.empty() ? LogLevel::info : LogLevel::error,
            QString::fromStdString(type) +
                (error.empty() ? QStringLiteral(" updated")
                               : QStringLiteral(" update failed: ") + QString::fromStdString(error)));
        respond(error, false);
    });
}

// Answers with the listener report in every case, so the program reads success from "bound" and
// not from the error flag.
void DevCore::startListener(const Respond &respond)
{
    // The wish to listen is not noted here, so a later setupConfig does not open the port on
    // account of this call.
    if (!configLoaded_) {
        log(LogLevel::error, QStringLiteral("cannot start the listener: no configuration loaded"));
        listenFailure_ = "no configuration loaded";
        listenInUse_ = false;
        respond(listenerReport(), false);
        return;
    }
    // Noted before trying, so after a failure a later setupConfig tries again.
    listenerWanted_ = true;
    // A listener already on the configured port is kept with its open connections: the program also
    // asks again only to learn which ports this core holds.
    const bool serving = listener_->isListening() && listener_->port() == profile_.mixedPort;
    // Checks start only with a listener that was opened just now; one already serving has its own
    // round scheduled.
    if (!serving && restartListener())
        runHealthChecks();
    respond(listenerReport(), false);
}

// Opens the port of the current profile and keeps listenFailure_ and listenInUse_ in step with the
// outcome, as listenerReport() reads both later.
bool DevCore::restartListener()
{
    listenInUse_ = false;
    // Port 0 means no listener: any running one is stopped, and the call counts as failed.
    if (profile_.mixedPort <= 0) {
        listener_->stop();
        listenFailure_ = "mixed-port is not set";
        log(LogLevel::error, QStringLiteral("cannot start the listener: mixed-port is not set"));
        return false;
    }
    QString error;
    if (!listener_->start(static_cast<quint16>(profile_.mixedPort), &error, &listenInUse_)) {
        listenFailure_ = error.toStdString();
        log(LogLevel::error,
            QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(profile_.mixedPort).arg(error));
        // Repeated on the console because log() passes nothing on before startLog or above the
        // profile's level.
        console(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(profile_.mixedPort).arg(error));
        return false;
    }
    listenFailure_.clear();
    log(LogLevel::info,
        QStringLiteral("Mixed(http+socks) proxy listening at: 127.0.0.1:%1").arg(listener_->port()));
    return true;
}

// Every port this core opens (the mixed port only), keyed as in the configuration: the port configured,
// whether this process holds it, and else why not ("in-use" when another socket has the address). The
// program points the desktop's proxy at a port only when this says it is ours.
Json DevCore::listenerReport() const
{
    // The ports must match as well: a listener still on an earlier port does not count as holding
    // the configured one.
    const bool bound =
        profile_.mixedPort > 0 && listener_->isListening() && listener_->port() == profile_.mixedPort;
    Json mixed{{"port", profile_.mixedPort}, {"bound", bound}};
    if (!bound) {
        // The "error" key appears only when the port is not bound, and "in-use" only when it would
        // be true.
        mixed["error"] = listenFailure_.empty() ? std::string("not listening") : listenFailure_;
        if (listenInUse_)
            mixed["in-use"] = true;
    }
    return Json{{"mixed-port", std::move(mixed)}};
}

QString DevCore::defaultTestUrl() const
{
    return testUrl_.empty() ? QString::fromLatin1(kFallbackTestUrl) : QString::fromStdString(testUrl_);
}

// Measures the members of the groups that choose by delay, then arranges the next round. The timer
// is stopped first and armed again at the end, so an extra call from setupConfig restarts the
// wait; without a listener it stays off.
void DevCore::runHealthChecks()
{
    healthTimer_.stop();
    if (!listener_->isListening())
        return;
    const quint64 generation = profileGeneration_;
    for (const auto &group : profile_.groups()) {
        if (group.kind != GroupKind::urlTest && group.kind != GroupKind::fallback)
            continue;
        const QString url = group.testUrl.empty() ? defaultTestUrl() : QString::fromStdString(group.testUrl);
        // One list per group, shared by the callbacks of its members. They end in any order, so
        // each result carries its name, and the callback that brings the count to the expected
        // number applies them all: the third one in a group of three.
        auto results = std::make_shared<std::vector<std::pair<std::string, int>>>();
        const std::size_t expected = group.members.size();
        const std::string groupName = group.name;
        for (const auto &member : group.members) {
            tester_->test(
                profile_.resolve(member), url, kHealthTimeoutMs,
                [this, generation, groupName, member, url, results, expected](int delay) {
                    // Reads the current number, not the captured one, so results from before a
                    // reload neither send an event nor reach a group of the same name.
                    if (generation != profileGeneration_)
                        return; // a newer configuration replaced the group meanwhile
                    results->emplace_back(member, delay);
                    // Each delay is shown as soon as it is known, while the group's own choice
                    // waits for the full set.
                    sendEvent("delay", Json{{"name", member}, {"url", url.toStdString()}, {"value", delay}});
                    if (results->size() == expected)
                        profile_.applyHealthCheck(groupName, *results);
                });
        }
    }
    // The tests are still running at this point, so the interval counts from the start of a round
    // and not from its end.
    scheduleHealthChecks();
}

void DevCore::scheduleHealthChecks()
{
    // Zero stands for "no such group yet", and if it stays zero no timer is started.
    int interval = 0;
    for (const auto &group : profile_.groups()) {
        if (group.kind != GroupKind::urlTest && group.kind != GroupKind::fallback)
            continue;
        // One timer serves all groups at the shortest interval: 300 and 60 seconds give a round
        // every 60 for both. The floor turns 3 seconds into 10.
        const int seconds = group.intervalSeconds > 0 ? group.intervalSeconds : kDefaultHealthIntervalSeconds;
        interval = interval == 0 ? seconds : std::min(interval, seconds);
    }
    if (interval > 0)
        healthTimer_.start(std::max(interval, kMinHealthIntervalSeconds) * 1000);
}

Json DevCore::externalProviderJson(const ProviderInfo &provider) const
{
    Json out{{"name", provider.name}, {"type", provider.type}};
    if (!provider.path.empty())
        out["path"] = provider.path;
    out["count"] = provider.proxyNames.size();
    out["vehicle-type"] = provider.vehicleType;
    // Written in UTC with milliseconds, so a stored time of 0 reads 1970-01-01T00:00:00.000Z.
    out["update-at"] = QDateTime::fromMSecsSinceEpoch(provider.updatedAtMs, Qt::UTC)
                           .toString(Qt::ISODateWithMs)
                           .toStdString();
    return out;
}

void DevCore::deleteFile(const Json &data, const Respond &respond)
{
    const auto path = argumentText(data);
    if (!initialized_) {
        respond("not initialized", false);
        return;
    }
    if (!path || path->empty()) {
        respond("deleteFile: no path given", false);
        return;
    }
    // Only what lies inside the home directory may be removed, whatever path arrives.
    const QString home = QFileInfo(homeDir_).canonicalFilePath();
    const QFileInfo target(QString::fromStdString(*path));
    // exists() follows links and is false for one whose target is gone, so links are asked for
    // separately and can still be removed. A path with nothing there counts as done.
    if (!target.exists() && !target.isSymLink()) {
        respond("", false);
        return;
    }
    // Only the parent is resolved: links on the way are followed before the comparison, but a link
    // in last place is removed itself and not what it points to. The comparison adds a slash, so
    // with the home /data/app a parent /data/app2 does not match.
    const QString parent = QFileInfo(target.absolutePath()).canonicalFilePath();
    const QString resolved = QDir(parent).filePath(target.fileName());
    if (home.isEmpty() || parent.isEmpty() || !(parent == home || parent.startsWith(home + '/')) ||
        target.fileName() == QLatin1String("..") || target.fileName() == QLatin1String(".")) {
        respond("deleteFile: the path is outside the home directory", false);
        return;
    }
    bool removed = false;
    // A link to a directory takes the second branch, which deletes the link and leaves the
    // directory's contents alone.
    if (target.isDir() && !target.isSymLink())
        removed = QDir(resolved).removeRecursively();
    else
        removed = QFile::remove(resolved);
    respond(removed ? std::string() : "deleteFile: cannot remove " + target.fileName().toStdString(), false);
}

} // namespace devcore
