#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on the loopback interface for tests: a route table answered on a thread of
// its own, every request recorded. It binds 127.0.0.1 on a port the kernel picks, so servers of tests
// that run at the same time never collide. Each connection carries one exchange and is then closed.
//
//     testhttp::LoopbackServer server;
//     server.get("/sub", [](const testhttp::Request &) {
//         return testhttp::Reply::text(200, "proxies: []").withHeader("subscription-userinfo", "upload=1");
//     });
//     QUrl url = server.url("/sub");                  // http://127.0.0.1:<port>/sub
//     ... later: server.requests().front().header("user-agent")
//
// A path without a route answers 404. Besides plain replies, a Reply can hold the connection without
// answering (`stall`), close it without a byte (`dropConnection`) or send a large generated body.
namespace testhttp {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request
{
    std::string method;
    // The request target as sent: a path, or an absolute URL when the client talks to a proxy.
    std::string target;
    std::string path;
    std::string query;
    Headers headers;
    std::string body;

    // The first value of the header (name compared without regard to case), or "" when absent.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

// Waits a moment between two pieces of an endless body. A writer on loopback that never pauses can stay
// ahead of the reader on a busy machine: the client's network thread then finds its socket readable each
// time it looks, never returns to its event loop, and never hears that the exchange was given up.
void paceEndlessBody();

struct Reply
{
    int status = 200;
    // Sent in this order; a name may repeat.
    Headers headers;
    std::string body;
    // When > 0: the body is this many bytes of 'x', sent in chunks of 64 KiB (body is ignored).
    // `endless`: until the client goes away or the server stops.
    std::size_t generatedBodySize = 0;
    static constexpr std::size_t endless = SIZE_MAX;
    // Leave out Content-Length (the body then ends when the connection closes).
    bool omitContentLength = false;
    // Announce this Content-Length instead of the size of the body.
    std::optional<std::uint64_t> declaredLength{};
    // Read the request and never answer, until the server stops.
    bool stall = false;
    // Read the request and close the connection without answering.
    bool dropConnection = false;

    static Reply text(int status, std::string body);
    static Reply redirect(int status, const std::string &location);
    Reply &&withHeader(std::string name, std::string value) &&;
};

using Handler = std::function<Reply(const Request &)>;

class LoopbackServer
{
  public:
    // Binds and starts serving at once; throws std::runtime_error when no socket can be bound.
    LoopbackServer();
    // Stops: stalled exchanges are released and every thread is joined.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path (which should start with "/").
    QUrl url(const QString &path) const;
    // The same URL with "localhost" as its host.
    QUrl localhostUrl(const QString &path) const;

    // Routes by method and exact path (the query is not part of the match); a later route for the same
    // pair replaces the earlier one.
    void route(const std::string &method, const std::string &path, Handler handler);
    void get(const std::string &path, Handler handler) { route("GET", path, std::move(handler)); }
    // Answers every request that has no route of its own (proxy fixtures answer absolute targets here).
    void fallback(Handler handler);

    // Every request read so far, in arrival order.
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Blocks (without running any event loop) until `count` requests have arrived or `timeoutMs` passed.
    bool waitForRequests(std::size_t count, int timeoutMs = 5000) const;
    // Connections accepted and not yet closed: one that the client dropped is closed as soon as the
    // server notices, on its next read or write.
    std::size_t openConnectionCount() const;

    void stop();

  private:
    void acceptLoop();
    void serve(int socket);
    Reply answer(const Request &request);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    Handler m_fallback;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_workers;
    std::vector<int> m_openSockets;
};

} // namespace testhttp
