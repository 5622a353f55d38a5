/*
 * Runs the client's ticket, knowledge, notice, invite, traffic, commission, withdrawal and
 * password calls against a fake panel, in a legacy and a ppanel dialect. One table checks the
 * request a call sends; a second swaps in a single reply and compares the outcome as text; a third
 * checks that calls without a token fail before any request. The last tests walk through seeded
 * data, where later steps build on earlier ones. Most tests choose the dialect and save a token
 * first, then install replies, then call, because the routes and the expected texts depend on the
 * dialect.
 */
#include "api/notice_client.h"
#include "api/session/session_fixture.h"
#include "api/update_check.h"
#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "models/commission.h"
#include "models/invite.h"
#include "models/knowledge.h"
#include "models/ppanel_adapters.h"
#include "models/ticket.h"
#include "models/traffic_log.h"
#include "providers/notice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sessiontest {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Gives the token that signIn saves and that the request tests expect back in the authorization
// header. Any dialect other than legacy counts as ppanel here and in the helpers below.
const char *tokenOf(Dialect dialect)
{
    return dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken;
}

// Names the account whose server-side state a test reads back. It has to be the account that
// tokenOf signs in, or the balance and password checks would look at a record the calls never
// touched.
const char *emailOf(Dialect dialect)
{
    return dialect == Dialect::legacy ? FakePanel::legacyDemoEmail : FakePanel::ppanelDemoEmail;
}

// Doubles as a prefix in test names, so it must hold just letters, digits or underscores.
std::string dialectName(Dialect dialect)
{
    return dialect == Dialect::legacy ? "legacy" : "ppanel";
}

// Turns a yes/no result into text, so that it can share one expected column with failure messages:
// a refusal reported as false reads "false", while an error starts with "!".
std::string showBool(const bool &value)
{
    return value ? "true" : "false";
}

// Reduces a list to its length. A caller passing it as a function must spell out the list type,
// since there is no argument to deduce it from at that point.
template <typename List> std::string showCount(const List &list)
{
    return std::to_string(list.size());
}

// Common base of the suites below. It adds signing in, dialect-aware paths and the resetting of
// client state that is reached through static functions and would otherwise carry over into the
// next test.
class PanelContentTest : public SessionTest
{
  protected:
    // Clears this class's additions first and hands over to the base last, so the cleaning is done
    // while the base fixture is still in place.
    void TearDown() override
    {
        PpanelAdapters::clearUserSubscribe();
        // The accessor gives access to the stored resolvers themselves, so assigning an empty
        // value here resets what the client holds.
        ApiService::dohResolvers() = {};
        ApiService::builtInUpdateLocationOverride().reset();
        SessionTest::TearDown();
    }

    // Puts a known token in place directly instead of logging in. The dialect is chosen before the
    // token is saved, and cached notices are dropped so that an earlier list cannot answer in
    // place of a request.
    void signIn(Dialect dialect)
    {
        useDialect(dialect);
        run(api().saveToken(qs(tokenOf(dialect))));
        api()._clearNoticesCache();
    }

    // Table rows hold paths without the dialect's prefix: legacy ones start with a slash, ppanel
    // ones do not. Both sides of a test, installing a route and looking up requests, must go
    // through this mapping to meet at the same path.
    static std::string pathOf(Dialect dialect, const std::string &path)
    {
        return dialect == Dialect::legacy ? legacyPath(path) : ppanelPath(path);
    }

    // Spins the event loop until `done` holds (at most 5 s).
    static bool waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        // The 20 ms limit one pass of event handling; it is no sleep, and a pass with nothing
        // pending returns early. The condition is checked before the time, so one that already
        // holds returns without handling events.
        while (!done() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asks once more, so a condition that became true during the last pass still counts even
        // when the time has run out. The function passed in is thus called at least twice and must
        // bear being repeated.
        return done();
    }
};

// ---- Request shapes ----

struct Shape
{
    // Becomes part of the test name, so it must be unique within its dialect. The name "newPeriod"
    // also switches on an extra check of the body.
    const char *name;
    Dialect dialect;
    // Performs the call and swallows its failure, as the row judges nothing but the request.
    std::function<void(ApiService &)> call;
    const char *method;
    const char *path;
    // Pairs that must be present. An extra parameter passes unnoticed, except for a legacy GET
    // with an empty list here, which must have no query at all.
    Fields query;
    // Empty means the form is not checked, not that the body must be empty.
    Fields form;
    // Unset means the body is not checked as JSON; an initializer of {} in a row leaves it unset.
    std::optional<Json> json;
    // Only when set: the "Content-Type" the request carried.
    const char *contentType = nullptr;
};

// Wraps a call so that it is run to its end and its result or exception thrown away. The wrapper
// keeps its own copy of the call, since the rows run it long after the temporary passed in is
// gone. T may be void, because the result is never stored.
template <typename T>
std::function<void(ApiService &)> ignoring(std::function<QCoro::Task<T>(ApiService &)> call)
{
    return [call](ApiService &api) {
        try {
            run(call(api));
        } catch (...) {
        }
    };
}

// Turns a method call into a row's function. The inner lambda is no coroutine itself: it returns
// the task of the method, and run drives it. The type must be given, as it cannot be deduced from
// a lambda, and it must not contain a comma outside parentheses, which the preprocessor would take
// as the next argument.
#define CALL(type, expression) ignoring<type>([](ApiService &a) -> QCoro::Task<type> { return a.expression; })

