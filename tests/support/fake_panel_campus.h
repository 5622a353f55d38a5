#pragma once

#include "fake_panel.h"
#include "http_fixture.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testpanel {

// The `campusHosts` list of the demo remote configuration: demo server names pinned to loopback.
Json campusDemoHosts();

// A DNS-over-HTTPS JSON resolver on loopback, as the campus-network mode asks them: GET <path>?name=..&type=A
// with "Accept: application/dns-json". Each name gets the answer set for it; other names get an answer
// without records.
class LoopbackResolver
{
  public:
    enum class Behaviour {
        answer,      // the A record set for the name (or none)
        noRecord,    // HTTP 200 with only a CNAME record
        serverError, // HTTP 500 carrying an A record that must not count
        notJson,     // HTTP 200 with a body that is not JSON
        drop,        // the connection closed without a reply
        stall,       // never answers (until the resolver stops)
    };

    // `path` is "/dns-query" or "/resolve".
    explicit LoopbackResolver(std::string path, Behaviour behaviour = Behaviour::answer);

    // The address answered for `name` (type 1 as a number).
    void setAddress(const std::string &name, const std::string &address);
    // The resolver's whole answer body for `name`, as given.
    void setAnswerBody(const std::string &name, const std::string &body);

    QString endpoint() const;
    std::vector<testhttp::Request> requests() const { return m_server.requests(); }

  private:
    std::string m_path;
    Behaviour m_behaviour;
    std::shared_ptr<std::map<std::string, std::string>> m_bodies;
    testhttp::LoopbackServer m_server;
};

// Four resolvers in the order the mode races them (/dns-query, /resolve, /dns-query, /resolve).
struct LoopbackResolvers
{
    explicit LoopbackResolvers(std::vector<LoopbackResolver::Behaviour> behaviours);
    QStringList endpoints() const;
    std::vector<std::unique_ptr<LoopbackResolver>> all;
};

} // namespace testpanel
