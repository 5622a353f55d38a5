/*
 * Plays DNS-over-HTTPS servers on loopback, so that lookups can be tested against good, empty,
 * broken and silent resolvers. A test stores answer bodies by name; the request handler decodes
 * the queried name, picks its body and then lets the resolver's fixed behaviour decide what is
 * sent. The handler shares the body map through a shared_ptr, and one mutex guards the maps of all
 * resolvers. Answers may be set after construction, but a lookup sees just what was stored before
 * it.
 */
#include "fake_panel_campus.h"

#include <QUrl>
#include <QUrlQuery>
#include <mutex>

namespace testpanel {

Json campusDemoHosts()
{
    return Json::array({"127.0.0.1 node-1.morvane.test", "127.0.0.1 node-2.morvane.test"});
}

namespace {

// The name gets the trailing root dot of a full DNS name: "a.test" is answered as "a.test.". Type
// 1 is an A record.
std::string aRecordBody(const std::string &name, const std::string &address)
{
    return Json{{"Status", 0},
                {"Answer", Json::array({Json{{"name", name + "."}, {"type", 1}, {"TTL", 60}, {"data", address}}})}}
        .dump();
}

std::string cnameOnlyBody(const std::string &name)
{
    return Json{{"Status", 0},
                {"Answer", Json::array({Json{{"name", name + "."}, {"type", 5}, {"TTL", 60}, {"data", "alias.test."}}})}}
        .dump();
}

std::string queriedName(const testhttp::Request &request)
{
    const QUrlQuery query(QString::fromStdString(request.query));
    return query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).toStdString();
}

// Answers are set before the lookups start and only read while they run.
std::mutex bodiesMutex;

} // namespace

// The handler captures copies and not `this`, so it depends on the shared map and not on the
// resolver object.
LoopbackResolver::LoopbackResolver(std::string path, Behaviour behaviour)
    : m_path(std::move(path)), m_behaviour(behaviour),
      m_bodies(std::make_shared<std::map<std::string, std::string>>())
{
    m_server.get(m_path, [behaviour, bodies = m_bodies](const testhttp::Request &request) {
        const std::string name = queriedName(request);
        std::string body;
        {
            const std::lock_guard lock(bodiesMutex);
            const auto found = bodies->find(name);
            // The match is exact, so a name stored in another case or with a trailing dot falls
            // through to the CNAME body.
            body = found != bodies->end() ? found->second : cnameOnlyBody(name);
        }
        testhttp::Reply reply;
        switch (behaviour) {
        case Behaviour::answer:
            return testhttp::Reply::text(200, body).withHeader("Content-Type", "application/dns-json");
        case Behaviour::noRecord:
            return testhttp::Reply::text(200, cnameOnlyBody(name));
        case Behaviour::serverError:
            return testhttp::Reply::text(500, aRecordBody(name, "10.9.9.9"));
        case Behaviour::notJson:
            return testhttp::Reply::text(200, "<html>busy</html>");
        case Behaviour::drop:
            reply.dropConnection = true;
            return reply;
        case Behaviour::stall:
            reply.stall = true;
            return reply;
        }
        return reply;
    });
}

void LoopbackResolver::setAddress(const std::string &name, const std::string &address)
{
    setAnswerBody(name, aRecordBody(name, address));
}

void LoopbackResolver::setAnswerBody(const std::string &name, const std::string &body)
{
    const std::lock_guard lock(bodiesMutex);
    (*m_bodies)[name] = body;
}

QString LoopbackResolver::endpoint() const
{
    return m_server.url(QString::fromStdString(m_path)).toString();
}

LoopbackResolvers::LoopbackResolvers(std::vector<LoopbackResolver::Behaviour> behaviours)
{
    for (std::size_t i = 0; i < behaviours.size(); ++i)
        all.push_back(std::make_unique<LoopbackResolver>(i % 2 == 0 ? "/dns-query" : "/resolve", behaviours[i]));
}

QStringList LoopbackResolvers::endpoints() const
{
    QStringList urls;
    for (const auto &resolver : all)
        urls << resolver->endpoint();
    return urls;
}

} // namespace testpanel
