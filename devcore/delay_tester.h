#pragma once

#include "profile.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace devcore {

// Measures one HTTP request to a test URL along a route: the milliseconds until the response head
// arrived (at least 1, so a result never reads as "not measured"), or -1 when no response came within the
// time limit, the route refuses or rejects, or the URL is not http or https.
class DelayTester : public QObject
{
    Q_OBJECT

  public:
    using Done = std::function<void(int delayMs)>;

    explicit DelayTester(QObject *parent = nullptr);

    void test(const Route &route, const QString &url, int timeoutMs, Done done);

  private:
    // Through a chain of proxies: the tunnel is opened by hand, then the request is sent over it.
    void testChained(const Route &route, const QUrl &target, int timeoutMs, Done done);
};

} // namespace devcore
