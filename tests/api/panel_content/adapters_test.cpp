/*
 * Feeds literal JSON through the code that reshapes panel answers and checks what comes out. Most
 * tests run in two steps: an adapter turns the panel's body into the legacy shape, and fromJson
 * then reads that shape into a record, so a mismatch between the two sides shows up here. Others
 * go straight to the record readers, the notice filters, the DNS TXT decoder or the update check.
 * Tables of cases drive the parts with many input variants, with the text parsed inside the test
 * body. The tests share no mutable state and can run in any order.
 */
#include "api/api_service.h"
#include "api/notice_client.h"
#include "api/ppanel_content_adapters.h"
#include "api/ppanel_http.h"
#include "api/update_check.h"
#include "common/dns_txt.h"
#include "models/commission.h"
#include "models/invite.h"
#include "models/knowledge.h"
#include "models/remote_config.h"
#include "models/ticket.h"
#include "models/traffic_log.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using A = PpanelContentAdapters;

// Malformed text throws from here, which fails the calling test. The result is an ordered_json,
// whose objects compare as sequences of pairs, so an expected object must list its keys in the
// same order as the adapter writes them.
Json parse(const char *text)
{
    return Json::parse(text);
}

// ---- Tickets ----

struct TicketCase
{
    // Becomes the last part of the test name through the lambda at the end of the table, so it
    // must be unique within the table and hold just letters, digits and underscores.
    const char *name;
    // Kept as text and parsed in the test body: a throw while the table is being built would
    // happen outside the test.
    const char *row;
    // The legacy status, not the one in the row: 0 is open, 1 closed, 2 processed. A row with
    // status 4 therefore expects 1, and one with status 3 expects 2.
    qint64 status;
    // 1 when the operators answered last on a ticket that is not closed, otherwise 0.
    qint64 replyStatus;
    // The texts of the messages, in order, with "me:" for the user's own and "img:" for a picture.
    std::vector<std::string> messages;
};

// Empty on purpose: it just gives TEST_P the type of its parameter. The other parameterised
// fixtures below work the same way.
class TicketAdapter : public ::testing::TestWithParam<TicketCase>
{
};

TEST_P(TicketAdapter, ReshapesARow)
{
    const TicketCase &c = GetParam();
    // Goes through both steps, so a legacy key that the adapter writes and the record cannot read
    // fails here too.
    const Ticket ticket = fromJson<Ticket>(A::ticketRowToLegacyJson(parse(c.row)));
    EXPECT_EQ(ticket.status, c.status);
    EXPECT_EQ(ticket.replyStatus, c.replyStatus);
    std::vector<std::string> messages;
    // The list is optional in the record, so an absent one counts as empty. Each message is
    // flattened to one string that carries sender, kind and text: a picture from "System" with
    // content "data:image/png;base64,AA" becomes "img:data:image/png;base64,AA", and a text "a"
    // from the user becomes "me:a". One vector comparison then covers order, number and content.
    for (const TicketMessage &m : ticket.messages.value_or(QList<TicketMessage>{}))
        messages.push_back(std::string(m.isMe ? "me:" : "") + (m.isImage ? "img:" : "") + m.message.toStdString());
    EXPECT_EQ(messages, c.messages);
}