// Lists the expected request per operation and dialect. The inputs are chosen to show conversions:
// the legacy password goes in as " demo-password " and must arrive without the spaces, and "M a&b"
// must survive form encoding. On ppanel, createTicket is called with level 2, but the exact JSON
// comparison allows only title and description.
std::vector<Shape> shapes()
{
    const Dialect L = Dialect::legacy;
    const Dialect P = Dialect::ppanel;
    // In the ppanel rows, withdraw and transfer share one endpoint and differ by content: "Alipay:
    // acc" against "transfer_to_balance". The transfer sends the amount it was given, 100. The
    // withdrawal is given none, and its 678 is the whole commission of the seeded account; the
    // end-to-end test below agrees, as moving 78 out leaves 600.
    return {
        {"tickets", L, CALL(ApiService::TicketList, fetchTickets()), "GET", "/user/ticket/fetch", {}, {}, {}},
        {"ticketDetail",
         L,
         CALL(Ticket, fetchTicketDetail(11)),
         "GET",
         "/user/ticket/fetch",
         {{"id", "11"}},
         {},
         {}},
        {"createTicket",
         L,
         CALL(bool, createTicket(QStringLiteral("S"), 2, QStringLiteral("M a&b"))),
         "POST",
         "/user/ticket/save",
         {},
         {{"subject", "S"}, {"level", "2"}, {"message", "M a&b"}},
         {}},
        {"closeTicket", L, CALL(bool, closeTicket(11)), "POST", "/user/ticket/close", {}, {{"id", "11"}}, {}},
        {"replyTicket",
         L,
         CALL(bool, replyTicket(11, QStringLiteral("R"))),
         "POST",
         "/user/ticket/reply",
         {},
         {{"id", "11"}, {"message", "R"}},
         {}},
        {"knowledge",
         L,
         CALL(KnowledgeListResponse, fetchKnowledgeList(QStringLiteral("en"))),
         "GET",
         "/user/knowledge/fetch",
         {{"language", "en"}},
         {},
         {}},
        {"article",
         L,
         CALL(KnowledgeDetailResponse, fetchKnowledgeDetail(2, QStringLiteral("zh-CN"))),
         "GET",
         "/user/knowledge/fetch",
         {{"id", "2"}, {"language", "zh-CN"}},
         {},
         {}},
        {"notices", L, CALL(ApiService::NoticeList, fetchNotices()), "GET", "/user/notice/fetch", {}, {}, {}},
        {"invites", L, CALL(InviteCodeResponse, fetchInviteCodes()), "GET", "/user/invite/fetch", {}, {}, {}},
        {"traffic",
         L,
         CALL(ApiService::TrafficLogList, fetchTrafficLogs()),
         "GET",
         "/user/stat/getTrafficLog",
         {},
         {},
         {}},
        {"withdrawConfig",
         L,
         CALL(Json, fetchWithdrawConfig()),
         "GET",
         "/user/comm/config",
         {},
         {},
         {},
         // No body, so no type.
         ""},
        {"password",
         L,
         CALL(bool, changePassword(QStringLiteral(" demo-password "), QStringLiteral("new-pass"))),
         "POST",
         "/user/changePassword",
         {},
         {},
         Json{{"old_password", "demo-password"}, {"new_password", "new-pass"}}},
        {"newPeriod",
         L,
         CALL(void, startNextSubscriptionPeriod()),
         "POST",
         "/user/newPeriod",
         {},
         {},
         {},
         ""},
        {"commission",
         L,
         CALL(CommissionRecordsResponse, fetchCommissionDetails()),
         "GET",
         "/user/invite/details",
         {{"current", "1"}, {"page_size", "10"}},
         {},
         {}},
        {"createInvite", L, CALL(void, createInviteCode()), "GET", "/user/invite/save", {}, {}, {}},
        {"withdraw",
         L,
         CALL(bool, submitWithdraw(QStringLiteral("acc"), QStringLiteral("Alipay"))),
         "POST",
         "/user/ticket/withdraw",
         {},
         {{"withdraw_account", "acc"}, {"withdraw_method", "Alipay"}},
         {}},
        {"transfer",
         L,
         CALL(bool, transferCommission(100)),
         "POST",
         "/user/transfer",
         {},
         {{"transfer_amount", "100"}},
         {}},

        {"ticketDetail",
         P,
         CALL(Ticket, fetchTicketDetail(21)),
         "GET",
         "public/ticket/detail",
         {{"id", "21"}},
         {},
         {}},
        {"createTicket",
         P,
         CALL(bool, createTicket(QStringLiteral("S"), 2, QStringLiteral("M"))),
         "POST",
         "public/ticket/",
         {},
         {},
         Json{{"title", "S"}, {"description", "M"}}},
        {"closeTicket",
         P,
         CALL(bool, closeTicket(21)),
         "PUT",
         "public/ticket/",
         {},
         {},
         // 4 is the server's closed state (1 would reopen the ticket as pending).
         Json{{"id", 21}, {"status", 4}}},
        {"replyTicket",
         P,
         CALL(bool, replyTicket(21, QStringLiteral("R"))),
         "POST",
         "public/ticket/follow",
         {},
         {},
         // A text follow as the server's own user pages write it.
         Json{{"ticket_id", 21}, {"from", "User"}, {"type", 1}, {"content", "R"}}},
        {"knowledge",
         P,
         CALL(KnowledgeListResponse, fetchKnowledgeList(QStringLiteral("en"))),
         "GET",
         "public/document/list",
         {},
         {},
         {}},
        {"article",
         P,
         CALL(KnowledgeDetailResponse, fetchKnowledgeDetail(2, QStringLiteral("en"))),
         "GET",
         "public/document/detail",
         {{"id", "2"}},
         {},
         {}},
        {"notices",
         P,
         CALL(ApiService::NoticeList, fetchNotices()),
         "GET",
         "public/announcement/list",
         {{"page", "1"}, {"size", "50"}},
         {},
         {}},
        {"invites",
         P,
         CALL(InviteCodeResponse, fetchInviteCodes()),
         "GET",
         "public/user/affiliate/count",
         {},
         {},
         {}},
        {"traffic",
         P,
         CALL(ApiService::TrafficLogList, fetchTrafficLogs()),
         "GET",
         "public/user/traffic_stats",
         {{"days", "30"}},
         {},
         {}},
        {"password",
         P,
         CALL(bool, changePassword(QStringLiteral("demo-password"), QStringLiteral("new-pass"))),
         "POST",
         "public/user/changePassword",
         {},
         {},
         Json{{"old_password", "demo-password"}, {"new_password", "new-pass"}}},
        {"newPeriod",
         P,
         CALL(void, startNextSubscriptionPeriod()),
         "POST",
         "public/user/newPeriod",
         {},
         {},
         {},
         ""},
        {"commission",
         P,
         CALL(CommissionRecordsResponse, fetchCommissionDetails()),
         "GET",
         "public/user/commission_log",
         {{"page", "1"}, {"size", "50"}},
         {},
         {}},
        {"withdraw",
         P,
         CALL(bool, submitWithdraw(QStringLiteral("acc"), QStringLiteral("Alipay"))),
         "POST",
         "public/user/commission_withdraw",
         {},
         {},
         Json{{"amount", 678}, {"content", "Alipay: acc"}}},
        {"transfer",
         P,
         CALL(bool, transferCommission(100)),
         "POST",
         "public/user/commission_withdraw",
         {},
         {},
         Json{{"amount", 100}, {"content", "transfer_to_balance"}}},
    };
}

// Joins the fixture with a row of the table: the fixture already is a test class, so only the
// parameter interface is added.
class RequestShapeTest : public PanelContentTest, public ::testing::WithParamInterface<Shape>
{
};

