#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// What the rest of the program needs from a desktop's proxy settings: point them at the core's mixed
// port, and clear them again. An absent result means the platform has nothing to do.
class ProxyPlatform
{
  public:
    virtual ~ProxyPlatform() = default;

    // False for a port of 0 or less, and whenever the settings could not be written.
    virtual QCoro::Task<std::optional<bool>> startProxy(qint64 port, QList<QString> bypassDomain) = 0;
    virtual QCoro::Task<std::optional<bool>> stopProxy() = 0;
};