// The rows as the published PPanel server writes them: statuses 1 pending, 2 waiting for the user,
// 3 processed, 4 closed; follows from "User" or "System", type 1 text and 2 picture.
INSTANTIATE_TEST_SUITE_P(
    Rows, TicketAdapter,
    ::testing::Values(
        TicketCase{"PendingIsOpen", R"({"status": 1})", 0, 0, {}},
        // The list rows carry no follows: status 2 alone says the operators answered last.
        TicketCase{"WaitingForTheUserIsOpenAndAnswered", R"({"status": 2})", 0, 1, {}},
        TicketCase{"WaitingForTheUserAsText", R"({"status": "2", "follow": []})", 0, 1, {}},
        TicketCase{"ProcessedIsTwo", R"({"status": 3})", 2, 0, {}},
        TicketCase{"ClosedIsOne", R"({"status": 4})", 1, 0, {}},
        TicketCase{"StatusAsText", R"({"status": " 3 "})", 2, 0, {}},
        TicketCase{"NegativeIsOpen", R"({"status": -2, "description": "hi"})", 0, 0, {"me:hi"}},
        TicketCase{"SystemAnsweredLast",
                   R"({"status": 2, "follow": [{"from": "User", "type": 1, "content": "a"},
                                               {"from": "System", "type": 1, "content": "We fixed it"}]})",
                   0,
                   1,
                   {"me:a", "We fixed it"}},
        TicketCase{"SystemInAnyCase",
                   R"({"status": 1, "follow": [{"from": " system ", "type": 1, "content": "b"}]})",
                   0,
                   1,
                   {"b"}},
        TicketCase{"UserWroteLast",
                   R"({"status": 1, "follow": [{"from": "System", "type": 1, "content": "a"},
                                               {"from": "User", "type": 1, "content": "b"}]})",
                   0,
                   0,
                   {"a", "me:b"}},
        TicketCase{"EveryOtherSenderIsTheUser",
                   R"({"status": 1, "follow": [{"from": "admin", "type": 1, "content": "a"}, {"content": "b"}]})",
                   0,
                   0,
                   {"me:a", "me:b"}},
        TicketCase{"PictureFollows",
                   R"({"status": 1, "follow": [{"from": "User", "type": "2", "content": "https://x.test/a.png"},
                                               {"from": "System", "type": 2, "content": "data:image/png;base64,AA"}]})",
                   0,
                   1,
                   {"me:img:https://x.test/a.png", "img:data:image/png;base64,AA"}},
        TicketCase{"LastMapDecidesAndOthersAreSkipped",
                   R"({"status": 1, "follow": [{"from": "System", "content": "a"}, 7, null]})",
                   0,
                   1,
                   {"a"}},
        TicketCase{"ClosedTicketIsNeverUnread",
                   R"({"status": 4, "follow": [{"from": "System", "type": 1, "content": "a"}]})",
                   1,
                   0,
                   {"a"}},
        TicketCase{"BlankDescriptionGivesNoOpening", R"({"description": "   ", "follow": "none"})", 0, 0, {}},
        TicketCase{"DescriptionKeepsItsBlanks", R"({"description": " hi "})", 0, 0, {"me: hi "}}),
    [](const auto &info) { return std::string(info.param.name); });

// A plain TEST may reuse the fixture's name, because the parameterised suite is registered as
// "Rows/TicketAdapter" and this one as "TicketAdapter".
TEST(TicketAdapter, CarriesIdsTimesAndTheSubject)
{
    const Json legacy = A::ticketRowToLegacyJson(parse(R"({
        "id": "7", "user_id": 3, "subject": "old", "title": null, "level": 2.9, "created_at": 100,
        "updated_at": 200, "description": "d",
        "follow": [{"id": 5, "from": "System", "content": "c", "created_at": 150},
                   {"ticket_id": 9, "from": "SYSTEM", "updated_at": 170}]})"));
    // The text id "7" reads as 7, level 2.9 is cut to 2, and the null title lets the old "subject"
    // through.
    const Ticket ticket = fromJson<Ticket>(legacy);
    EXPECT_EQ(ticket.id, 7);
    EXPECT_EQ(ticket.subject, QStringLiteral("old"));
    EXPECT_EQ(ticket.level, 2);
    // Stops the test on a wrong count, since the lines below index into the list. The three are
    // the description and the two follows.
    ASSERT_EQ(ticket.messageCount(), 3);
    // The description becomes the opening message. It has no id of its own, so it gets 0, and it
    // takes user 3, ticket 7 and the ticket's creation time 100 for both times; the ticket's
    // "updated_at" of 200 is not used.
    EXPECT_EQ((*ticket.messages)[0], (TicketMessage{0, 3, 7, "d", 100, 100, true}));
    // A follow row without "updated_at" takes its "created_at" for both.
    EXPECT_EQ((*ticket.messages)[1], (TicketMessage{5, 3, 7, "c", 150, 150, false}));
    // This follow names its own ticket 9, which wins over the ticket's id 7. The missing id,
    // content and "created_at" become 0, "" and 0, while "updated_at" stays 170.
    EXPECT_EQ((*ticket.messages)[2], (TicketMessage{0, 3, 9, "", 0, 170, false}));
    // With both keys filled, "title" wins over "subject".
    EXPECT_EQ(fromJson<Ticket>(A::ticketRowToLegacyJson(parse(R"({"title": "t", "subject": "s"})"))).subject,
              QStringLiteral("t"));
}

TEST(TicketRecord, ReadsLegacyRowsAndRefusesWrongKinds)
{
    // Null reads like a missing key and leaves the field at its default, and the fraction of 1.8
    // is dropped, so the record equals one with nothing but id 1 set.
    const Ticket ticket = fromJson<Ticket>(parse(R"({"id": 1.8, "subject": null, "message": null})"));
    EXPECT_EQ(ticket, (Ticket{.id = 1}));
    EXPECT_EQ(fromJson<Ticket>(parse(R"({"id": " 42 "})")).id, 42);
    // Numeric text is accepted with blanks around it, but text that is no number throws instead of
    // becoming 0.
    EXPECT_THROW(fromJson<Ticket>(parse(R"({"id": "x"})")), JsonReadError);
    EXPECT_THROW(fromJson<Ticket>(parse(R"({"message": [{"is_me": 1}]})")), JsonReadError);
}