// Makes the call and inspects what the panel recorded. The call's own outcome plays no part, so a
// row stays valid even if the panel's answer makes the call fail.
TEST_P(RequestShapeTest, SendsTheRequestOfTheDialect)
{
    const Shape &shape = GetParam();
    signIn(shape.dialect);
    shape.call(api());
    // Filters by method and path, so other requests the client makes along the way, to a different
    // route, do not disturb the count.
    const auto sent = panel.requestsTo(shape.method, pathOf(shape.dialect, shape.path));
    // Exactly one: a missing request fails, and so does a repeated one. It has to stop the test,
    // because the first element is read next.
    ASSERT_EQ(sent.size(), 1u);
    const testpanel::RecordedRequest &request = sent[0];
    // The whole header value must equal the token, so any scheme word in front of it would fail.
    EXPECT_EQ(request.header("authorization"), tokenOf(shape.dialect));
    for (const auto &[key, value] : shape.query) {
        EXPECT_EQ(request.queryParam(key), value) << key;
    }
    // The loop above proves nothing for an empty list, so here a legacy GET without listed
    // parameters must have an empty query. Ppanel rows are left out of this: their knowledge row
    // passes "en" to the call and lists no parameter, and an extra one would not fail it.
    if (shape.query.empty() && shape.dialect == Dialect::legacy && std::string(shape.method) == "GET") {
        EXPECT_EQ(request.query, "");
    }
    if (!shape.form.empty()) {
        EXPECT_EQ(request.formFields(), shape.form);
    }
    // Compares two optionals, so a request without JSON is a mismatch, not an exception. The
    // comparison covers the whole document: a surplus key fails as much as a missing one.
    if (shape.json) {
        EXPECT_EQ(request.json(), shape.json);
    }
    // Tests the pointer, not the text. A row with "" therefore is checked and demands that no type
    // was sent, while a row that leaves the field out is skipped.
    if (shape.contentType) {
        EXPECT_EQ(request.contentType, shape.contentType);
    }
    // These rows have neither form nor JSON, so the checks above say nothing about their body. The
    // row's name selects this check in both dialects and must be kept in step with the table.
    if (std::string(shape.name) == "newPeriod") {
        EXPECT_EQ(request.body, "");
    }
}

// Test names must be unique in a suite. Operations such as "tickets" and "knowledge" may exist for
// both dialects, hence names like "legacy_knowledge" and "ppanel_knowledge".
INSTANTIATE_TEST_SUITE_P(Operations, RequestShapeTest, ::testing::ValuesIn(shapes()), [](const auto &info) {
    return dialectName(info.param.dialect) + "_" + info.param.name;
});

// ---- Replies and results ----

struct ReplyCase
{
    const char *name;
    Dialect dialect;
    // Method and path name the one route whose answer is replaced. It need not be the sole route
    // the call uses.
    const char *method;
    const char *path;
    Reply reply;
    std::function<std::string(ApiService &)> call;
    // The outcome as text: a leading "!" marks a failure and is followed by its message, anything
    // else is the rendered result, and "done" stands for a call that succeeds without a value.
    std::string expected;
};

// This and the functions that follow give a call fixed arguments and render its outcome. Several
// serve both the reply table and the signed-out table. The ids and texts hardly matter, because in
// those tables the reply is fixed or no request is made.
std::string tickets(ApiService &a)
{
    return outcomeOf<ApiService::TicketList>(a.fetchTickets(), showCount<ApiService::TicketList>);
}
std::string createTicket(ApiService &a)
{
    return outcomeOf<bool>(a.createTicket(QStringLiteral("s"), 0, QStringLiteral("m")), showBool);
}
std::string closeTicket(ApiService &a)
{
    return outcomeOf<bool>(a.closeTicket(1), showBool);
}
std::string replyTicket(ApiService &a)
{
    return outcomeOf<bool>(a.replyTicket(1, QStringLiteral("m")), showBool);
}
std::string knowledge(ApiService &a)
{
    // Counts categories, not articles. A reply whose articles were dropped but whose category
    // stayed would still give the same number; knowledgeItems shows the articles themselves.
    return outcomeOf<KnowledgeListResponse>(
        a.fetchKnowledgeList(QStringLiteral("en")),
        [](const KnowledgeListResponse &r) { return showCount(r.categories); });
}
// "category:id title,id title" for each category.
std::string knowledgeItems(ApiService &a)
{
    return outcomeOf<KnowledgeListResponse>(
        a.fetchKnowledgeList(QStringLiteral("en")), [](const KnowledgeListResponse &r) {
            std::string out;
            for (const KnowledgeCategory &category : r.categories) {
                out += category.name.toStdString() + ":";
                // The comma goes before every item but the first. Nothing separates one category
                // from the next, so the text is easiest to read with a single category, as in
                // "Setup:42 Import,43 7".
                for (qsizetype i = 0; i < category.items.size(); ++i)
                    out += (i ? "," : "") + std::to_string(category.items[i].id) + " " +
                           category.items[i].title.toStdString();
            }
            return out;
        });
}
std::string article(ApiService &a)
{
    return outcomeOf<KnowledgeDetailResponse>(
        a.fetchKnowledgeDetail(1, QStringLiteral("en")),
        [](const KnowledgeDetailResponse &r) { return r.data.body.toStdString(); });
}
std::string notices(ApiService &a)
{
    // Passes true, unlike the row in the request table. The paging test calls this several times
    // on one client and counts requests, so each call has to reach the panel and not be answered
    // from the cache.
    return outcomeOf<ApiService::NoticeList>(a.fetchNotices(true), showCount<ApiService::NoticeList>);
}
std::string invites(ApiService &a)
{
    return outcomeOf<InviteCodeResponse>(a.fetchInviteCodes(), [](const InviteCodeResponse &r) {
        // Gives "codes/rate", so "1/10" means one code at a rate of 10.
        return std::to_string(r.codes.size()) + "/" + std::to_string(r.commissionRate());
    });
}
std::string traffic(ApiService &a)
{
    return outcomeOf<ApiService::TrafficLogList>(a.fetchTrafficLogs(),
                                                 [](const ApiService::TrafficLogList &logs) {
                                                     // Joins the values with no separator to make the
                                                     // order visible: rows 1 and 2 give "12" when kept in
                                                     // order and "21" when reversed. Use one-digit values
                                                     // in new cases, or the result becomes ambiguous.
                                                     std::string out;
                                                     for (const TrafficLog &log : logs)
                                                         out += std::to_string(log.u);
                                                     return out;
                                                 });
}
std::string password(ApiService &a)
{
    return outcomeOf<bool>(a.changePassword(QStringLiteral("a"), QStringLiteral("b")), showBool);
}
std::string newPeriod(ApiService &a)
{
    // Needs no renderer, as there is no value to show: success reads "done".
    return outcomeOf(a.startNextSubscriptionPeriod());
}
std::string commission(ApiService &a)
{
    return outcomeOf<CommissionRecordsResponse>(
        a.fetchCommissionDetails(), [](const CommissionRecordsResponse &r) {
            // Gives "rows/total". The two are shown apart because the total comes with the result
            // as its own field and need not equal the number of rows.
            return std::to_string(r.data.size()) + "/" + std::to_string(r.total);
        });
}
std::string createInvite(ApiService &a)
{
    return outcomeOf(a.createInviteCode());
}
std::string withdraw(ApiService &a)
{
    return outcomeOf<bool>(a.submitWithdraw(QStringLiteral("acc"), QStringLiteral("m")), showBool);
}
std::string transfer(ApiService &a)
{
    return outcomeOf<bool>(a.transferCommission(100), showBool);
}
std::string withdrawConfig(ApiService &a)
{
    // Dumped without indentation, so the expected text must be written without spaces after colons
    // and commas.
    return outcomeOf<Json>(a.fetchWithdrawConfig(), [](const Json &config) { return config.dump(); });
}

