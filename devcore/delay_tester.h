#pragma once

#include "profile.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>

namespace devcore {

// Measures one HTTP request to a test URL along a route: the milliseconds until the response head
// arrived (at least 1, so a result never reads as "not measured"), or -1 when no response came within the
// time limit, the route refuses or rejects, or the URL is not http or https.
//
// The program hands over every test of a group at once, thousands of them. A measurement holds a network
// manager (a thread of its own) or a socket, so only `maxRunning` run at once; the others wait their turn
// in the order given, and a test's time limit runs from when it starts.
class DelayTester : public QObject
{
    Q_OBJECT

  public:
    using Done = std::function<void(int delayMs)>;
    static constexpr int maxRunning = 256;

    explicit DelayTester(QObject *parent = nullptr);

    void test(const Route &route, const QString &url, int timeoutMs, Done done);

    int running() const { return running_; }
    int waiting() const { return int(waiting_.size()); }

  private:
    struct Request
    {
        Route route;
        QString url;
        int timeoutMs = 0;
        Done done;
    };

    void start(Request request);
    // A measurement ended: its result goes out and the next waiting one starts.
    void finish(const Done &done, int delayMs);
    void testDirectOrProxied(const Route &route, const QUrl &target, int timeoutMs, Done done);
    // Through a chain of proxies: the tunnel is opened by hand, then the request is sent over it.
    void testChained(const Route &route, const QUrl &target, int timeoutMs, Done done);

    int running_ = 0;
    std::deque<Request> waiting_;
};

} // namespace devcore
