#pragma once

#include "models/ticket.h"

#include <QList>
#include <QObject>
#include <vector>

// The badges of the account page's support card: whether an open ticket has a staff reply the user has
// not seen, and the numbers of open tickets and unpaid orders (-1 until a count has arrived). One
// instance for the whole run; each signal fires only when its value really changes.
//
// Fed by the ticket list (every fetched list), the orders page (pendingOrderCount) and the panel's
// background statistics refresh (updateFromStat, through accountStateLinks().updateUnreadFromStat);
// emptied at sign-out.
class TicketUnreadState : public QObject
{
    Q_OBJECT

  public:
    static TicketUnreadState &instance();

    bool hasUnreadReply() const { return m_hasUnreadReply; }
    int pendingTicketCount() const { return m_pendingTicketCount; }
    int pendingOrderCount() const { return m_pendingOrderCount; }

    // From a fetched ticket list: an unread reply when an open ticket has the staff's last word; the
    // count of open tickets.
    void update(const QList<Ticket> &tickets);
    // The panel's user statistics: [0] unpaid orders, [1] open tickets; shorter lists set what they hold.
    void updateFromStat(const std::vector<qint64> &stat);
    void setPendingOrderCount(int count);
    // Sign-out and password change: back to the values before any count arrived.
    void reset();
    // The ticket list is being opened: the reply counts as seen; the counts stay.
    void clearGlobal();

  Q_SIGNALS:
    void hasUnreadReplyChanged(bool value);
    void pendingTicketCountChanged(int count);
    void pendingOrderCountChanged(int count);

  private:
    TicketUnreadState() = default;
    void setHasUnreadReply(bool value);
    void setPendingTicketCount(int count);

    bool m_hasUnreadReply = false;
    int m_pendingTicketCount = -1;
    int m_pendingOrderCount = -1;
};

// Links the statistics refresh and sign-out to the unread state; the account state holders call it when
// they are made. Calling it again is harmless, and a link a test set is left alone.
void installTicketUnreadLinks();