// Throws on malformed text. A typing error in a row thus surfaces while the table is being built,
// not as a failure of that one test.
Json j(const char *text)
{
    return Json::parse(text);
}

// An HTML page sent with status 200, though its text speaks of a 502. The status alone looks like
// success, so the client has to notice that the body is no panel answer.
Reply proxyPage()
{
    return Reply::text(200, "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>", "text/html");
}

// Pairs one reply with the outcome it must lead to. Ppanel can refuse in two ways, and the rows
// keep them apart: through the code inside the envelope, or through the HTTP status. They may end
// differently: a failing envelope for notices gives an empty list, "0", while status 500 with a
// msg gives "!m".
std::vector<ReplyCase> replyCases()
{
    const Dialect L = Dialect::legacy;
    const Dialect P = Dialect::ppanel;
    // Expected when the reply has a good status but its data is no list. If the panel sent a
    // message and no data, that message is shown instead, trimmed: " refused " becomes "!refused".
    const std::string abnormalTickets = "!Failed to get ticket list, server returned abnormal data";
    // What counts as success differs by operation. A data of 1 means "true" for creating a ticket
    // and "done" for newPeriod, but a failure for createInvite; a withdrawal accepts "TRUE" and
    // reads "yes" as false. In lists, bad rows are dropped one by one: of ids 1, a bare 3,
    // "broken" and 2, two tickets remain, while the id "7" is numeric text and stays. A 404 for
    // the ppanel password still ends in "true", because the client goes on to another route.
    return {
        {"ticketsKeepOnlyMaps", L, "GET", "/user/ticket/fetch",
         Reply::json(j(R"({"data": [{"id": 1}, 3, {"id": "broken"}, {"id": 2}]})")), tickets, "2"},
        // Ids and subjects that arrive as text or numbers keep their ticket in the list.
        {"ticketsNumericTextKept", L, "GET", "/user/ticket/fetch",
         Reply::json(j(R"({"data": [{"id": "7", "subject": 2024, "created_at": "1714521600"}]})")), tickets, "1"},
        {"ticketsMessageWithEmptyList", L, "GET", "/user/ticket/fetch",
         Reply::json(j(R"({"message": "m", "data": []})")), tickets, "0"},
        {"ticketsMessageWithoutData", L, "GET", "/user/ticket/fetch",
         Reply::json(j(R"({"message": " refused "})")), tickets, "!refused"},
        {"ticketsExpired", L, "GET", "/user/ticket/fetch", Reply::json(401, j(R"({"message": "x"})")),
         tickets, "!Login status has expired, please log in again"},
        {"ticketsNotAList", L, "GET", "/user/ticket/fetch", Reply::json(j(R"({"data": "x"})")), tickets,
         abnormalTickets},
        {"ticketsPpanelEnvelopeRows", P, "GET", "public/ticket/list",
         Reply::envelope(j(R"({"list": [{"id": 1}, "x"], "total": 2})")), tickets, "1"},
        {"ticketsPpanelRefusal", P, "GET", "public/ticket/list",
         Reply::envelope(nullptr, 401, "Please sign in"), tickets, "!Please sign in"},
        {"createDataOne", L, "POST", "/user/ticket/save", Reply::json(j(R"({"data": 1})")), createTicket,
         "true"},
        {"createDataZero", L, "POST", "/user/ticket/save", Reply::json(j(R"({"data": 0})")), createTicket,
         "false"},
        {"createDataFalse", L, "POST", "/user/ticket/save", Reply::json(j(R"({"data": false})")),
         createTicket, "false"},
        {"createRefused", L, "POST", "/user/ticket/save",
         Reply::json(422, j(R"({"message": "too long", "data": 1})")), createTicket, "!too long"},
        {"createServerErrorWithData", L, "POST", "/user/ticket/save",
         Reply::json(500, j(R"({"message": "busy", "data": 1})")), createTicket, "!busy"},
        {"closeServerErrorWithData", L, "POST", "/user/ticket/close",
         Reply::json(500, j(R"({"message": "busy", "data": 1})")), closeTicket,
         "!Failed to close ticket, server returned abnormal data"},
        {"createPpanelRefusedEnvelope", P, "POST", "public/ticket/", Reply::envelope(nullptr, 500, "no"),
         createTicket, "!no"},
        {"closePpanelDone", P, "PUT", "public/ticket/", Reply::envelope(nullptr), closeTicket, "true"},
        {"replyDataZero", L, "POST", "/user/ticket/reply", Reply::json(j(R"({"data": 0})")), replyTicket,
         "false"},
        {"replyDataText", L, "POST", "/user/ticket/reply", Reply::json(j(R"({"data": ""})")), replyTicket,
         "true"},
        {"replyRefusedWithData", L, "POST", "/user/ticket/reply",
         Reply::json(422, j(R"({"message": "closed", "data": true})")), replyTicket, "!closed"},
        {"replyNotAnObject", L, "POST", "/user/ticket/reply", Reply::text(200, "ok"), replyTicket,
         "!Failed to reply ticket, server returned abnormal data"},
        {"replyPpanelRefusedEnvelope", P, "POST", "public/ticket/follow",
         Reply::envelope(nullptr, 400, "closed"), replyTicket, "!closed"},
        {"replyPpanelServerError", P, "POST", "public/ticket/follow",
         Reply::json(500, j(R"({"msg": "down"})")), replyTicket, "!down"},
        {"replyPpanelServerErrorSilent", P, "POST", "public/ticket/follow", Reply::json(500, j("{}")),
         replyTicket, "!Failed to reply ticket, server returned abnormal data"},
        {"knowledgeNotFound", L, "GET", "/user/knowledge/fetch", Reply::json(404, j("{}")), knowledge,
         "!Failed to get knowledge list: HTTP 404"},
        {"knowledgeEmptyList", L, "GET", "/user/knowledge/fetch", Reply::json(j(R"({"data": []})")),
         knowledge, "0"},
        {"knowledgeNoData", L, "GET", "/user/knowledge/fetch", Reply::json(j(R"({"data": null})")), knowledge,
         "!Failed to get knowledge list: data is empty"},
        {"knowledgeWrongData", L, "GET", "/user/knowledge/fetch", Reply::json(j(R"({"data": 3})")), knowledge,
         "!Failed to get knowledge list: data format error"},
        {"knowledgeTextIdKept", L, "GET", "/user/knowledge/fetch",
         Reply::json(j(R"({"data": {"Setup": [{"id": "42", "title": "Import"}, {"id": 43, "title": 7}]}})")),
         knowledgeItems, "Setup:42 Import,43 7"},
        {"knowledgeEmptyBody", L, "GET", "/user/knowledge/fetch", Reply::text(200, ""), knowledge,
         "!Failed to get knowledge list: response data is empty"},
        {"knowledgePpanelRefusal", P, "GET", "public/document/list", Reply::envelope(nullptr, 500, "closed"),
         knowledge, "!closed"},
        {"knowledgePpanelStatus", P, "GET", "public/document/list", Reply::json(503, j("{}")), knowledge,
         "!Failed to get knowledge list: HTTP 503"},
        {"articleDataList", L, "GET", "/user/knowledge/fetch", Reply::json(j(R"({"data": []})")), article,
         "!Failed to get knowledge detail: data format error"},
        {"articleNotFound", L, "GET", "/user/knowledge/fetch", Reply::json(404, j("{}")), article,
         "!Failed to get knowledge detail: HTTP 404"},
        {"articleFound", L, "GET", "/user/knowledge/fetch", Reply::json(j(R"({"data": {"body": "B"}})")),
         article, "B"},
        {"articleHiddenWithMsg", P, "GET", "public/document/detail",
         Reply::json(j(R"({"code": 200, "msg": "hidden", "data": {"show": false}})")), article, "!hidden"},
        {"articleHiddenSilent", P, "GET", "public/document/detail",
         Reply::json(j(R"({"data": {"show": 0}})")), article,
         "!Failed to get knowledge detail: data is empty"},
        {"articleWithoutShow", P, "GET", "public/document/detail", Reply::envelope(j(R"({"content": "C"})")),
         article, "C"},
        {"noticesMessageNullData", L, "GET", "/user/notice/fetch",
         Reply::json(j(R"({"message": "no", "data": null})")), notices, "!no"},
        {"noticesDataObject", L, "GET", "/user/notice/fetch", Reply::json(j(R"({"data": {}})")), notices,
         "!Failed to get notice info, server returned abnormal data"},
        {"noticesNotFoundIsEmpty", L, "GET", "/user/notice/fetch", Reply::json(404, j("{}")), notices, "0"},
        {"noticesServerDown", L, "GET", "/user/notice/fetch",
         Reply::json(502, j(R"({"message": "gateway"})")), notices, "!gateway"},
        {"noticesPpanelFailingEnvelope", P, "GET", "public/announcement/list",
         Reply::envelope(nullptr, 500, "x"), notices, "0"},
        {"noticesPpanelStatusWithMsg", P, "GET", "public/announcement/list",
         Reply::json(500, j(R"({"msg": "m"})")), notices, "!m"},
        {"noticesPpanelStatus", P, "GET", "public/announcement/list", Reply::json(500, j("{}")), notices,
         "!Failed to get notice info, server returned abnormal data: HTTP 500"},
        // A page of a proxy in front of the panel is no answer, never an empty list.
        {"noticesPpanelProxyPage", P, "GET", "public/announcement/list", proxyPage(), notices,
         "!Failed to get notice info, server returned abnormal data"},
        {"knowledgePpanelProxyPage", P, "GET", "public/document/list", proxyPage(), knowledge,
         "!" + appLocalizations().getKnowledgeListFailedFormatError().toStdString()},
        {"commissionPpanelProxyPage", P, "GET", "public/user/commission_log", proxyPage(), commission,
         "!" + appLocalizations().getCommissionFailed().toStdString()},
        {"invitesBadGateway", L, "GET", "/user/invite/fetch", Reply::json(502, j("{}")), invites,
         "!Failed to get invite code: HTTP 502"},
        {"invitesMissingStat", L, "GET", "/user/invite/fetch", Reply::json(j(R"({"data": {"codes": []}})")),
         invites, "!Failed to get invite code: missing required data fields"},
        {"invitesNotAMap", L, "GET", "/user/invite/fetch", Reply::json(j(R"({"data": [1]})")), invites,
         "!Failed to get invite code: data format error"},
        {"invitesPpanelCountsRefused", P, "GET", "public/user/affiliate/count",
         Reply::json(403, j(R"({"msg": "denied"})")), invites, "!denied"},
        {"invitesPpanelCountsFailing", P, "GET", "public/user/affiliate/count",
         Reply::envelope(nullptr, 500, "x"), invites, "1/10"},
        {"trafficLegacyKeepsOrder", L, "GET", "/user/stat/getTrafficLog",
         Reply::json(j(R"({"data": [{"u": 1, "record_at": 1}, {"u": 2, "record_at": 2}, "x"]})")), traffic,
         "12"},
        {"trafficLegacyWrongData", L, "GET", "/user/stat/getTrafficLog", Reply::json(j(R"({"data": {}})")),
         traffic, "!Failed to get traffic log"},
        {"trafficLegacyRefused", L, "GET", "/user/stat/getTrafficLog",
         Reply::json(400, j(R"({"msg": "nope"})")), traffic, "!nope"},
        {"trafficPpanelRecordsNewestFirst", P, "GET", "public/user/traffic_stats",
         Reply::envelope(j(R"({"records": [{"u": 1, "timestamp": 1}, {"u": 2, "timestamp": 2}]})")), traffic,
         "21"},
        {"trafficPpanelEmptyLog", P, "GET", "public/user/traffic_stats",
         Reply::envelope(j(R"({"list": []})"), 200, "ok"), traffic, ""},
        {"trafficPpanelRefused", P, "GET", "public/user/traffic_stats",
         Reply::envelope(nullptr, 500, "later"), traffic, "!later"},
        {"withdrawConfigLegacy", L, "GET", "/user/comm/config", Reply::json(j(R"({"data": {"a": 1}})")),
         withdrawConfig, R"({"a":1})"},
        {"withdrawConfigWrongData", L, "GET", "/user/comm/config", Reply::json(j(R"({"data": 1})")),
         withdrawConfig, "!Failed to get withdraw config, incorrect data format returned by server"},
        {"withdrawConfigPpanelSite", P, "GET", "common/site/config",
         Reply::envelope(j(R"({"currency": {"currency_symbol": "$"}, "withdraw": {"list": ["x"]}})")),
         withdrawConfig, R"({"currency_symbol":"$","withdraw_methods":["x"]})"},
        {"passwordDataFalse", L, "POST", "/user/changePassword", Reply::json(j(R"({"data": false})")),
         password, "!Failed to change password"},
        {"passwordPpanelPublishedRoute", P, "POST", "public/user/changePassword",
         Reply::json(404, j(R"({"msg": "404 page not found"})")), password, "true"},
        {"passwordPpanelMessage", P, "POST", "public/user/changePassword",
         Reply::json(j(R"({"code": 400, "message": "wrong"})")), password, "!wrong"},
        {"newPeriodMessageNullData", L, "POST", "/user/newPeriod",
         Reply::json(j(R"({"message": "not now", "data": null})")), newPeriod, "!not now"},
        {"newPeriodDataOne", L, "POST", "/user/newPeriod", Reply::json(j(R"({"data": 1})")), newPeriod,
         "done"},
        {"newPeriodPpanelFalse", P, "POST", "public/user/newPeriod", Reply::envelope(false), newPeriod,
         "!Operation failed, please try again later."},
        {"commissionServerError", L, "GET", "/user/invite/details", Reply::json(500, j("{}")), commission,
         "!Failed to get commission records: HTTP 500"},
        {"commissionBadTradeNo", L, "GET", "/user/invite/details",
         Reply::json(j(R"({"data": [{"trade_no": 1}]})")), commission,
         "!Failed to get commission records"},
        {"commissionPpanelFailingEnvelope", P, "GET", "public/user/commission_log",
         Reply::json(j(R"({"code": 500, "data": null})")), commission, "0/0"},
        {"createInviteTooMany", L, "GET", "/user/invite/save", Reply::text(429, ""), createInvite,
         "!Server error (429)"},
        {"createInviteDataOneWithMessage", L, "GET", "/user/invite/save",
         Reply::json(j(R"({"data": 1, "message": "limit"})")), createInvite, "!limit"},
        {"createInviteDataOne", L, "GET", "/user/invite/save", Reply::json(j(R"({"data": 1})")), createInvite,
         "!Failed to create invite code"},
        {"createInviteNoData", L, "GET", "/user/invite/save", Reply::json(j(R"({"x": 1})")), createInvite,
         "!Failed to create invite code: invalid response data"},
        // A message key the panel left untranslated is no text for the user.
        {"withdrawUntranslatedKey", L, "POST", "/user/ticket/withdraw",
         Reply::json(500, j(R"({"message": "user.ticket.withdraw.not_support_withdraw"})")), withdraw,
         "!" + appLocalizations().submitWithdrawFailed().toStdString()},
        {"withdrawTrueInCapitals", L, "POST", "/user/ticket/withdraw", Reply::json(j(R"({"data": "TRUE"})")),
         withdraw, "true"},
        {"withdrawDataZero", L, "POST", "/user/ticket/withdraw", Reply::json(j(R"({"data": 0})")), withdraw,
         "false"},
        {"withdrawOtherWord", L, "POST", "/user/ticket/withdraw", Reply::json(j(R"({"data": "yes"})")),
         withdraw, "false"},
        {"withdrawPpanelRefusedEnvelope", P, "POST", "public/user/commission_withdraw",
         Reply::envelope(nullptr, 400, "too small"), withdraw, "!too small"},
        {"transferTrue", L, "POST", "/user/transfer", Reply::json(j(R"({"data": true})")), transfer, "true"},
        {"transferNotAnObject", L, "POST", "/user/transfer", Reply::text(200, "ok"), transfer,
         "!Failed to transfer commission, server returned abnormal data"},
        {"transferPpanelRefusedEnvelope", P, "POST", "public/user/commission_withdraw",
         Reply::envelope(nullptr, 500), transfer,
         "!Failed to transfer commission, server returned abnormal data"},
    };
}

