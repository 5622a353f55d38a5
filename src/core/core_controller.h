#pragma once

#include "common/owned_path.h"
#include "core/core_params.h"
#include "core/core_service.h"
#include "enums/enums.h"
#include "models/core.h"
#include "models/group.h"
#include "models/group_compute.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

// The one door through which the program commands the core. Each operation turns typed arguments into a
// command, waits for its reply where the caller needs it and turns the reply, or its absence, into a
// typed result with a fixed default. The lifecycle operations forward to the current CoreService.
//
// Commands never fail because the core did not answer, with these exceptions: validateConfig,
// updateConfig and setupConfig answer core_texts::coreNoResponse() as their reason (coreReplyUnreadable()
// when a reply came that could not be read), and getConfig throws CoreError with it, because their
// callers must not take silence for success.
//
//     co_await coreController().preload();
//     const bool ready = co_await coreController().init(0);
//     const QString reason = co_await coreController().setupConfig(params);
class CoreController
{
  public:
    // Geodata files copied into the home directory before the core is initialised, in this order.
    static const QStringList &geodataFiles();
    // Where init() reads them from; ":/assets/data" unless a test points elsewhere.
    static QString geodataAssetDirectory();
    static void setGeodataAssetDirectory(const QString &directory);

    // Lifecycle.
    // Starts the core and waits for its connection: "" when connected, else the text to show.
    QCoro::Task<QString> preload();
    QCoro::Task<bool> shutdown(bool wait);
    QCoro::Task<bool> destroy();
    void forceKillLocalCoreProcess();
    // A core is attached.
    bool isCompleted() const;

    // Copies missing geodata files into the home directory, then sends initClash with the home
    // directory, the version and the session secret. Throws when the geodata cannot be put in place
    // ("Failed to initialize geo data: ..." is logged) or no core was started.
    QCoro::Task<bool> init(qint64 version);
    QCoro::Task<bool> isInit();
    // "" when the file is a valid configuration, else the reason.
    QCoro::Task<QString> validateConfig(QString path);
    // "" when applied, else the reason.
    QCoro::Task<QString> updateConfig(UpdateParams params);
    // The profile's parsed configuration with its rules under "rules". Throws CoreError without an
    // answer, and when the answer is not a map.
    QCoro::Task<Json> getConfig(qint64 profileId);
    // The core's groups, built and sorted on a worker thread.
    QCoro::Task<QList<Group>> getProxiesGroups(QString defaultTestUrl, DelayMap delayMap,
                                               SelectedMap selectedMap, ProxiesSortType sortType);
    QCoro::Task<QString> changeProxy(ChangeProxyParams params);
    // 0 and 0 without an answer; throws when the answer is not the JSON of a traffic sample.
    QCoro::Task<Traffic> getTraffic(bool onlyProxy);
    QCoro::Task<Traffic> getTotalTraffic(bool onlyProxy);
    // -1 for the proxy and URL when no answer came within 6 s; throws NoCoreError when no core was there
    // to answer.
    QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName);
    // What testDelay hands over: the result, or the error its reply failed to read with.
    using DelayMeasured = std::function<void(Delay, std::exception_ptr)>;
    // getDelay for tests started by the thousand: no coroutine waits for each, and none waits for a core.
    // `measured` runs once: with the result, with -1 when no answer came within 6 s, or with NoCoreError
    // (inside this call when no core is attached, see awaitCore) when no core was there to answer.
    void testDelay(const QString &testUrl, const QString &proxyName, DelayMeasured measured);
    // Whether a core is attached, waiting for one as a command would before `method` (at most 10 s).
    QCoro::Task<bool> awaitCore(ActionMethod method);
    QCoro::Task<QList<ExternalProvider>> getExternalProviders();
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(QString name);
    QCoro::Task<QString> updateGeoData(GeoResource resource);
    // Starts the core's listeners; the ports it then holds, which holdsMixedPort() answers from until the
    // next report, stop or lost core.
    QCoro::Task<CoreAnswer<ListenerReport>> startListener();
    QCoro::Task<bool> stopListener();
    // The attached core reported `port` bound as its mixed port, or answered true with `port` as the
    // mixed port of its configuration: the only port the desktop's proxy may point at.
    bool holdsMixedPort(qint64 port) const;
    // Why the proxy cannot run on `mixedPort` after this answer to startListener (the text to show, the
    // detail logged); nothing when the core holds it.
    static std::optional<QString> listenerFailure(const CoreAnswer<ListenerReport> &answer, qint64 mixedPort);
    QCoro::Task<> crash();
    // Issues setupConfig, calls `preloadInvoke` right after issuing it, then waits for the reply.
    QCoro::Task<QString> setupConfig(SetupParams params, std::function<void()> preloadInvoke = {});
    QCoro::Task<QString> setupConfigRaw(SetupParams params);

    // Issued without waiting for anything.
    void resetTraffic();
    void closeConnections();
    void resetConnections();
    void startLog();
    void stopLog();

    // Deletes a file or directory inside the application-support directory, as this user, without
    // following symbolic links; the core is never asked to delete anything. "" on success (also when
    // nothing was there), else the reason.
    QCoro::Task<QString> deleteFile(QString path);

    // A file for the core to read: in canonical form when it is there, inside the application-support
    // directory or the program's private temporary directory (reached through no link out of them);
    // otherwise what is wrong and where. Only such paths are handed to the core.
    static OwnedPath ownedPath(const QString &path);
};

// The process-wide controller.
CoreController &coreController();

// The core service the controller drives: the one built on first use (its server starts then), or the
// one a CoreServiceOverride put in place.
CoreService &coreService();

// Makes coreService() return `service` while this object lives; overrides nest. Tests point the
// controller at a fake peer or a chosen core binary this way.
class CoreServiceOverride
{
  public:
    explicit CoreServiceOverride(CoreService &service);
    ~CoreServiceOverride();
    CoreServiceOverride(const CoreServiceOverride &) = delete;
    CoreServiceOverride &operator=(const CoreServiceOverride &) = delete;

  private:
    CoreService *previous_;
};
