/*
 * Checks how a ticket is read from JSON, written back and compared, and how its status and level
 * numbers become English text. The tests parse literal JSON with one small helper and hand it to
 * fromJson. Together they fix which keys may be absent or null, which kinds of value are refused,
 * and that an absent conversation differs from an empty one.
 */
#include "l10n/app_localizations.h"
#include "models/ticket.h"

#include <gtest/gtest.h>

namespace {

Json j(const char *text)
{
    return Json::parse(text);
}

TEST(TicketRecord, AnIdAloneReadsAsAnOpenLowTicketWithoutConversation)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const Ticket ticket = fromJson<Ticket>(j(R"({"id": 7})"));
    // Whole-record equality also pins the defaults: keys absent from the JSON must give the same
    // values as a Ticket built with nothing but an id.
    EXPECT_EQ(ticket, (Ticket{.id = 7}));
    EXPECT_FALSE(ticket.messages.has_value());
    EXPECT_EQ(ticketStatusText(ticket.status), QStringLiteral("Pending"));
    EXPECT_EQ(ticketLevelText(ticket.level), QStringLiteral("Low"));
    // Written back, the missing conversation stays missing rather than turning into an empty one.
    EXPECT_TRUE(toJson(ticket)["message"].is_null());
}

TEST(TicketRecord, NumericTextReadsButOtherKindsFail)
{
    struct Case
    {
        const char *json;
        bool reads;
    };
    const Case cases[] = {
        {R"({"id": "7"})", true},
        {R"({"id": "seven"})", false},
        {R"({"id": true})", false},
        {R"({"level": 2.9, "status": 5})", true},
        {R"({"subject": 3})", true},
        {R"({"subject": []})", false},
        {R"({"message": {}})", false},
        {R"({"message": [3]})", false},
        {R"({"message": [{"is_me": 1}]})", false},
        {R"({"message": [{"is_me": null, "message": null}]})", true},
        {R"({"id": null, "subject": null, "message": null})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        if (c.reads)
            EXPECT_NO_THROW(fromJson<Ticket>(j(c.json)));
        else
            EXPECT_THROW(fromJson<Ticket>(j(c.json)), JsonReadError);
    }
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    // A fractional level is cut, not rounded, so 2.9 gives 2. An unknown status such as 5 still
    // reads without error and shows up as "Unknown" when it is turned into text.
    const Ticket odd = fromJson<Ticket>(j(R"({"level": 2.9, "status": 5})"));
    EXPECT_EQ(odd.level, 2);
    EXPECT_EQ(ticketStatusText(odd.status), QStringLiteral("Unknown"));
    EXPECT_EQ(ticketLevelText(7), QStringLiteral("Unknown"));
}

TEST(TicketRecord, AMessageWithoutAuthorFlagIsTheStaffsAndTheConversationRoundTrips)
{
    const Ticket ticket = fromJson<Ticket>(
        j(R"({"id": 3, "message": [{"id": 1, "ticket_id": 3, "message": "hi", "created_at": 5, "is_me": true},
                                   {"id": 2, "ticket_id": 3, "message": "<b>x</b>"}]})"));
    // Stops the test here on a wrong count, because the next lines index the list directly.
    ASSERT_EQ(ticket.messageCount(), 2);
    EXPECT_TRUE((*ticket.messages)[0].isMe);
    EXPECT_FALSE((*ticket.messages)[1].isMe);
    EXPECT_EQ(fromJson<Ticket>(toJson(ticket)), ticket);

    Ticket other = ticket;
    (*other.messages)[1].message = QStringLiteral("changed");
    EXPECT_NE(other, ticket);
    // An engaged but empty list and no list at all must compare unequal.
    Ticket empty = ticket;
    empty.messages = QList<TicketMessage>{};
    Ticket absent = ticket;
    absent.messages.reset();
    EXPECT_NE(empty, absent);
}

} // namespace