// Pairs the fixture with one row of replyCases.
class ReplyTest : public PanelContentTest, public ::testing::WithParamInterface<ReplyCase>
{
};

// Replaces one answer, runs the call and compares the text. A single comparison covers success,
// refusal and unreadable replies alike.
TEST_P(ReplyTest, GivesTheResultOrTheFailureText)
{
    const ReplyCase &c = GetParam();
    signIn(c.dialect);
    // Installed after signing in and for this route alone; the others keep the panel's own
    // answers. The ppanel invite row relies on that: with its count route failing, the result is
    // still "1/10".
    panel.route(c.method, pathOf(c.dialect, c.path), c.reply);
    EXPECT_EQ(c.call(api()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(replyCases()), [](const auto &info) {
    return dialectName(info.param.dialect) + "_" + info.param.name;
});

// ---- Without a token ----

struct SignedOutCase
{
    const char *name;
    std::function<std::string(ApiService &)> call;
    // The message without the leading "!", which the test adds.
    std::string text;
};

// The parameter is a pair of dialect and case, so each case runs once per dialect with the same
// expected text.
class SignedOutTest : public PanelContentTest,
                      public ::testing::WithParamInterface<std::tuple<Dialect, SignedOutCase>>
{
};

TEST_P(SignedOutTest, FailsBeforeAnyRequest)
{
    const auto &[dialect, c] = GetParam();
    // Chooses the dialect without signIn, so no token is saved.
    useDialect(dialect);
    EXPECT_EQ(c.call(api()), "!" + c.text);
    // A failure message alone could also come from a refusal by the panel; the zero count proves
    // that the client stopped by itself.
    EXPECT_EQ(panel.requestCount(), 0u);
}

// Combines two dialects with fifteen cases into thirty tests. The knowledge calls are absent
// because they do not behave alike in both dialects; the next test covers them.
INSTANTIATE_TEST_SUITE_P(
    Operations, SignedOutTest,
    ::testing::Combine(
        ::testing::Values(Dialect::legacy, Dialect::ppanel),
        ::testing::Values(
            SignedOutCase{"tickets", tickets, "Not logged in, unable to get ticket list"},
            SignedOutCase{"detail",
                          [](ApiService &a) {
                              // The ticket is never meant to arrive. If it did, the empty text
                              // would differ from the expected failure and the test would fail.
                              return outcomeOf<Ticket>(a.fetchTicketDetail(1),
                                                       [](const Ticket &) { return ""; });
                          },
                          "Not logged in, unable to get ticket detail"},
            SignedOutCase{"create", createTicket, "Not logged in, unable to create ticket"},
            SignedOutCase{"close", closeTicket, "Not logged in, unable to close ticket"},
            SignedOutCase{"reply", replyTicket, "Not logged in, unable to reply ticket"},
            SignedOutCase{"notices", notices, "Not logged in, unable to get notice info"},
            SignedOutCase{"invites", invites, "Not logged in, unable to get invite code info"},
            SignedOutCase{"traffic", traffic, "Not logged in, unable to get traffic log"},
            SignedOutCase{"withdrawConfig", withdrawConfig, "Not logged in, unable to get withdraw config"},
            SignedOutCase{"password", password, "Not logged in, unable to change password"},
            SignedOutCase{"newPeriod", newPeriod, "Not logged in, unable to get subscription info"},
            SignedOutCase{"commission", commission, "Not logged in, unable to get commission records"},
            SignedOutCase{"createInvite", createInvite, "Not logged in, unable to create invite code"},
            SignedOutCase{"withdraw", withdraw, "Not logged in, unable to submit withdraw application"},
            SignedOutCase{"transfer", transfer, "Not logged in, unable to transfer commission"})),
    [](const auto &info) {
        return dialectName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// Stays without a token throughout. Legacy must refuse both knowledge calls by itself, whereas
// ppanel must answer them.
TEST_F(PanelContentTest, TheKnowledgeBaseIsPublicOnlyOnPpanel)
{
    useDialect(Dialect::legacy);
    EXPECT_EQ(knowledge(api()), "!Not logged in, unable to get knowledge list");
    EXPECT_EQ(article(api()), "!Not logged in, unable to get knowledge detail");
    // Counted before switching to ppanel, whose calls do send requests.
    EXPECT_EQ(panel.requestCount(), 0u);

    useDialect(Dialect::ppanel);
    EXPECT_EQ(knowledge(api()), "2");
    EXPECT_EQ(outcomeOf<KnowledgeDetailResponse>(api().fetchKnowledgeDetail(0, QStringLiteral("en")),
                                                 [](const KnowledgeDetailResponse &) { return "read"; }),
              "!Failed to get knowledge detail: data is empty");
    // Shows that article id 0 was turned down by the client and not by the panel. It must come
    // before the next line, which reads a real article through this same route.
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("public/document/detail")), 0u);
    EXPECT_EQ(article(api()), "Open the dashboard and press Update.");
}

// ---- The seeded content, end to end ----

class SeededContentTest : public PanelContentTest, public ::testing::WithParamInterface<Dialect>
{
};

// Runs the same walk-through once per dialect, so the steps are shared and differing figures are
// chosen in place.
INSTANTIATE_TEST_SUITE_P(BothDialects, SeededContentTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) { return dialectName(info.param); });

// One long scenario in which order matters: the reply clears the unread mark, the new ticket
// shifts the list, and the transfer needs the untouched commission. A step inserted in the middle
// can change the counts expected further down.
TEST_P(SeededContentTest, ReadsAndChangesTicketsAndReadsTheAccountPages)
{
    const Dialect dialect = GetParam();
    signIn(dialect);

    // Both lists hold the closed ticket after the open one.
    ApiService::TicketList list = run(api().fetchTickets());
    // Stops the test on a wrong size, since the entries are read by index right after.
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].hasUnreadReply());
    EXPECT_FALSE(list[1].isOpen());
    // Taken from the list, so the same steps work whatever id each dialect's panel has seeded. It
    // is read now because a ticket created later takes the first place.
    const qint64 openId = list[0].id;
    if (dialect == Dialect::ppanel) {
        // Status 2 (waiting for the user) is open; the operators' follows are theirs, the last a picture.
        const Ticket seeded = run(api().fetchTicketDetail(openId));
        // Guards the reads below, which dereference the messages and use indexes up to 2.
        ASSERT_EQ(seeded.messageCount(), 3);
        EXPECT_FALSE((*seeded.messages)[1].isMe);
        EXPECT_FALSE((*seeded.messages)[1].isImage);
        EXPECT_FALSE((*seeded.messages)[2].isMe);
        EXPECT_TRUE((*seeded.messages)[2].isImage);
        // A picture travels inside the message text as a data URL, so no further download is
        // involved in this check.
        EXPECT_TRUE((*seeded.messages)[2].message.startsWith(QStringLiteral("data:image/png;base64,")));
    }

    EXPECT_TRUE(run(api().replyTicket(openId, QStringLiteral("Still slow"))));
    const Ticket answered = run(api().fetchTicketDetail(openId));
    // Must hold before the last message is read: with no messages there would be nothing to
    // dereference.
    ASSERT_FALSE(answered.messageCount() == 0);
    EXPECT_EQ(answered.messages->back().message, QStringLiteral("Still slow"));
    EXPECT_TRUE(answered.messages->back().isMe);
    // The ticket counted as unread at the start; once the user's own message is the last one, it
    // no longer does.
    EXPECT_FALSE(answered.hasUnreadReply());

    EXPECT_TRUE(run(api().createTicket(QStringLiteral("New"), 1, QStringLiteral("Body"))));
    list = run(api().fetchTickets());
    ASSERT_EQ(list.size(), 3);
    // The newest ticket comes first, so its id can be taken from the head of the list for closing.
    EXPECT_EQ(list[0].subject, QStringLiteral("New"));
    EXPECT_TRUE(list[0].isOpen());
    EXPECT_TRUE(run(api().closeTicket(list[0].id)));
    list = run(api().fetchTickets());
    // Closing keeps the ticket: there are still three, and the closed one is still at the head.
    // Only its open state changes.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].subject, QStringLiteral("New"));
    EXPECT_FALSE(list[0].isOpen());

    // From here on this local hides the function of the same name within the test.
    const KnowledgeListResponse knowledge = run(api().fetchKnowledgeList(QStringLiteral("en")));
    ASSERT_EQ(knowledge.categories.size(), 2u);
    EXPECT_EQ(knowledge.categories[0].name, QStringLiteral("Getting started"));

    const ApiService::NoticeList rows = run(api().fetchNotices());
    // Works on the fetched rows and picks those meant for this client. The id checked below is
    // that of the first row left after filtering, which need not be the first one fetched.
    const NoticeRows mine = filterNoticesForCurrentClient(rows);
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine[0]["id"], dialect == Dialect::legacy ? 31 : 42);

    const CommissionRecordsResponse log = run(api().fetchCommissionDetails());
    EXPECT_EQ(log.total, dialect == Dialect::legacy ? 2 : 5);
    if (dialect == Dialect::ppanel) {
        // Refunds, withdrawals and moves to the balance (333, 334, 336) are money out.
        std::vector<qint64> amounts;
        for (const CommissionRecord &record : log.data)
            amounts.push_back(record.getAmount);
        // Checks sign and order together: two amounts come in, three go out and are negative. The
        // extra parentheses keep the preprocessor from splitting the braces at their commas.
        EXPECT_EQ(amounts, (std::vector<qint64>{300, 900, -300, -500, -78}));
    }
    const ApiService::TrafficLogList logs = run(api().fetchTrafficLogs());
    EXPECT_EQ(logs.size(), 3);
    const Json config = run(api().fetchWithdrawConfig());
    EXPECT_EQ(config["currency_symbol"], "¥");

    // Read before the transfer and kept as a number, because the comparison below needs the
    // earlier value.
    const std::int64_t balanceBefore = panel.account(dialect, emailOf(dialect))->balance;
    EXPECT_TRUE(run(api().transferCommission(78)));
    // The commission goes down at once in both dialects: 678 less 78 leaves 600. The dialects
    // differ in the balance alone.
    EXPECT_EQ(panel.account(dialect, emailOf(dialect))->commissionBalance, 600);
    // The PPanel transfer is a withdrawal request: the balance moves only once the operators settle it.
    EXPECT_EQ(panel.account(dialect, emailOf(dialect))->balance, balanceBefore + (dialect == Dialect::legacy ? 78 : 0));
    // The PPanel server has no "changePassword" route: its own takes the new password alone.
    EXPECT_TRUE(run(api().changePassword(qs(FakePanel::legacyDemoPassword), QStringLiteral("changed-pass"))));
    EXPECT_EQ(panel.account(dialect, emailOf(dialect))->password, "changed-pass");
    if (dialect == Dialect::ppanel) {
        // The filter on PUT leaves out the earlier attempt by POST on the other route, so one
        // request means the fallback ran once.
        const auto sent = panel.requestsTo("PUT", ppanelPath("public/user/password"));
        ASSERT_EQ(sent.size(), 1u);
        // Compares the whole body, so sending the old password along would fail.
        EXPECT_EQ(*sent[0].json(), (Json{{"password", "changed-pass"}}));
    }
    // Also shows that the session still works after the password has changed, since no new sign-in
    // took place.
    EXPECT_EQ(outcomeOf(api().startNextSubscriptionPeriod()), "done");
}