// ---- Knowledge ----

TEST(DocumentAdapter, HidesGroupsAndSortsDocuments)
{
    // Documents 1 to 4 must vanish: false, 0, "no" and null in "show" all hide. A missing "show"
    // and "yes" do not. The tags of 5 and 6 give the same group once trimmed, whether written as
    // text or as a map with "name". The string at the end is skipped.
    const Json body = parse(R"({"code": 200, "data": {"list": [
        {"id": 1, "title": "a", "show": false, "tags": ["x"]},
        {"id": 2, "title": "b", "show": 0},
        {"id": 3, "title": "c", "show": "no"},
        {"id": 4, "title": "d", "show": null},
        {"id": 5, "title": "old", "updated_at": 10, "tags": [" Setup "]},
        {"id": 6, "title": "new", "updated_at": "20", "tags": [{"name": "Setup"}]},
        {"id": 7, "title": "untagged"},
        {"id": 8, "title": "blank name", "tags": [{"name": "  ", "title": "T"}]},
        {"id": 9, "title": "label", "tags": [{"label": "L"}], "show": "yes"},
        "not a document"]}})");
    // The adapter returns just the inner value, so it is wrapped under "data" again, where the
    // response record expects it.
    const KnowledgeListResponse list =
        fromJson<KnowledgeListResponse>(Json{{"data", A::documentsEnvelopeToLegacyKnowledgeData(body)}});
    std::vector<std::string> shown;
    for (const KnowledgeCategory &category : list.categories) {
        std::string line = category.name.toStdString() + ":";
        for (const KnowledgeItem &item : category.items)
            line += " " + item.title.toStdString();
        shown.push_back(line);
    }
    // Groups come in the order of their first document: 5, then 7, then 9. Within "Setup" the
    // newer document leads, as "20" is read as a number and beats 10. Documents 7 and 8 have no
    // date and keep their input order. A blank tag "name" sends 8 to the default group without
    // trying "title", while "label" does name a group for 9.
    EXPECT_EQ(shown, (std::vector<std::string>{"Setup: new old", "默认: untagged blank name", "L: label"}));
    // A failing code and a body that is no object both give an empty result, not an exception.
    EXPECT_TRUE(A::documentsEnvelopeToLegacyKnowledgeData(parse(R"({"code": 500, "data": []})")).empty());
    EXPECT_TRUE(A::documentsEnvelopeToLegacyKnowledgeData(parse("[1]")).empty());
}

TEST(KnowledgeList, AnArticleWhoseIdOrTitleArrivesAsTextStaysInItsCategory)
{
    // Here the input already has the legacy shape, a map from category name to articles. An
    // article with an id as text or a number as title must be converted, not dropped; an entry
    // that is no object is skipped.
    const KnowledgeListResponse list = fromJson<KnowledgeListResponse>(parse(R"({"data": {"Setup": [
        {"id": "42", "category": "Setup", "title": "Import", "updated_at": "1714521600"},
        {"id": 43, "category": "Setup", "title": 2024, "updated_at": 1.5},
        "not an article"]}})"));
    ASSERT_EQ(list.categories.size(), 1u);
    const QList<KnowledgeItem> &items = list.categories.front().items;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], (KnowledgeItem{42, QStringLiteral("Setup"), QStringLiteral("Import"), 1714521600}));
    // The number 2024 turns into the text "2024", and the fraction of 1.5 is cut off.
    EXPECT_EQ(items[1], (KnowledgeItem{43, QStringLiteral("Setup"), QStringLiteral("2024"), 1}));
}

TEST(TrafficLogDate, DaysPastTheirMonthRollOver)
{
    // Expected values are worked out in the machine's own time zone, because the record stores
    // local midnight in milliseconds. Fixed numbers would make the test depend on where it runs.
    const auto midnight = [](int year, int month, int day) {
        return QDate(year, month, day).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    };
    struct Case
    {
        const char *date;
        qint64 expected;
    };
    // February 2024 has 29 days, so day 30 is 1 March; in 2023 it has 28, so day 30 is 2 March.
    // Month 13 runs into January of the next year. The first case also shows that the time and the
    // "Z" after the date do not shift the result.
    const Case cases[] = {
        {"2024-02-30T10:00:00Z", midnight(2024, 3, 1)},
        {"2023-02-30", midnight(2023, 3, 2)},
        {"2024-13-01", midnight(2025, 1, 1)},
        {"2024-04-31", midnight(2024, 5, 1)},
        {"2024-05-01", midnight(2024, 5, 1)},
    };
    for (const Case &c : cases) {
        // Puts the date in the failure message, which would otherwise not tell which round of the
        // loop failed.
        SCOPED_TRACE(c.date);
        EXPECT_EQ(fromJson<TrafficLog>(Json{{"date", c.date}}).recordAt, c.expected);
    }
}

