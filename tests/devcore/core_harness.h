#pragma once

#include "core/ipc_wire.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace devcore_test {

using Json = nlohmann::ordered_json;

// Runs the event loop until pred holds or the time runs out.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

// The program's side of the socket, kept small: listens, accepts the core, sends requests and collects
// replies and events. Starts the real tarvoCore from the build's bin folder.
class CoreHarness
{
  public:
    // scenario: the test hooks as JSON (written to a file named by MORVANE_CORE_SCENARIO), or null.
    explicit CoreHarness(const Json &scenario = nullptr);
    ~CoreHarness();

    QString socketPath() const;
    QString homeDir() const;
    QString path(const QString &name) const; // a file in the harness's private folder
    const std::string &secret() const { return secret_; }

    // Starts the core with [socket path, secret] and waits for its connection.
    bool launch(bool waitForConnection = true);
    bool isConnected() const;

    // Sends a request and returns its id.
    std::string send(const std::string &method, const Json &data = nullptr);
    std::string sendWithAuth(const std::string &method, const Json &data, const std::string &auth);
    std::optional<Json> waitReply(const std::string &id, int timeoutMs = 5000);
    // Sends and waits; the whole reply message ({"method", "data", "id", "code"}).
    Json request(const std::string &method, const Json &data = nullptr, int timeoutMs = 5000);
    // Sends and waits; the reply's data, failing the test when the reply is missing or an error.
    Json call(const std::string &method, const Json &data = nullptr, int timeoutMs = 5000);

    // initClash with the harness's home directory and secret.
    void init();
    // Writes config.yaml into the home directory, encrypted as the program does.
    void writeConfig(const std::string &yaml);

    const std::vector<Json> &events() const { return events_; }
    std::vector<Json> eventsOf(const std::string &type) const;
    bool waitEvent(const std::string &type, const std::function<bool(const Json &)> &pred,
                   int timeoutMs = 5000);
    int replyCount(const std::string &id) const;
    // Ids of the replies in the order they arrived.
    const std::vector<std::string> &replyOrder() const { return replyOrder_; }
    // Messages that were not readable JSON objects, as received.
    const std::vector<std::string> &unreadable() const { return unreadable_; }
    bool sawOversizedFrame() const { return oversized_; }
    bool connectionClosed() const { return closed_; }

    QProcess &process() { return process_; }
    QString consoleOutput();
    bool waitExit(int timeoutMs = 5000);
    void terminate();
    // Ends the program's side of the connection, as the program does on its way out.
    void closeConnection();

  private:
    void onReadyRead();

    QTemporaryDir dir_;
    std::string secret_;
    QLocalServer server_;
    QPointer<QLocalSocket> socket_;
    ipc_wire::FrameReader reader_;
    QProcess process_;
    QString console_;
    int counter_ = 0;
    std::map<std::string, Json> replies_;
    std::map<std::string, int> replyCounts_;
    std::vector<std::string> replyOrder_;
    std::vector<Json> events_;
    std::vector<std::string> unreadable_;
    bool oversized_ = false;
    bool closed_ = false;
    bool hasScenario_ = false;
};

// A tiny origin server on the loopback: answers every request with 200 and a fixed body, and keeps the
// request heads it saw.
class OriginServer
{
  public:
    explicit OriginServer(QByteArray body = "hello from origin");
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString &path = QStringLiteral("/")) const;
    std::vector<std::string> heads;

  private:
    QTcpServer server_;
    QByteArray body_;
};

// Raw client requests through a proxy port; each gives the whole response, or an empty text.
std::string httpGetViaProxy(quint16 proxyPort, const std::string &absoluteUrl,
                            const std::string &extraHeaders = {});
std::string httpGetViaConnect(quint16 proxyPort, const std::string &host, quint16 port,
                              const std::string &path);
std::string httpGetViaSocks5(quint16 proxyPort, const std::string &host, quint16 port,
                             const std::string &path);

} // namespace devcore_test
