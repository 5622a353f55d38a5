#pragma once

// Hears of the machine's network changes straight from the kernel: a route socket subscribed to links,
// IPv4/IPv6 addresses and IPv4/IPv6 routes. A change arrives as a burst of messages (a link coming up
// brings its addresses and routes after it); the burst ends in one changed(). What changed is not
// said: the listener reads the state it cares about (route_state.h) and compares.

#include "common/clock.h"

#include <QObject>
#include <chrono>

class QSocketNotifier;

class RouteMonitor : public QObject
{
    Q_OBJECT

  public:
    // How long a burst may run on before changed(): the first message starts the wait, the ones
    // during it are folded in.
    static constexpr std::chrono::milliseconds settleTime{300};

    explicit RouteMonitor(QObject *parent = nullptr);
    ~RouteMonitor() override;

    // Opens and subscribes the socket; false when the system does not let us (containers, sandboxes
    // without route sockets), and then no changed() ever comes from the kernel.
    bool listen();
    bool isListening() const { return m_fd >= 0; }

    // Messages arrived: changed() follows settleTime after the first of a burst. The socket's reader
    // calls it; a test stands in for the kernel through it.
    void noteMessages();

  Q_SIGNALS:
    void changed();

  private:
    void readSocket();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    Timer m_settle;
};