TEST(DocumentAdapter, DetailTakesContentElseBody)
{
    // Null "content" counts as absent, so "body" supplies the text. The tag's blank "name" leads
    // to the default category even though a "title" is there, the language is the second argument,
    // and a "sort" of true becomes 1.
    const Json detail = A::documentToLegacyKnowledgeDetail(
        parse(
            R"({"id": "4", "content": null, "body": "text", "tags": [{"name": " ", "title": "T"}], "sort": true})"),
        QStringLiteral("en"));
    const KnowledgeDetail read = fromJson<KnowledgeDetailResponse>(Json{{"data", detail}}).data;
    EXPECT_EQ(read.id, 4);
    EXPECT_EQ(read.body, QStringLiteral("text"));
    EXPECT_EQ(read.category, QStringLiteral("默认"));
    EXPECT_EQ(read.language, QStringLiteral("en"));
    EXPECT_EQ(read.sort, 1);
    // A "show" that is a truth value reads as none in the article record.
    EXPECT_EQ(read.show, std::nullopt);
    EXPECT_THROW(fromJson<KnowledgeDetailResponse>(parse(R"({"data": [1]})")), JsonReadError);
}

// ---- Notices ----

TEST(AnnouncementAdapter, BuildsTagsAndDropsHiddenRows)
{
    // Row 4 is dropped for its "show" of 0 although it is a popup, and the bare string is skipped,
    // which leaves three rows.
    const Json body = parse(R"({"code": 0, "data": {"list": [
        {"id": 1, "popup": true, "tags": [" promo ", "promo", "", null]},
        {"id": 2, "pinned": "1"},
        {"id": 3, "tags": "a, b", "show": true},
        {"id": 4, "show": 0, "popup": true},
        "text"]}})");
    const std::vector<Json> rows = A::announcementRowsFromEnvelope(body);
    ASSERT_EQ(rows.size(), 3u);
    // Tags are trimmed and duplicates, empty texts and nulls dropped, so four entries shrink to
    // one "promo". The client's own tag follows because the row is a popup.
    EXPECT_EQ(rows[0]["tags"], parse(R"(["promo", "Lumivo"])"));
    EXPECT_EQ(rows[1]["tags"], parse(R"(["Lumivo", "pinned"])"));
    // Text in place of a list is taken as one tag and not split at the comma.
    EXPECT_EQ(rows[2]["tags"], parse(R"(["a, b"])"));
    // Without "show" a row passes the adapter but is hidden by both filters.
    EXPECT_EQ(rows[0]["show"], false);
    EXPECT_EQ(rows[0]["img_url"], nullptr);
    EXPECT_EQ(rows[2]["show"], true);
    const NoticeRows listed(rows.begin(), rows.end());
    // Of the three rows just the last has a true "show", so one is listed. Its tag "a, b" is not a
    // client tag, so the filter for this client returns nothing.
    EXPECT_TRUE(filterShownNotices(listed).size() == 1 && filterNoticesForCurrentClient(listed).empty());
    // The code decides before the list is looked at: a 401 gives no rows even though one is
    // present.
    EXPECT_TRUE(
        A::announcementRowsFromEnvelope(parse(R"({"code": 401, "data": {"list": [{"id": 1}]}})")).empty());
}

TEST(NoticeFilter, KeepsShownClientRowsNewestFirstAndDropsOnlyMalformedOnes)
{
    // Rows 1 and 2 pass, as "show" may be 1 or true. Row 3 fails the client filter because tags
    // are matched with case and blanks intact. Rows 4 and 5 have a "show" of 2 and "1", which do
    // not count as shown. Rows 6, 7 and 9 have tags as text, a date as text and no tags.
    const NoticeRows rows = {
        parse(R"({"id": 1, "show": 1, "tags": ["OpenClash"], "created_at": 5})"),
        parse(R"({"id": 2, "show": true, "tags": ["Lumivo"], "created_at": 9})"),
        parse(R"({"id": 3, "show": true, "tags": ["lumivo", " OpenClash"], "created_at": 10})"),
        parse(R"({"id": 4, "show": 2, "tags": ["OpenClash"]})"),
        parse(R"({"id": 5, "show": "1", "tags": ["OpenClash"]})"),
        parse(R"({"id": 6, "show": true, "tags": "OpenClash"})"),
        parse(R"({"id": 7, "show": true, "tags": ["OpenClash"], "created_at": "7"})"),
        parse(R"({"id": 8, "show": true, "tags": ["OpenClash"]})"),
        parse(R"({"id": 9, "show": true, "created_at": 1})"),
    };
    const auto ids = [](const NoticeRows &list) {
        std::vector<int> out;
        for (const Json &row : list)
            out.push_back(row["id"].get<int>());
        return out;
    };
    // Newest first: created 9, then 5, then row 8, which has no date and comes last.
    EXPECT_EQ(ids(filterNoticesForCurrentClient(rows)), (std::vector<int>{2, 1, 8}));
    // This filter looks at "show" alone and keeps the input order, so rows 3, 6, 7 and 9 stay in.
    EXPECT_EQ(ids(filterShownNotices(rows)), (std::vector<int>{1, 2, 3, 6, 7, 8, 9}));
    EXPECT_FALSE(noticeHasClientTag(nullptr));
    // A map is no tag list, even when one of its values is a client tag.
    EXPECT_FALSE(noticeHasClientTag(parse(R"({"a": "OpenClash"})")));
}

