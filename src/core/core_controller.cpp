/*
 * Turns the program's requests into calls on the current CoreService and the answers into typed
 * values. A typical query awaits the service's task, decodes the JSON text, on a worker when it is
 * long, and reads the result type from it. The service is looked up through coreService() when a
 * command starts, so CoreServiceOverride redirects later commands. The listener report lives in
 * the service: startListener() stores it, and a stop or a port change clears it before the request
 * goes out.
 */
#include "core/core_controller.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/json_parse.h"
#include "common/string_ext.h"
#include "core/core_ipc_auth.h"
#include "core/core_texts.h"
#include "models/groups_task.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <string>
#include <variant>

namespace {

CoreService *&serviceOverride()
{
    static CoreService *service = nullptr;
    return service;
}

QString &assetDirectory()
{
    static QString directory = QStringLiteral(":/assets/data");
    return directory;
}

void controllerLog(const QString &text, LogLevel level = LogLevel::info)
{
    commonPrint().log(text, level);
}

// Starts a command whose result nobody needs; it runs on by itself.
void detach(QCoro::Task<> task)
{
    // A QCoro task starts at once and its coroutine outlives the dropped handle. An exception from
    // it reaches nobody, so what must be reported has to be handled inside the task, as handOver()
    // does.
    Q_UNUSED(task);
}

// Copies every geodata file that is missing from `home`. The reason on failure; runs on a worker.
std::optional<QString> copyMissingGeodata(const QString &home, const QString &assets,
                                          const QStringList &files)
{
    try {
        FileExt::makeDirectories(home);
        for (const QString &name : files) {
            const QString target = QDir(home).filePath(name);
            // A file already in place is kept whatever it holds. A later run therefore goes on
            // where a failed one stopped: with two of the four files copied, only the other two
            // are tried.
            if (QFileInfo::exists(target))
                continue;
            QFile asset(QDir(assets).filePath(name));
            if (!asset.open(QIODevice::ReadOnly))
                return QStringLiteral("cannot read the asset %1: %2").arg(name, asset.errorString());
            FileExt::safeWriteAsBytesBlocking(target, asset.readAll());
        }
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

using DecodedText = std::variant<Json, std::string>;

DecodedText decodeText(const QString &text)
{
    // A failure comes back as the string alternative, so work done on a worker and in place is
    // treated alike. A JSON text value is still the Json alternative and is not mistaken for an
    // error.
    try {
        return jsontext::parseOrThrow(text);
    } catch (const std::exception &error) {
        return std::string(error.what());
    }
}

// Decodes a JSON reply text, on a worker from StringExtension::kBackgroundJsonLength characters on.
// Throws std::runtime_error with the decoding error.
QCoro::Task<Json> decodeReply(QString text)
{
    DecodedText decoded;
    if (text.size() >= StringExtension::kBackgroundJsonLength) {
        // The lambda owns the text, and the event loop stays free while a long reply is parsed, so
        // other code can run before this continues.
        auto future = QtConcurrent::run([text = std::move(text)] { return decodeText(text); });
        decoded = co_await future;
    } else {
        decoded = decodeText(text);
    }
    if (const auto *failure = std::get_if<std::string>(&decoded))
        throw std::runtime_error(*failure);
    co_return std::get<Json>(std::move(decoded));
}

// The Delay of a reply text that is short enough to read on the event loop; -1 for the proxy and URL
// when there was no answer. Throws when the text is not a Delay.
Delay delayFromText(const QString &text, const QString &testUrl, const QString &proxyName)
{
    // An empty text is not valid JSON, so it is answered before parsing: for the proxy "A" it
    // gives the delay -1 under that name, an ordinary result and no exception.
    if (text.isEmpty())
        return Delay{proxyName, testUrl, -1};
    DecodedText decoded = decodeText(text);
    if (const auto *failure = std::get_if<std::string>(&decoded))
        throw std::runtime_error(*failure);
    return fromJson<Delay>(std::get<Json>(decoded));
}

// The same for a text of any length: a long one is decoded on a worker.
QCoro::Task<Delay> delayOf(QString text, QString testUrl, QString proxyName)
{
    // The strings are parameters by value because the coroutine can be suspended after the
    // caller's own are gone.
    if (text.size() < StringExtension::kBackgroundJsonLength)
        co_return delayFromText(text, testUrl, proxyName);
    auto decoding = decodeReply(std::move(text));
    const Json json = co_await decoding;
    co_return fromJson<Delay>(json);
}

// Reports a measurement through one callback: a delay with a null exception pointer, or a default
// Delay with the exception. The callback runs outside the try block, so an exception of its own is
// not taken for a failed measurement and causes no second call.
QCoro::Task<> handOver(QCoro::Task<Delay> measuring, CoreController::DelayMeasured measured)
{
    Delay delay;
    std::exception_ptr failure;
    try {
        delay = co_await measuring;
    } catch (...) {
        failure = std::current_exception();
    }
    measured(std::move(delay), failure);
}

Traffic trafficOf(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    return fromJson<Traffic>(json);
}

// Deletes an entry only when its parent directory is `home` or lies below it, and returns the
// reason on failure. The parent is resolved rather than the entry, so a link in `home` is removed
// as a link even when it points elsewhere.
std::optional<QString> deleteInside(const QString &path, const QString &home)
{
    const QFileInfo entry(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well. An
    // entry that is not there counts as deleted.
    if (!entry.exists() && !entry.isSymLink())
        return std::nullopt;
    const QString root = QFileInfo(home).canonicalFilePath();
    const QString parent = QFileInfo(entry.absolutePath()).canonicalFilePath();
    const QString name = entry.fileName();
    // canonicalFilePath() is empty for a path that does not exist, and a path ending in a slash
    // has an empty name; both are refused. The added slash keeps siblings out: with the root
    // "/h/app", the parent "/h/app/profiles" passes and "/h/app2" does not.
    if (root.isEmpty() || parent.isEmpty() || name.isEmpty() || name == QLatin1String(".") ||
        name == QLatin1String("..") || !(parent == root || parent.startsWith(root + QLatin1Char('/'))))
        return core_texts::pathRefused();
    const QString resolved = QDir(parent).filePath(name);
    const QFileInfo target(resolved);
    bool removed = false;
    if (target.isDir() && !target.isSymLink())
        removed = QDir(resolved).removeRecursively(); // removes links inside, never their targets
    else
        removed = QFile::remove(resolved);
    if (!removed)
        return QStringLiteral("cannot delete %1").arg(name);
    return std::nullopt;
}

} // namespace

// ---- Globals ----

CoreService &coreService()
{
    // Asked before the static below, so a call made under an override does not construct the real
    // service.
    if (CoreService *service = serviceOverride())
        return *service;
    static CoreService instance;
    return instance;
}

CoreController &coreController()
{
    static CoreController controller;
    return controller;
}

// Keeps the former pointer, so overrides nest: with A in place, an override by B restores A when
// it ends. They must end in reverse order, and the service must outlive its override, since only
// its address is kept.
CoreServiceOverride::CoreServiceOverride(CoreService &service) : previous_(serviceOverride())
{
    serviceOverride() = &service;
}

CoreServiceOverride::~CoreServiceOverride()
{
    serviceOverride() = previous_;
}

// ---- Paths and assets ----

const QStringList &CoreController::geodataFiles()
{
    static const QStringList files{QStringLiteral("GEOIP.metadb"), QStringLiteral("GEOIP.dat"),
                                   QStringLiteral("GEOSITE.dat"), QStringLiteral("ASN.mmdb")};
    return files;
}

QString CoreController::geodataAssetDirectory()
{
    return assetDirectory();
}

void CoreController::setGeodataAssetDirectory(const QString &directory)
{
    assetDirectory() = directory;
}

OwnedPath CoreController::ownedPath(const QString &path)
{
    // Each directory has its own try block, so one that cannot be determined does not rule out the
    // other. With neither, ownedFile() gets an empty list.
    QStringList roots;
    try {
        roots << appPath().homeDirPath();
    } catch (const std::exception &) {
    }
    try {
        roots << appPath().privateTempDirPath();
    } catch (const std::exception &) {
    }
    return ownedFile(path, roots, PathUse::read);
}

// ---- Lifecycle ----

QCoro::Task<QString> CoreController::preload()
{
    auto loading = coreService().preload();
    co_return co_await loading;
}

QCoro::Task<bool> CoreController::shutdown(bool wait)
{
    auto stopping = coreService().shutdown(wait);
    co_return co_await stopping;
}

QCoro::Task<bool> CoreController::destroy()
{
    auto destroying = coreService().destroy();
    co_return co_await destroying;
}

void CoreController::forceKillLocalCoreProcess()
{
    coreService().forceKillLocalCoreProcess();
}

bool CoreController::isCompleted() const
{
    return coreService().isCompleted();
}

// ---- Commands ----

QCoro::Task<bool> CoreController::init(qint64 version)
{
    // The geodata files have to be in place before the core gets its init request. A failed copy
    // is logged and thrown, and no request is sent.
    const QString home = appPath().homeDirPath();
    auto copying = QtConcurrent::run(copyMissingGeodata, home, assetDirectory(), geodataFiles());
    const std::optional<QString> failure = co_await copying;
    if (failure) {
        controllerLog(QStringLiteral("Failed to initialize geo data: ") + *failure, LogLevel::error);
        throw std::runtime_error(failure->toStdString());
    }
    InitParams params{home, version, CoreIpcAuth::sessionAuth()};
    auto reply = coreService().init(std::move(params));
    co_return co_await reply;
}

QCoro::Task<bool> CoreController::isInit()
{
    auto reply = coreService().isInit();
    co_return co_await reply;
}

QCoro::Task<QString> CoreController::validateConfig(QString path)
{
    // The core gets the path in the form ownedPath() returned. A refused one is answered with the
    // problem as text, the same kind of result as a reason from the core.
    const OwnedPath owned = ownedPath(path);
    if (!owned.path) {
        // The problem names the place; the log does not (it holds no paths).
        controllerLog(
            QStringLiteral("validateConfig not sent: the file is not one the program may hand over"),
            LogLevel::error);
        co_return owned.problem;
    }
    auto reply = coreService().validateConfig(*owned.path);
    const CoreAnswer<QString> reason = co_await reply;
    // An empty text from the core stays empty; only an answer without a value is replaced by
    // noValueText().
    co_return reason.value.value_or(noValueText(reason));
}

QCoro::Task<QString> CoreController::updateConfig(UpdateParams params)
{
    // The core moves its listener to another port: which port it holds is unknown until it reports
    // again.
    CoreService &service = coreService();
    // The comparison has to come before `params` is moved away. If the report says 7890 and the
    // new port is 7891, the report is dropped; with 7890 in both it stays.
    if (const auto mixed = service.listeners().mixedPort(); mixed && mixed->port != params.mixedPort)
        service.setListeners({});
    auto reply = service.updateConfig(std::move(params));
    const CoreAnswer<QString> reason = co_await reply;
    co_return reason.value.value_or(noValueText(reason));
}

QCoro::Task<Json> CoreController::getConfig(qint64 profileId)
{
    // Even a path derived from the id goes through ownedPath(). Failures are thrown as CoreError
    // here, since a returned Json would pass for a configuration.
    const OwnedPath owned = ownedPath(appPath().getProfilePath(QString::number(profileId)));
    if (!owned.path)
        throw CoreError(owned.problem);
    auto reply = coreService().getConfig(*owned.path);
    CoreAnswer<Result<Json>> result = co_await reply;
    // Two gaps end here: no answer at all, and an answer whose Result carries no data.
    if (!result.value || !result.value->data)
        throw CoreError(noValueText(result));
    Json config = std::move(*result.value->data);
    if (!config.is_object()) {
        controllerLog(QStringLiteral("Failed to parse transport data: the reply to getConfig is not a map"), LogLevel::error);
        throw CoreError(core_texts::coreReplyUnreadable());
    }
    // The core names the rules "rule"; they go last, under "rules". Room is made first: adding a key to
    // a full object would copy the whole profile.
    json_value::reserveKeys(config, 1);
    // Stays null when the core sent no "rule", so the "rules" key is there either way. For
    // example, {"mode": "rule", "rule": [r]} becomes {"mode": "rule", "rules": [r]}. The value is
    // moved out before the erase, which would destroy it.
    Json rules;
    if (const auto rule = config.find("rule"); rule != config.end()) {
        rules = std::move(*rule);
        config.erase(rule);
    }
    config["rules"] = std::move(rules);
    co_return config;
}

QCoro::Task<QList<Group>> CoreController::getProxiesGroups(QString defaultTestUrl, DelayMap delayMap,
                                                           SelectedMap selectedMap, ProxiesSortType sortType)
{
    auto fetching = coreService().getProxies();
    ProxiesData data = co_await fetching;
    ComputeGroupsState state;
    state.proxiesData = ProxiesReport{std::move(data.proxies), std::move(data.all)};
    state.sortType = sortType;
    state.delayMap = std::move(delayMap);
    state.selectedMap = std::move(selectedMap);
    state.defaultTestUrl = std::move(defaultTestUrl);
    auto building = toGroupsTask(std::move(state));
    co_return co_await building;
}

QCoro::Task<QString> CoreController::changeProxy(ChangeProxyParams params)
{
    auto reply = coreService().changeProxy(std::move(params));
    co_return co_await reply;
}

QCoro::Task<Traffic> CoreController::getTraffic(bool onlyProxy)
{
    auto reply = coreService().getTraffic(onlyProxy);
    QString text = co_await reply;
    // An empty text gives the default Traffic rather than a decoding error, while a text that
    // cannot be read throws.
    if (text.isEmpty())
        co_return Traffic{};
    auto decoding = decodeReply(std::move(text));
    const Json json = co_await decoding;
    co_return trafficOf(json);
}

QCoro::Task<Traffic> CoreController::getTotalTraffic(bool onlyProxy)
{
    auto reply = coreService().getTotalTraffic(onlyProxy);
    QString text = co_await reply;
    if (text.isEmpty())
        co_return Traffic{};
    auto decoding = decodeReply(std::move(text));
    const Json json = co_await decoding;
    co_return trafficOf(json);
}

QCoro::Task<Delay> CoreController::getDelay(QString testUrl, QString proxyName)
{
    // Both names are passed without a move because the Delay built below needs them again.
    auto reply = coreService().asyncTestDelay(testUrl, proxyName);
    QString text = co_await reply;
    // No answer with no core to give one: the proxy was not tested, which is no time-out of its own.
    if (text.isEmpty() && !coreService().isCompleted())
        throw NoCoreError();
    auto reading = delayOf(std::move(text), std::move(testUrl), std::move(proxyName));
    co_return co_await reading;
}

// The callback form of getDelay(): failures arrive as an exception pointer instead of being
// thrown, and the Delay counts only when that pointer is null. Each of the three paths calls
// `measured` once.
void CoreController::testDelay(const QString &testUrl, const QString &proxyName, DelayMeasured measured)
{
    // The names are captured by copy, since the references may be gone when the reply arrives. The
    // long path moves `measured` out of the closure, which needs `mutable` and makes the closure
    // good for one reply.
    coreService().asyncTestDelay(
        testUrl, proxyName, [testUrl, proxyName, measured = std::move(measured)](QString text) mutable {
            if (text.isEmpty() && !coreService().isCompleted()) {
                measured(Delay{}, std::make_exception_ptr(NoCoreError()));
                return;
            }
            if (text.size() >= StringExtension::kBackgroundJsonLength) {
                detach(handOver(delayOf(std::move(text), testUrl, proxyName), std::move(measured)));
                return;
            }
            // Short: read at once, so a result costs no coroutine.
            Delay delay;
            std::exception_ptr failure;
            try {
                delay = delayFromText(text, testUrl, proxyName);
            } catch (...) {
                failure = std::current_exception();
            }
            measured(std::move(delay), failure);
        });
}

QCoro::Task<bool> CoreController::awaitCore(ActionMethod method)
{
    return coreService().awaitCore(method);
}

QCoro::Task<QList<ExternalProvider>> CoreController::getExternalProviders()
{
    auto reply = coreService().getExternalProviders();
    QString text = co_await reply;
    if (text.isEmpty())
        co_return QList<ExternalProvider>{};
    auto decoding = decodeReply(std::move(text));
    const Json json = co_await decoding;
    co_return readValue<QList<ExternalProvider>>(json);
}

QCoro::Task<std::optional<ExternalProvider>> CoreController::getExternalProvider(QString name)
{
    auto reply = coreService().getExternalProvider(std::move(name));
    QString text = co_await reply;
    // An empty text gives no provider, while a text that does not read as one throws, so callers
    // can tell the two apart.
    if (text.isEmpty())
        co_return std::nullopt;
    auto decoding = decodeReply(std::move(text));
    const Json json = co_await decoding;
    co_return fromJson<ExternalProvider>(json);
}

QCoro::Task<QString> CoreController::updateGeoData(GeoResource resource)
{
    auto reply = coreService().updateGeoData(resource);
    co_return co_await reply;
}

QCoro::Task<CoreAnswer<ListenerReport>> CoreController::startListener()
{
    CoreService &service = coreService();
    // The service may be destroyed while the answer is awaited, so the reference is not used after
    // that. The report goes to the service that was asked, even if coreService() returns another
    // by then.
    const QPointer<CoreService> alive(&service);
    auto reply = service.startListener();
    CoreAnswer<ListenerReport> answer = co_await reply;
    // An answer without a value stores an empty report, so nothing from an earlier start is left
    // in it.
    if (alive)
        alive->setListeners(answer.value.value_or(ListenerReport{}));
    co_return answer;
}

QCoro::Task<bool> CoreController::stopListener()
{
    CoreService &service = coreService();
    // The ports go as soon as the core reads this; none counts as ours from now on.
    service.setListeners({});
    auto reply = service.stopListener();
    co_return co_await reply;
}

bool CoreController::holdsMixedPort(qint64 port) const
{
    return coreService().listeners().holdsMixedPort(port);
}

// Returns nothing when the report confirms the wanted port, and otherwise the text that tells why
// not; details such as the core's own error go to the log.
std::optional<QString> CoreController::listenerFailure(const CoreAnswer<ListenerReport> &answer, qint64 mixedPort)
{
    if (!answer.value)
        return noValueText(answer);
    if (answer.value->holdsMixedPort(mixedPort))
        return std::nullopt;
    if (answer.value->listening) {
        controllerLog(QStringLiteral("The core did not start its listeners"), LogLevel::error);
        return core_texts::corePortNotOpened(mixedPort);
    }
    const std::optional<ListenerPort> mixed = answer.value->mixedPort();
    if (!mixed) {
        controllerLog(QStringLiteral("The core did not report its mixed port"), LogLevel::error);
        return core_texts::corePortNotOpened(mixedPort);
    }
    if (mixed->port != mixedPort) {
        controllerLog(QStringLiteral("The core reported port %1 as its mixed port instead of %2").arg(mixed->port).arg(mixedPort),
            LogLevel::error);
        return core_texts::corePortNotOpened(mixedPort);
    }
    // Here the report names the wanted port but does not count it as held, so its error is logged
    // and `inUse` picks between the two messages.
    controllerLog(QStringLiteral("The core could not open port %1: ").arg(mixedPort) + mixed->error, LogLevel::error);
    return mixed->inUse ? core_texts::corePortInUse(mixedPort) : core_texts::corePortNotOpened(mixedPort);
}

QCoro::Task<> CoreController::crash()
{
    auto reply = coreService().crash();
    co_await reply;
}

QCoro::Task<QString> CoreController::setupConfig(SetupParams params, std::function<void()> preloadInvoke)
{
    // Eager: the request is on its way (or waiting for the core) when the callback runs.
    auto reply = coreService().setupConfig(std::move(params));
    // Calling an empty std::function throws, hence the test. The callback runs before the first
    // await, thus still inside the caller's own call.
    if (preloadInvoke)
        preloadInvoke();
    const CoreAnswer<QString> reason = co_await reply;
    co_return reason.value.value_or(noValueText(reason));
}

QCoro::Task<QString> CoreController::setupConfigRaw(SetupParams params)
{
    auto reply = coreService().setupConfig(std::move(params));
    const CoreAnswer<QString> reason = co_await reply;
    co_return reason.value.value_or(noValueText(reason));
}

void CoreController::resetTraffic()
{
    // Returns while the command may still be on its way, so the caller cannot take the counters as
    // reset yet and learns of no failure. The four methods below work the same way.
    detach(coreService().resetTraffic());
}

void CoreController::closeConnections()
{
    detach(coreService().closeConnections());
}

void CoreController::resetConnections()
{
    detach(coreService().resetConnections());
}

void CoreController::startLog()
{
    detach(coreService().startLog());
}

void CoreController::stopLog()
{
    detach(coreService().stopLog());
}

// Returns an empty text on success, which includes a file that was not there, and otherwise the
// reason. A home directory that cannot be determined is reported as text too, before anything is
// deleted.
QCoro::Task<QString> CoreController::deleteFile(QString path)
{
    QString home;
    try {
        home = appPath().homeDirPath();
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    // Removing a directory tree can take long, so it runs on a worker, which gets strings of its
    // own.
    auto deleting = QtConcurrent::run(deleteInside, std::move(path), std::move(home));
    const std::optional<QString> failure = co_await deleting;
    co_return failure.value_or(QString());
}
