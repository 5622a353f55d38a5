#pragma once

#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

class QThread;

namespace testproxy {

// A loopback proxy serving on a thread of its own, for tests of proxies chained behind each other:
// answers HTTP CONNECT and SOCKS5 CONNECT (without authentication, or with the user and password it was
// made with), records what each client asked for, then relays to that target directly.
class TunnelProxy
{
  public:
    struct Request
    {
        std::string protocol; // "http" or "socks5"
        std::string target;   // "host:port" as asked for
        std::string username;
        std::string password;
        // Place among the requests of every TunnelProxy of the test program, counting from 1.
        qint64 sequence = 0;
    };

    TunnelProxy(std::string username = {}, std::string password = {});
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy &) = delete;
    TunnelProxy &operator=(const TunnelProxy &) = delete;

    quint16 port() const { return m_port; }
    std::vector<Request> requests() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
};

} // namespace testproxy
