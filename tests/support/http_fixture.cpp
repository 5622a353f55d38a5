#include "http_fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testhttp {

namespace {

std::string lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

// Waits until the socket can be read or the server stops; false when it stops or the wait fails.
bool waitReadable(int socket, const std::atomic<bool> &stopping)
{
    while (!stopping.load()) {
        // Waits in slices of 50 ms, so a stop is noticed within about that time even when no data
        // comes. A closed or failed connection counts as ready too, and the following recv reports
        // it.
        pollfd entry{socket, POLLIN, 0};
        const int ready = ::poll(&entry, 1, 50);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool sendAll(int socket, const char *data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// Reads one request (head and a Content-Length body); false when the peer or the server ends first.
bool readRequest(int socket, const std::atomic<bool> &stopping, Request &request)
{
    std::string buffer;
    std::size_t headEnd = std::string::npos;
    char chunk[8192];
    while (headEnd == std::string::npos) {
        if (!waitReadable(socket, stopping))
            return false;
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, std::size_t(got));
        // Searches the whole buffer again, since the blank line may be split between two reads.
        // What follows it is already the start of the body.
        headEnd = buffer.find("\r\n\r\n");
    }

    const std::string head = buffer.substr(0, headEnd);
    std::string rest = buffer.substr(headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // With no first space, npos + 1 wraps to 0 and the search finds nothing again, so testing both
    // results afterwards is enough.
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return false;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);

    std::string pathAndQuery = request.target;
    if (const auto scheme = pathAndQuery.find("://"); scheme != std::string::npos) {
        const auto pathStart = pathAndQuery.find('/', scheme + 3);
        pathAndQuery = pathStart == std::string::npos ? "/" : pathAndQuery.substr(pathStart);
    }
    const auto question = pathAndQuery.find('?');
    request.path = pathAndQuery.substr(0, question);
    request.query = question == std::string::npos ? std::string() : pathAndQuery.substr(question + 1);

    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }

    std::size_t length = 0;
    if (request.hasHeader("content-length"))
        length = std::stoul(request.header("content-length"));
    // The first reads may have brought part of the body or all of it. Without a Content-Length the
    // length is 0 and the body stays empty.
    while (rest.size() < length) {
        if (!waitReadable(socket, stopping))
            return false;
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        rest.append(chunk, std::size_t(got));
    }
    request.body = rest.substr(0, length);
    return true;
}

} // namespace

std::string Request::header(const std::string &name) const
{
    const std::string wanted = lower(name);
    for (const auto &[key, value] : headers) {
        if (lower(key) == wanted)
            return value;
    }
    return {};
}

bool Request::hasHeader(const std::string &name) const
{
    const std::string wanted = lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&wanted](const auto &entry) { return lower(entry.first) == wanted; });
}

Reply Reply::text(int status, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return reply;
}

Reply Reply::redirect(int status, const std::string &location)
{
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", location);
    return reply;
}

Reply &&Reply::withHeader(std::string name, std::string value) &&
{
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

void paceEndlessBody()
{
    // At one pause per 64 KiB piece, an endless reply is held to at most about 1,000 pieces, or
    // 64,000 KiB, a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::LoopbackServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("loopback server: no socket");
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below reads back which it was.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0) {
        ::close(m_listener);
        // The destructor does not run when a constructor throws, so the listener has to be closed
        // before this.
        throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because the thread uses the listener at once.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QUrl LoopbackServer::localhostUrl(const QString &path) const
{
    return QUrl(QStringLiteral("http://localhost:%1%2").arg(m_port).arg(path));
}

void LoopbackServer::route(const std::string &method, const std::string &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[{method, path}] = std::move(handler);
}

void LoopbackServer::fallback(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

std::vector<Request> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t LoopbackServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool LoopbackServer::waitForRequests(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is tested before waiting, so a count already reached returns at once, and
    // false means the time ran out. Requests are recorded before they are answered, so true does
    // not mean that the reply has been sent.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

std::size_t LoopbackServer::openConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openSockets.size();
}

void LoopbackServer::stop()
{
    // Only the first call does the work, so the destructor may follow an explicit stop.
    if (m_stopping.exchange(true))
        return;
    {
        std::lock_guard lock(m_mutex);
        // Wakes workers blocked in a send or a read but leaves the descriptors open, as each
        // worker closes its own. Taking the mutex after setting the flag also means that a stalled
        // worker either sees the flag or is already waiting for the notification below.
        for (const int socket : m_openSockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    m_changed.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // The accept thread has ended, so no worker can be added any more. They are joined outside the
    // lock because each needs the mutex to finish; joining under it would deadlock.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread &worker : workers)
        worker.join();
    ::close(m_listener);
}

void LoopbackServer::acceptLoop()
{
    while (waitReadable(m_listener, m_stopping)) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_openSockets.push_back(socket);
        m_workers.emplace_back([this, socket] { serve(socket); });
    }
}

Reply LoopbackServer::answer(const Request &request)
{
    // Copied under the lock and called outside it, so a handler may itself use route() or
    // requests(), and a slow one does not hold up other connections.
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_routes.find({request.method, request.path}); it != m_routes.end())
            handler = it->second;
        else
            handler = m_fallback;
    }
    if (!handler)
        return Reply::text(404, "no route");
    return handler(request);
}

void LoopbackServer::serve(int socket)
{
    Request request;
    if (readRequest(socket, m_stopping, request)) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        m_changed.notify_all();

        const Reply reply = answer(request);
        // A stalled reply keeps the connection open without sending a byte until the server stops;
        // a dropped one closes it without a byte.
        if (reply.stall) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping.load(); });
        } else if (!reply.dropConnection) {
            // The real size of the body. The header may state another through declaredLength, or
            // be left out, without changing what is sent.
            const std::size_t bodySize =
                reply.generatedBodySize > 0 ? reply.generatedBodySize : reply.body.size();
            std::string head =
                "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
            for (const auto &[name, value] : reply.headers)
                head += name + ": " + value + "\r\n";
            if (!reply.omitContentLength)
                head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(bodySize)) + "\r\n";
            head += "Connection: close\r\n\r\n";
            bool ok = sendAll(socket, head.data(), head.size());
            if (reply.generatedBodySize > 0) {
                const std::string chunk(64 * 1024, 'x');
                std::size_t left = reply.generatedBodySize;
                while (ok && left > 0 && !m_stopping.load()) {
                    // A generated body of 150,000 bytes goes out as 65,536, 65,536 and 18,928. For
                    // an endless one `left` never shrinks, so only a failed send or the stop ends
                    // the loop.
                    const std::size_t piece = std::min(left, chunk.size());
                    ok = sendAll(socket, chunk.data(), piece);
                    if (reply.generatedBodySize != Reply::endless)
                        left -= piece;
                    else
                        paceEndlessBody();
                }
            } else if (ok) {
                sendAll(socket, reply.body.data(), reply.body.size());
            }
        }
    }
    {
        // The socket leaves the list before it is closed. The other way round, the kernel could
        // give its number to a new descriptor, and stop() would shut that one down.
        std::lock_guard lock(m_mutex);
        std::erase(m_openSockets, socket);
    }
    ::close(socket);
}

} // namespace testhttp
