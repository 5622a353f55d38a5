/*
 * Checks the unread-reply flag and the two pending counts of TicketUnreadState, a singleton that
 * every test here reaches through the fixture's state(). Ticket lists drive the flag and the
 * ticket count, while statistics drive the order count and, when they carry it, the ticket count.
 * A count of -1 means that none has arrived yet, which differs from a known 0. The last test takes
 * the route through the account links and the sign-out instead of calling the state directly.
 */
#include "api/panel_session.h"
#include "providers/account_state.h"
#include "providers/ticket_unread_state.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

Ticket ticket(qint64 id, qint64 status, qint64 replyStatus)
{
    return Ticket{.id = id, .status = status, .replyStatus = replyStatus};
}

// The state outlives each test, so it is reset on both sides: before, against leftovers from other
// code, and after, so that nothing leaks onward.
class TicketUnreadTest : public ::testing::Test
{
  protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }
    static TicketUnreadState &state() { return TicketUnreadState::instance(); }
};

TEST_F(TicketUnreadTest, StartsUnknownUntilACountArrives)
{
    EXPECT_FALSE(state().hasUnreadReply());
    EXPECT_EQ(state().pendingTicketCount(), -1);
    EXPECT_EQ(state().pendingOrderCount(), -1);
}

TEST_F(TicketUnreadTest, AFetchedListSetsTheFlagFromOpenTicketsOnly)
{
    struct Case
    {
        const char *name;
        QList<Ticket> tickets;
        bool unread;
        int open;
    };
    const Case cases[] = {
        {"open with a reply, closed with a reply", {ticket(1, 0, 1), ticket(2, 1, 1)}, true, 1},
        {"only a closed ticket with a reply", {ticket(2, 1, 1)}, false, 0},
        {"processed with a reply is not open", {ticket(3, 2, 1), ticket(4, 0, 0)}, false, 1},
        {"empty list", {}, false, 0},
    };
    // The cases share one state without a reset between them, so the second also shows the flag
    // going from on back to off.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state().update(c.tickets);
        EXPECT_EQ(state().hasUnreadReply(), c.unread);
        EXPECT_EQ(state().pendingTicketCount(), c.open);
    }
}

TEST_F(TicketUnreadTest, StatisticsSetOrdersThenTickets)
{
    state().update({ticket(1, 0, 1)});
    // Entries count by position, orders first and tickets second; a missing entry leaves its count
    // as it was, so an empty list changes nothing.
    state().updateFromStat({});
    EXPECT_EQ(state().pendingOrderCount(), -1);
    EXPECT_EQ(state().pendingTicketCount(), 1);

    state().updateFromStat({3});
    EXPECT_EQ(state().pendingOrderCount(), 3);
    EXPECT_EQ(state().pendingTicketCount(), 1);

    state().updateFromStat({4, 7, 99});
    EXPECT_EQ(state().pendingOrderCount(), 4);
    EXPECT_EQ(state().pendingTicketCount(), 7);
    // The statistics know nothing of replies.
    EXPECT_TRUE(state().hasUnreadReply());
}

TEST_F(TicketUnreadTest, ClearGlobalKeepsTheCountsAndResetForgetsThem)
{
    state().update({ticket(1, 0, 1), ticket(2, 0, 0)});
    state().setPendingOrderCount(5);
    state().clearGlobal();
    EXPECT_FALSE(state().hasUnreadReply());
    EXPECT_EQ(state().pendingTicketCount(), 2);
    EXPECT_EQ(state().pendingOrderCount(), 5);

    state().reset();
    EXPECT_EQ(state().pendingTicketCount(), -1);
    EXPECT_EQ(state().pendingOrderCount(), -1);
}

TEST_F(TicketUnreadTest, ObserversAreToldOnlyOfRealChanges)
{
    int unread = 0;
    int tickets = 0;
    int orders = 0;
    // Declared after the counters and so destroyed before them, which cuts the connections before
    // TearDown's reset() could signal into dead variables.
    QObject receiver;
    QObject::connect(&state(), &TicketUnreadState::hasUnreadReplyChanged, &receiver, [&] { ++unread; });
    QObject::connect(&state(), &TicketUnreadState::pendingTicketCountChanged, &receiver, [&] { ++tickets; });
    QObject::connect(&state(), &TicketUnreadState::pendingOrderCountChanged, &receiver, [&] { ++orders; });

    state().update({ticket(1, 0, 1)});
    state().update({ticket(1, 0, 1)});
    // Orders go from -1 to 0, which is a change; tickets are already 1 from the list, so only the
    // order signal fires.
    state().updateFromStat({0, 1});
    state().updateFromStat({0, 1});
    state().clearGlobal();
    state().clearGlobal();

    EXPECT_EQ(unread, 2); // on, then off once
    EXPECT_EQ(tickets, 1);
    EXPECT_EQ(orders, 1);
}

TEST_F(TicketUnreadTest, TheStatisticsLinkFeedsTheStateAndSignOutResetsIt)
{
    const AccountStateLinks savedLinks = accountStateLinks();
    const PanelSessionHooks savedHooks = panelSessionHooks();
    // Emptied first, so that the assertion below proves the install call filled it.
    accountStateLinks().updateUnreadFromStat = nullptr;
    installAccountStateSessionHooks();
    ASSERT_TRUE(accountStateLinks().updateUnreadFromStat);

    accountStateLinks().updateUnreadFromStat({2, 3});
    state().update({ticket(1, 0, 1)});
    EXPECT_EQ(state().pendingOrderCount(), 2);

    testsupport::run(clearLocalPanelSession());
    EXPECT_FALSE(state().hasUnreadReply());
    EXPECT_EQ(state().pendingTicketCount(), -1);
    EXPECT_EQ(state().pendingOrderCount(), -1);

    accountStateLinks() = savedLinks;
    panelSessionHooks() = savedHooks;
}

} // namespace