// One key per account, the same for the trimmed e-mail, never the e-mail in clear and none without one.
TEST(NoticePopup, TheKeyIsAHashOfTheTrimmedEmail)
{
    EXPECT_EQ(noticePopupLastReadPrefsKey(QStringLiteral("   ")), std::nullopt);
    const std::optional<QString> key = noticePopupLastReadPrefsKey(QStringLiteral(" a@b.c "));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key, noticePopupLastReadPrefsKey(QStringLiteral("a@b.c")));
    EXPECT_TRUE(key->startsWith(QStringLiteral("notice_popup_last_read_date_"))) << key->toStdString();
    EXPECT_FALSE(key->contains(QStringLiteral("a@b")));
    EXPECT_NE(key, noticePopupLastReadPrefsKey(QStringLiteral("x@b.c")));
    EXPECT_EQ(noticePopupTodayDateString(), QDate::currentDate().toString(Qt::ISODate));
}

// ---- Invitations, commission, traffic, withdrawal ----

TEST(InviteAdapter, BuildsCodesAndFigures)
{
    // The panel's figures, the site configuration and the user each supply a part. The user's
    // percentage of 0 means no own rate, so the site's "15" applies.
    const std::optional<Json> site = parse(R"({"invite": {"referral_percentage": "15"}})");
    const Json user = parse(R"({"id": 8, "refer_code": " R8 ", "commission": null, "commission_balance": 30,
                                "referral_percentage": 0, "created_at": 1, "updated_at": 2})");
    const InviteCodeResponse figures = fromJson<InviteCodeResponse>(A::inviteCodeResponseToLegacyJson(
        parse(R"({"registers": 4, "total_commission": 2400})"), site, user));
    ASSERT_EQ(figures.codes.size(), 1);
    // The user's id 8 serves as both the code's id and its owner, and the code is trimmed.
    EXPECT_EQ(figures.codes[0], (InviteCode{8, 8, "R8", 0, 0, 1, 2}));
    // The figures are told apart by position alone: registrations, total commission, current
    // balance, percentage. The balance is 30 because "commission" is null and "commission_balance"
    // steps in.
    EXPECT_EQ(figures.stat, (std::vector<qint64>{4, 2400, 30, 15}));

    // Without figures and site the four slots must still be there as zeros, since readers go by
    // position. A blank code yields no entry at all.
    const InviteCodeResponse none = fromJson<InviteCodeResponse>(
        A::inviteCodeResponseToLegacyJson(std::nullopt, std::nullopt, parse(R"({"refer_code": "   "})")));
    EXPECT_TRUE(none.codes.isEmpty());
    EXPECT_EQ(none.stat, (std::vector<qint64>{0, 0, 0, 0}));
    // A percentage of the user's own that is not 0 wins over the site's 15.
    EXPECT_EQ(A::resolveReferralPercentage(site, parse(R"({"referral_percentage": 25})")), 25);
}

