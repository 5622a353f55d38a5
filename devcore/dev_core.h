#pragma once

#include "delay_tester.h"
#include "ipc_link.h"
#include "mixed_listener.h"
#include "profile.h"
#include "scenario.h"
#include "traffic_meter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QNetworkAccessManager;

namespace devcore {

// The development proxy core: answers the program's commands over the IPC link, keeps the loaded
// configuration with its selections, runs the mixed port and pushes log, request, delay and geodata
// events. Everything runs on one event loop.
class DevCore : public QObject
{
    Q_OBJECT

  public:
    // Turns the stored text of config.yaml into YAML; throws on a wrong key or altered text.
    using Decrypt = std::function<std::string(std::string_view)>;

    struct Options
    {
        QString socketPath;
        std::string secret;
        Decrypt decrypt;
        std::optional<Scenario> scenario; // test hooks; none in normal runs
        QStringList arguments;            // recorded when the scenario asks for it
    };

    explicit DevCore(Options options, QObject *parent = nullptr);
    ~DevCore() override;

    // Connects to the program's socket (once).
    void start();
    // Closes the listener and the link, then emits finished(exitCode). Later calls do nothing.
    void stop(int exitCode);
    bool ignoresTermination() const;

  Q_SIGNALS:
    void finished(int exitCode);

  private:
    // Answers one request: the data and whether it is an error (code -1). Called exactly once.
    using Respond = std::function<void(Json data, bool error)>;
    enum class ReplyShape { normal, wrongType, badCode, unknownMethod, overflowNumber, longOverflowNumber };

    void onConnected();
    void onLinkClosed(const QString &reason, bool orderly);
    void onMessage(const std::string &text);
    void runHooked(const std::string &method, const std::string &id, const Json &data,
                   const MethodHook &hook);
    Respond responder(const std::string &method, const std::string &id, ReplyShape shape);
    void dispatch(const std::string &method, const Json &data, Respond respond);
    void sendReply(const std::string &method, const std::string &id, const Json &data, bool error,
                   ReplyShape shape = ReplyShape::normal);
    void sendEvent(std::string_view type, Json data);
    void log(LogLevel level, const QString &text);
    void console(const QString &text);

    // Commands.
    void initClash(const Json &data, const Respond &respond);
    void validateConfig(const Json &data, const Respond &respond);
    void getConfig(const Json &data, const Respond &respond);
    void setupConfig(const Json &data, const Respond &respond);
    void updateConfig(const Json &data, const Respond &respond);
    void changeProxy(const Json &data, const Respond &respond);
    void asyncTestDelay(const Json &data, const Respond &respond);
    void updateGeoData(const Json &data, const Respond &respond);
    void startListener(const Respond &respond);
    void deleteFile(const Json &data, const Respond &respond);
    Json externalProviderJson(const ProviderInfo &provider) const;

    bool restartListener();
    Json listenerReport() const;
    void runHealthChecks();
    void scheduleHealthChecks();
    QString defaultTestUrl() const;

    Options options_;
    std::unique_ptr<Recorder> recorder_;
    IpcLink *link_;
    TrafficMeter meter_;
    MixedListener *listener_;
    DelayTester *tester_;
    QNetworkAccessManager *downloads_ = nullptr;
    QTimer trafficTicker_;
    QTimer healthTimer_;

    bool stopping_ = false;
    bool initialized_ = false;
    QString homeDir_;
    qint64 version_ = 0;
    bool logging_ = false;
    bool configLoaded_ = false;
    bool listenerWanted_ = false;
    // Why the last attempt to open the mixed port failed; empty after a success or a stop.
    std::string listenFailure_;
    bool listenInUse_ = false;
    Profile profile_;
    quint64 profileGeneration_ = 0;
    std::string testUrl_;
    std::map<std::string, std::string> geoxUrls_;
    std::set<std::string> reportedRefusals_;
};

} // namespace devcore