// Replaces the ppanel user record twice, first with a code and no commission, then with a blank
// code, and checks what the invite, withdrawal and transfer calls make of it.
TEST_F(PanelContentTest, PpanelInvitationsComeFromTheUserRecord)
{
    signIn(Dialect::ppanel);
    // Installed after signIn and before the first fetch, so the figures below are built from this
    // record and not from the seeded one.
    panel.route(
        "GET", ppanelPath("public/user/info"),
        Reply::envelope(j(R"({"id": 2, "refer_code": "R2", "commission": 0, "referral_percentage": 0})")));
    const InviteCodeResponse figures = run(api().fetchInviteCodes());
    ASSERT_EQ(figures.codes.size(), 1);
    EXPECT_EQ(figures.codes[0].code, QStringLiteral("R2"));
    // The record gives a percentage of 0, yet the last figure is 10, so a zero there does not
    // become a rate of zero. The 4 and 2400 do not occur in the record either; they come from the
    // panel's other answers.
    EXPECT_EQ(figures.stat, (std::vector<qint64>{4, 2400, 0, 10}));
    // Succeeds while the record has a refer_code; the blank one further down turns the same call
    // into a failure.
    EXPECT_EQ(outcomeOf(api().createInviteCode()), "done");

    // No commission: the withdrawal is refused before any withdrawal request; nothing is sent for 0 cents.
    EXPECT_EQ(withdraw(api()), "!The withdrawal application failed");
    EXPECT_EQ(outcomeOf<bool>(api().transferCommission(0), showBool), "false");
    // One count covers both calls above: the withdrawal that fails and the transfer of 0 that
    // merely reports false.
    EXPECT_EQ(panel.requestCount("POST", ppanelPath("public/user/commission_withdraw")), 0u);

    // Takes the place of the record installed above. The code is two spaces, which must count as
    // having none.
    panel.route("GET", ppanelPath("public/user/info"),
                Reply::envelope(j(R"({"id": 2, "refer_code": "  "})")));
    EXPECT_EQ(createInvite(api()), "!Failed to create invite code");
}