TEST(TrafficAdapter, ReadsRowsFromEveryListShape)
{
    // Local midnight in milliseconds, although the row's date is written with a "Z": just the
    // calendar day counts.
    const qint64 mayFirst = QDate(2024, 5, 1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    // "list" is present but is no list, so the search goes on to "records". The entry [1] is no
    // object and is skipped.
    const std::vector<Json> rows = A::trafficLogMapsFromTrafficStatsResponse(parse(R"({"code": 0, "data": {
        "list": "not a list", "records": [
            {"date": "2024-05-01T00:00:00Z", "upload": "3", "download": 4.5},
            {"date": "2024-05", "u": 1, "d": 2, "traffic_ratio": 0.5},
            {"record_at": null, "timestamp": 99, "server_rate": "2"},
            [1]]}})"));
    ASSERT_EQ(rows.size(), 3u);
    // Text and fractions become whole numbers, and a missing rate becomes the text "1.0". The
    // comparison also fixes the order of the keys.
    EXPECT_EQ(rows[0], (Json{{"u", 3}, {"d", 4}, {"record_at", mayFirst}, {"server_rate", "1.0"}}));
    // "2024-05" has no day and gives 0; the row is kept for its traffic.
    EXPECT_EQ(rows[1], (Json{{"u", 1}, {"d", 2}, {"record_at", 0}, {"server_rate", "0.5"}}));
    // A null "record_at" falls through to "timestamp".
    EXPECT_EQ(rows[2]["record_at"], 99);
    EXPECT_TRUE(A::trafficLogMapsFromTrafficStatsResponse(parse(R"({"msg": "no", "data": false})")).empty());
    EXPECT_EQ(A::trafficLogMapsFromTrafficStatsResponse(parse(R"({"data": [{"u": 1}]})")).size(), 1u);

    // Seconds and milliseconds sort together, newest first.
    const QList<TrafficLog> sorted = PpanelHttp::_trafficLogsFromMaps(
        {parse(R"({"record_at": 1714521600})"), parse(R"({"record_at": 1714608000000})"),
         parse(R"({"record_at": 1714435200})")});
    ASSERT_EQ(sorted.size(), 3);
    // The three times are 2, 1 May and 30 April 2024 at midnight UTC. Each keeps the unit it came
    // in; sorting does not rewrite it.
    EXPECT_EQ(sorted[0].recordAt, 1714608000000);
    EXPECT_EQ(sorted[1].recordAt, 1714521600);
    EXPECT_EQ(sorted[2].recordAt, 1714435200);
}

struct WithdrawCase
{
    const char *name;
    const char *site;
    const char *expected;
};

class WithdrawAdapter : public ::testing::TestWithParam<WithdrawCase>
{
};

TEST_P(WithdrawAdapter, PicksTheMethods)
{
    // Compares the JSON itself, without a record in between, so the expected text must have
    // "currency_symbol" before "withdraw_methods".
    EXPECT_EQ(A::withdrawCompatFromSiteConfig(parse(GetParam().site)), parse(GetParam().expected));
}

// A later list replaces an earlier one: ["a"] at the top gives way to ["b"] under "withdraw". A
// map offers its keys, but just while no list has been found. A currency that is text instead of a
// map gives an empty symbol.
INSTANTIATE_TEST_SUITE_P(
    Sites, WithdrawAdapter,
    ::testing::Values(
        WithdrawCase{
            "LastListWins",
            R"({"currency": {"currency_symbol": "$"}, "withdraw_methods": ["a"], "withdraw": {"methods": ["b"]}})",
            R"({"currency_symbol": "$", "withdraw_methods": ["b"]})"},
        WithdrawCase{"MapKeysWhileNoList", R"({"invite": {"withdraw_methods": {"x": 1, "y": 2}}})",
                     R"({"currency_symbol": "", "withdraw_methods": ["x", "y"]})"},
        WithdrawCase{"MapAfterListChangesNothing",
                     R"({"withdraw_methods": ["a"], "commission": {"withdraw_methods": {"x": 1}}})",
                     R"({"currency_symbol": "", "withdraw_methods": ["a"]})"},
        WithdrawCase{"NothingUsable", R"({"currency": "CNY", "withdraw": {"list": []}})",
                     R"({"currency_symbol": "", "withdraw_methods": []})"}),
    [](const auto &info) { return std::string(info.param.name); });

struct CommissionCase
{
    const char *name;
    const char *body;
    // What the converted log reports, which may differ from the number of rows: a "total" of "40"
    // stands beside a single row.
    qint64 total;
    std::vector<qint64> ids;
};

class CommissionAdapter : public ::testing::TestWithParam<CommissionCase>
{
};

TEST_P(CommissionAdapter, ConvertsTheLog)
{
    const CommissionRecordsResponse log =
        fromJson<CommissionRecordsResponse>(A::commissionLogsEnvelopeToLegacyJson(parse(GetParam().body)));
    EXPECT_EQ(log.total, GetParam().total);
    std::vector<qint64> ids;
    for (const CommissionRecord &record : log.data)
        ids.push_back(record.id);
    EXPECT_EQ(ids, GetParam().ids);
}

