#include "providers/ticket_unread_state.h"

#include "providers/account_state.h"

#include <algorithm>
#include <limits>

namespace {

int clampedCount(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

TicketUnreadState &TicketUnreadState::instance()
{
    static TicketUnreadState *state = new TicketUnreadState;
    return *state;
}

void TicketUnreadState::update(const QList<Ticket> &tickets)
{
    const bool unread = std::any_of(tickets.cbegin(), tickets.cend(), [](const Ticket &t) { return t.hasUnreadReply(); });
    const auto open = std::count_if(tickets.cbegin(), tickets.cend(), [](const Ticket &t) { return t.isOpen(); });
    setHasUnreadReply(unread);
    setPendingTicketCount(clampedCount(open));
}

void TicketUnreadState::updateFromStat(const std::vector<qint64> &stat)
{
    if (!stat.empty())
        setPendingOrderCount(clampedCount(stat[0]));
    if (stat.size() >= 2)
        setPendingTicketCount(clampedCount(stat[1]));
}

void TicketUnreadState::setPendingOrderCount(int count)
{
    if (m_pendingOrderCount == count)
        return;
    m_pendingOrderCount = count;
    Q_EMIT pendingOrderCountChanged(count);
}

void TicketUnreadState::reset()
{
    setHasUnreadReply(false);
    setPendingTicketCount(-1);
    setPendingOrderCount(-1);
}

void TicketUnreadState::clearGlobal()
{
    setHasUnreadReply(false);
}

void TicketUnreadState::setHasUnreadReply(bool value)
{
    if (m_hasUnreadReply == value)
        return;
    m_hasUnreadReply = value;
    Q_EMIT hasUnreadReplyChanged(value);
}

void TicketUnreadState::setPendingTicketCount(int count)
{
    if (m_pendingTicketCount == count)
        return;
    m_pendingTicketCount = count;
    Q_EMIT pendingTicketCountChanged(count);
}

void installTicketUnreadLinks()
{
    AccountStateLinks &links = accountStateLinks();
    if (!links.updateUnreadFromStat)
        links.updateUnreadFromStat = [](const std::vector<qint64> &stat) {
            TicketUnreadState::instance().updateFromStat(stat);
        };
}