// Checks when the client stops asking for further notice pages: on reaching the announced total,
// on an empty page, or at a fixed limit of pages.
TEST_F(PanelContentTest, LegacyNoticesAreReadPageByPageWithinABound)
{
    signIn(Dialect::legacy);
    // Installs a panel that announces one total and holds another number of rows. The inner
    // function copies both numbers, because it runs when a request arrives, after this call has
    // returned.
    const auto pages = [this](std::int64_t total, std::int64_t rows) {
        panel.route("GET", legacyPath("/user/notice/fetch"), [total, rows](const testpanel::RecordedRequest &request) {
            Json all = Json::array();
            for (std::int64_t i = 0; i < rows; ++i)
                all.push_back(Json{{"id", i + 1}, {"title", "n"}, {"show", 1}});
            // Lets the shared helper cut out the page that the request asks for; the total is then
            // overwritten, so that it can disagree with the rows.
            Reply reply = testpanel::legacyNoticePage(all, request);
            Json body = Json::parse(reply.body);
            body["total"] = total;
            return Reply::json(body);
        });
    };
    struct Case
    {
        // What the panel claims and what it really holds, followed by the notices and requests
        // expected from the client.
        std::int64_t total;
        std::int64_t rows;
        std::size_t notices;
        std::size_t requests;
    };
    // A page holds five rows. Twelve rows arrive as 5, 5 and 2 in three requests. With a total of
    // 9 but 6 rows, the pages hold 5, 1 and 0: the short second page does not end the reading, as
    // 6 is still below 9, but the empty third does. With 1000, twenty pages of five give 100.
    const Case cases[] = {
        {12, 12, 12, 3},   // two full pages and two more
        {5, 5, 5, 1},      // one full page and nothing after it
        {9, 6, 6, 3},      // the total overstates: an empty page ends the reading
        {1000, 1000, 100, 20}, // a total that never ends: twenty pages at most
    };
    for (const Case &c : cases) {
        // Adds the total to a failure message. It identifies the case, as no two share a total.
        SCOPED_TRACE(c.total);
        pages(c.total, c.rows);
        // The cases share one panel, so without this the requests of earlier rounds would be
        // counted again.
        panel.clearRequests();
        EXPECT_EQ(notices(api()), std::to_string(c.notices));
        const auto sent = panel.requestsTo("GET", legacyPath("/user/notice/fetch"));
        // Stops the whole test on a mismatch, remaining cases included, because the requests are
        // read by index below.
        ASSERT_EQ(sent.size(), c.requests);
        // The first page as before, then "current" 2, 3, ...
        EXPECT_EQ(sent[0].queryParam("current"), std::nullopt);
        // The index starts at 0 and pages at 1, so the second request, at index 1, must ask for
        // page "2".
        for (std::size_t i = 1; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].queryParam("current"), std::to_string(i + 1));
    }
}

// When no readable reply arrives, the client cannot tell whether the withdrawal went through. The
// user is therefore told to check the balance, not that the application failed. The body is one
// byte over the limit, the smallest size that triggers this.
TEST_F(PanelContentTest, LegacyWithdrawalTransportFailureAsksToCheckTheBalance)
{
    signIn(Dialect::legacy);
    // A reply over the size cap is a transport failure that is never retried.
    panel.route("POST", legacyPath("/user/ticket/withdraw"),
                Reply::generatedBody(std::uint64_t(ApiService::maxReplyBytes) + 1));
    EXPECT_EQ(withdraw(api()), "!Failed to get API request, please check balance info!");
}

} // namespace
} // namespace sessiontest