// In the first case the 3 is skipped and uses up no position, so the two maps get ids 1 and 2, and
// the total of 0 is replaced by the row count 2. Bodies that fail or are no object become an empty
// log, which the record still reads.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CommissionAdapter,
    ::testing::Values(
        CommissionCase{"PositionsStandInForIds", R"({"data": {"list": [{}, 3, {}], "total": 0}})", 2, {1, 2}},
        CommissionCase{"TextTotalWins", R"({"data": {"list": [{"id": 9}], "total": "40"}})", 40, {9}},
        CommissionCase{"PlainList", R"({"code": 0, "data": [{"id": 4}, {"id": 5}]})", 2, {4, 5}},
        CommissionCase{"FailingEnvelopeIsEmpty", R"({"code": 500})", 0, {}},
        CommissionCase{"NotAnObject", "[1, 2]", 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommissionAdapter, ReadsTheRowKeys)
{
    // The second argument is the row's position and becomes the id, as the row has none. An empty
    // "order_no" yields to "trade_no", whose number turns into text; null "amount" and "timestamp"
    // yield to "get_amount" and "created_at".
    EXPECT_EQ(fromJson<CommissionRecord>(A::commissionLogToLegacyJson(
                  parse(R"({"order_no": "", "trade_no": 20240501, "amount": null, "get_amount": 250,
                            "order_amount": "900", "timestamp": null, "created_at": 7})"),
                  1)),
              (CommissionRecord{1, "20240501", 900, 250, 7}));
    // An unreadable "amount" is 0: it does not fall back to "get_amount".
    EXPECT_EQ(
        A::commissionLogToLegacyJson(parse(R"({"amount": "lots", "get_amount": 250})"), 1)["get_amount"], 0);
    // The record reader throws on this row, whereas the adapter above turned a numeric "trade_no"
    // into text before the reader saw it.
    EXPECT_THROW(fromJson<CommissionRecordsResponse>(parse(R"({"data": [{"trade_no": 5}]})")), JsonReadError);
    EXPECT_THROW(fromJson<CommissionRecordsResponse>(parse(R"({"data": {}})")), JsonReadError);
}

// ---- DNS TXT answers ----

struct TxtCase
{
    const char *name;
    const char *answer;
    // Empty when the answer holds no TXT record, which is different from a record with empty text.
    std::optional<std::string> payload;
};

class TxtPayload : public ::testing::TestWithParam<TxtCase>
{
};

TEST_P(TxtPayload, JoinsTheRecords)
{
    const std::optional<QString> payload = dnsTxtPayload(parse(GetParam().answer));
    EXPECT_EQ(payload ? std::optional(payload->toStdString()) : std::nullopt, GetParam().payload);
}

// The data passes through two layers of quoting: JSON escapes outside, TXT quotes and escapes
// inside. In the first case JSON parsing leaves two quoted strings, which unquote to {"a": and 1}
// and join to {"a":1}. Record type 16 is TXT; the CNAME (5) and address (1) records are passed
// over.
INSTANTIATE_TEST_SUITE_P(
    Answers, TxtPayload,
    ::testing::Values(
        TxtCase{"SplitStringsJoinInOrder", R"({"Answer": [{"type": 16, "data": "\"{\\\"a\\\":\" \"1}\""}]})",
                R"({"a":1})"},
        TxtCase{"SeveralAnswersAndACname",
                R"({"Answer": [{"type": 5, "data": "x.example."}, {"type": 16, "data": "\"{\\\"b\\\"\""},
                               {"type": 16, "data": "\":2}\""}]})",
                R"({"b":2})"},
        TxtCase{"BlanksGoEvenInsideStrings",
                R"({"Answer": [{"type": 16, "data": "\"{\\\"t\\\": \\\"My Link\\\"}\""}]})", R"({"t":"MyLink"})"},
        TxtCase{"BareText", R"({"Answer": [{"type": 16, "data": "eyJhIjoxfQ=="}]})", "eyJhIjoxfQ=="},
        TxtCase{"NoAnswers", R"({"Answer": []})", std::nullopt},
        TxtCase{"OnlyOtherTypes", R"({"Answer": [{"type": 1, "data": "1.2.3.4"}]})", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TxtPayload, DecodesDocuments)
{
    const Json answer = parse(
        R"({"Status": 0, "Answer": [{"type": 16, "data": "\"{\\\"groups\\\":[{\\\"name\\\":\\\"Help Desk\\\",\\\"list\\\":[]}]}\""}]})");
    // Both decoders get the same answer, so the record and the raw document can be compared. The
    // name loses its blank, "Help Desk" becoming "HelpDesk", because blanks are removed before the
    // document is parsed.
    const std::optional<MoreLinkConfig> config = ApiService::_processMoreConfigDnsTxtResponse(answer);
    ASSERT_TRUE(config);
    ASSERT_EQ(config->groups.size(), 1);
    EXPECT_EQ(config->groups[0].name, QStringLiteral("HelpDesk"));
    // Json::array is spelled out because a braced list of pairs that start with text would be read
    // as an object.
    EXPECT_EQ(ApiService::_processUpdateDnsTxtResponse(answer),
              (Json{{"groups", Json::array({Json{{"name", "HelpDesk"}, {"list", Json::array()}}})}}));
    // Valid JSON that is not an object is refused as an update document.
    EXPECT_EQ(
        ApiService::_processUpdateDnsTxtResponse(parse(R"({"Answer": [{"type": 16, "data": "\"[1]\""}]})")),
        std::nullopt);
}

