#include "support/free_port.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QTcpServer>
#include <algorithm>
#include <atomic>

namespace testsupport {

namespace {

struct PortRange
{
    int first = 0;
    int last = -1; // inclusive; last < first is empty

    int size() const { return std::max(0, last - first + 1); }
    bool overlaps(const PortRange &other) const { return first <= other.last && other.first <= last; }
};

// The kernel's range for the source ports of outgoing connections.
PortRange sourcePortRange()
{
    PortRange range{32768, 60999};
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!file.open(QIODevice::ReadOnly))
        return range;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool firstOk = false;
    bool lastOk = false;
    const PortRange read{fields.value(0).toInt(&firstOk), fields.value(1).toInt(&lastOk)};
    return firstOk && lastOk && read.size() > 0 ? read : range;
}

// Where test ports come from: 20000-31999, below the source ports as the kernel ships them; should the
// source ports have been moved over that, the wider of the unprivileged stretches below and above them.
PortRange testPortRange()
{
    const PortRange source = sourcePortRange();
    const PortRange preferred{20000, 31999};
    if (!preferred.overlaps(source))
        return preferred;
    const PortRange below{1024, source.first - 1};
    const PortRange above{source.last + 1, 65535};
    return below.size() >= above.size() ? below : above;
}

bool bindable(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

} // namespace

quint16 freePort()
{
    static const PortRange range = testPortRange();
    const int size = range.size();
    static std::atomic<int> next{size > 0 ? int(QRandomGenerator::global()->bounded(size)) : 0};
    for (int tried = 0; tried < size; ++tried) {
        const auto port = quint16(range.first + next.fetch_add(1) % size);
        if (bindable(port))
            return port;
    }
    // No port outside the source ports is free: the kernel's choice, racy as it is, beats none.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

quint16 bindFreePort(const std::function<bool(quint16 port)> &bind)
{
    const quint16 first = freePort();
    if (bind(first))
        return first;
    const quint16 second = freePort();
    bind(second);
    return second;
}

} // namespace testsupport
