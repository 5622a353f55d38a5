/*
 * Listens on a kernel routing socket and emits changed() when links, addresses or routes change.
 * listen() opens the socket and ties it to a notifier; readSocket() then empties it, skips
 * messages that tell nothing and reports the rest to noteMessages(), which gathers a burst into
 * one signal.
 */
#include "common/route_monitor.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A link message that only carries a wireless event (a scan finished, signal news) changes nothing we
// judge by; a Wi-Fi card sends these every few seconds while it scans.
bool onlyWirelessNews(const nlmsghdr *message)
{
    // The length check comes first because a shorter message has no complete ifinfomsg to read,
    // and the remaining length below would come out negative.
    if (message->nlmsg_type != RTM_NEWLINK || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return false;
    const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(message));
    int length = int(message->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (const rtattr *attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFLA_WIRELESS)
            return true;
    }
    return false;
}

} // namespace

RouteMonitor::RouteMonitor(QObject *parent) : QObject(parent) {}

RouteMonitor::~RouteMonitor()
{
    // The notifier goes first, so that it never watches a closed descriptor number.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RouteMonitor::listen()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // Stored only after bind() succeeded: a failed listen() leaves m_fd untouched and can be
    // called again.
    m_fd = fd;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &RouteMonitor::readSocket);
    return true;
}

void RouteMonitor::readSocket()
{
    // Aligned because the bytes are read in place as nlmsghdr.
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    bool news = false;
    for (;;) {
        const ssize_t received = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped messages when its queue ran over: something changed, we cannot say what.
            if (errno == ENOBUFS) {
                news = true;
                continue;
            }
            break; // EAGAIN: the socket is drained.
        }
        if (received == 0)
            break;
        int length = int(received);
        for (const auto *message = reinterpret_cast<const nlmsghdr *>(buffer.data());
             NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type != NLMSG_NOOP && message->nlmsg_type != NLMSG_DONE &&
                !onlyWirelessNews(message))
                news = true;
        }
    }
    if (news)
        noteMessages();
}

void RouteMonitor::noteMessages()
{
    // A running timer is not restarted: the signal comes settleTime after the first message of a
    // burst, so a steady stream cannot put it off for ever.
    if (m_settle.isActive())
        return;
    m_settle = appClock().start(settleTime, [this] { Q_EMIT changed(); });
}