// ---- Update information and offers ----

TEST(UpdateInfo, ReducesTheDocumentForThisPlatform)
{
    // The platform's entry overrides the top level field by field, and just where it has something
    // to say: its link replaces the empty one, while its blank "body" and null "version" leave
    // "top" and the trimmed "v1.4.3" in place. The other platform's version 9 must not leak in.
    const Json info = ApiService::_extractPlatformSpecificUpdateInfo(parse(R"({
        "version": " v1.4.3 ", "forceUpdate": "1", "body": "top", "download_url": "",
        "platforms": {"linux": {"download_url": "https://dl/linux", "body": "  ", "version": null},
                      "windows": {"version": "9"}}})"));
    EXPECT_EQ(info, (Json{{"version", "v1.4.3"},
                          {"forceUpdate", 1},
                          {"body", "top"},
                          {"download_url", "https://dl/linux"}}));
    // With no version the result falls back to "1.0.0", and no link means no "download_url" key,
    // not an empty one.
    const Json bare = ApiService::_extractPlatformSpecificUpdateInfo(parse(R"({"forceUpdate": true})"));
    EXPECT_EQ(bare["version"], "1.0.0");
    // Forcing an update takes the number 1 or the text "1" as above; true and the fraction 1.0
    // both read as 0.
    EXPECT_EQ(bare["forceUpdate"], 0);
    EXPECT_FALSE(bare.contains("download_url"));
    EXPECT_EQ(ApiService::_extractPlatformSpecificUpdateInfo(parse(R"({"forceUpdate": 1.0})"))["forceUpdate"],
              0);
}

struct VersionCase
{
    const char *offered;
    const char *running;
    // 1 offered, 0 not newer, -1 the comparison fails.
    int expected;
};

class UpdateOffer : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(UpdateOffer, ComparesVersions)
{
    const VersionCase &c = GetParam();
    // Has no link, so the offer below must carry an empty "html_url" and no "download_url".
    const Json info{{"version", c.offered}, {"forceUpdate", 1}, {"body", "b"}};
    // A version that cannot be read must throw, so that it is not mistaken for "no update".
    if (c.expected < 0) {
        EXPECT_THROW(UpdateCheck::offerFromInfo(info, QString::fromLatin1(c.running)), std::invalid_argument);
        return;
    }
    const std::optional<Json> offer = UpdateCheck::offerFromInfo(info, QString::fromLatin1(c.running));
    EXPECT_EQ(offer.has_value(), c.expected == 1);
    if (offer) {
        // The letter stays for display.
        EXPECT_EQ((*offer)["version"], c.offered);
        EXPECT_EQ((*offer)["html_url"], "");
        EXPECT_EQ((*offer)["forceUpdate"], 1);
        EXPECT_FALSE(offer->contains("download_url"));
    }
}

// The parts compare as numbers from the left, so 1.5 beats 1.4.9. A leading small "v" is ignored,
// and a build number counts: 1.4.2+7 is newer than 1.4.2. A suffix such as "-beta" or a capital
// "V" makes the comparison fail. The cases have no names, so they are numbered by position, and
// inserting one shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(Versions, UpdateOffer,
                         ::testing::Values(VersionCase{"v1.4.3", "1.4.2", 1},
                                           VersionCase{"1.4.2", "1.4.2", 0},
                                           VersionCase{"1.4.2+7", "1.4.2", 1}, VersionCase{"1.5", "1.4.9", 1},
                                           VersionCase{"1.0.0", "0.9.9", 1}, VersionCase{"1.0.0", "1.0.1", 0},
                                           VersionCase{"1.4.0-beta", "1.3.0", -1},
                                           VersionCase{"V1.4.0", "1.3.0", -1}));

TEST(UpdateOffer, OpensOnlyWebLinks)
{
    for (const char *link : {"https://example.com/app", "http://example.com/x"})
        EXPECT_TRUE(UpdateCheck::isOpenableDownloadUrl(QString::fromLatin1(link))) << link;
    // Refused are other schemes, a web scheme with no host after it, and an address with no scheme
    // at all.
    for (const char *link :
         {"file:///etc/passwd", "javascript:alert(1)", "https://", "example.com/app", "morvane://x"})
        EXPECT_FALSE(UpdateCheck::isOpenableDownloadUrl(QString::fromLatin1(link))) << link;
}

} // namespace
