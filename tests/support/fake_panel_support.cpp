// Tickets and customer-service chats of the fake panel for the support pages and the demo: tickets in
// every status with conversations, one ticket whose reply and close the panel refuses, optionally
// thousands of generated tickets, and loopback chat pages of the three chat providers.

#include "fake_panel.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace testpanel {

// A named namespace: the support files of the fake panel build in one batch.
namespace supportdata {

constexpr std::int64_t supportSeededAt = 1714521600; // 2024-05-01 00:00:00 UTC
constexpr std::int64_t hour = 3600;
// The panel refuses to reply to or close this ticket (and a new ticket whose subject says "refuse").
constexpr std::int64_t lockedTicket = 35;

// One ticket as the panel keeps it, independent of dialect. legacyTicket and ppanelTicket turn it
// into the two wire forms and compute values such as the reply status from the lines at that
// moment, so nothing has to be kept in step when a line is added.
struct SupportTicket
{
    std::int64_t id;
    std::string subject;
    std::int64_t level;
    // 0 open, 1 closed, 2 processed.
    std::int64_t status;
    std::int64_t createdAt;
    // (from the user, text, time)
    struct Line
    {
        bool fromUser;
        std::string text;
        // Never earlier than the line before: the last line's time is reported as the ticket's
        // update time, and new lines are dated from it.
        std::int64_t at;
        // `text` is a picture address (PPanel only: the legacy conversation leaves it out).
        bool picture = false;
    };
    // Oldest first. The opening question is the first element, which PPanel shows as the
    // description, and the last one decides whose turn it is.
    std::vector<Line> lines;
};

// What the ticket routes change while the panel runs. Both dialects work on one instance, so a
// ticket created or answered through the legacy routes shows up in the PPanel ones as well.
struct SupportState
{
    // Guards the members below. A route holds it from the lookup until its answer is built,
    // because find hands out pointers into the vector and an insertion at the front moves the
    // tickets.
    std::mutex mutex;
    std::vector<SupportTicket> tickets;
    // Ids of tickets created by request start here, above the seeded 31 to 35 and below the
    // generated ones, which start at 10,000. There is room for 9,500 new tickets in between.
    std::int64_t nextId = 500;
    // Answers the support side gives at the next look at the ticket.
    std::map<std::int64_t, std::string> pendingAnswers;
};

// Builds the start data: five hand-written tickets, newest first, that cover each stored status,
// then `generated` plain ones behind them. Tickets 31 and 32 are both open but end on different
// sides, so their reply status is 1 and 0. A count of zero or less adds none.
std::vector<SupportTicket> seededTickets(int generated)
{
    std::vector<SupportTicket> tickets{
        {31, "Cannot connect after renewal", 1, 0, supportSeededAt + 5 * hour,
         {{true, "Every node times out since I renewed the plan yesterday evening.", supportSeededAt + 5 * hour},
          {false, "Sorry about that. Please update the subscription in the app and try again.", supportSeededAt + 6 * hour},
          {false, ticketPictureDataUrl(), supportSeededAt + 6 * hour + 30, true},
          {false, "If it still fails, send us the time of the last attempt and your network type.", supportSeededAt + 6 * hour + 60}}},
        {32, "Refund for the yearly plan", 2, 0, supportSeededAt + 2 * hour,
         {{true, "I paid twice for the yearly plan, please refund one payment.", supportSeededAt + 2 * hour},
          {false, "We found both payments. Which one should we refund?", supportSeededAt + 3 * hour},
          {true, "The second one, paid at 14:05.", supportSeededAt + 3 * hour + 600}}},
        {lockedTicket, "Account migration (locked by the panel)", 0, 0, supportSeededAt + hour,
         {{true, "Please move my devices to the new account.", supportSeededAt + hour}}},
        {34, "Node list is empty", 1, 2, supportSeededAt - 24 * hour,
         {{true, "The node list is empty after the update.", supportSeededAt - 24 * hour},
          {false, "Fixed on our side, please refresh the subscription.", supportSeededAt - 20 * hour}}},
        {33, "Invoice request", 0, 1, supportSeededAt - 72 * hour,
         {{true, "Please send an invoice for my last order.", supportSeededAt - 72 * hour},
          {false, "The invoice was sent to your e-mail address.", supportSeededAt - 70 * hour}}},
    };
    for (int i = 0; i < generated; ++i) {
        const std::int64_t id = 10'000 + i;
        // The level runs through 0, 1, 2 and the status through 0, 2, 1, 2: i = 0 is open, 1
        // processed, 2 closed, 3 processed, 4 open again. Each ticket is a minute older than the
        // one before, so #61 (i = 60) was created an hour before the seed moment.
        tickets.push_back({id, "Generated ticket #" + std::to_string(i + 1), i % 3, i % 4 == 0 ? 0 : 1 + i % 2,
                           supportSeededAt - i * 60, {{true, "Question number " + std::to_string(i + 1), supportSeededAt - i * 60}}});
    }
    return tickets;
}

// Gives 1 when an open ticket's last line comes from the support side, otherwise 0. Ticket 34 also
// ends with an answer but gives 0, being processed. The test for no lines must stay ahead of
// back(), which is undefined on an empty vector.
std::int64_t replyStatus(const SupportTicket &ticket)
{
    return ticket.status == 0 && !ticket.lines.empty() && !ticket.lines.back().fromUser ? 1 : 0;
}

Json legacyTicket(const SupportTicket &ticket, bool withMessages)
{
    Json json{{"id", ticket.id},
              {"user_id", 1},
              {"subject", ticket.subject},
              {"level", ticket.level},
              {"status", ticket.status},
              {"reply_status", replyStatus(ticket)},
              {"created_at", ticket.createdAt},
              {"updated_at", ticket.lines.empty() ? ticket.createdAt : ticket.lines.back().at}};
    if (withMessages) {
        Json messages = Json::array();
        // Counts only the lines sent, so a skipped picture leaves no gap: ticket 31 has four lines
        // and gives messages 3101, 3102 and 3103. Ids stay distinct between tickets up to 100
        // messages each.
        std::int64_t n = 1;
        for (const auto &line : ticket.lines) {
            // The legacy panel has no pictures in its conversations.
            if (line.picture)
                continue;
            messages.push_back(Json{{"id", ticket.id * 100 + n++},
                                    {"user_id", 1},
                                    {"ticket_id", ticket.id},
                                    {"message", line.text},
                                    {"created_at", line.at},
                                    {"updated_at", line.at},
                                    {"is_me", line.fromUser}});
        }
        json["message"] = std::move(messages);
    }
    return json;
}

// The PPanel status of a ticket: 1 pending, 2 waiting for the user (the operators answered last),
// 3 processed, 4 closed.
std::int64_t ppanelStatus(const SupportTicket &ticket)
{
    // An open ticket splits in two by who wrote last: ticket 31 ends with an answer and gives 2,
    // ticket 32 ends with the user and gives 1.
    if (ticket.status == 0)
        return replyStatus(ticket) == 1 ? 2 : 1;
    return ticket.status == 2 ? 3 : 4;
}

// PPanel: the first line is the description, the others follow rows from "User" or "System", of type 1
// (text) or 2 (a picture address).
Json ppanelTicket(const SupportTicket &ticket)
{
    Json follow = Json::array();
    // Starts at 1 because the first line goes out as the description. The index also makes the id,
    // pictures counted, so 3101 is the first answer of ticket 31 here but the user's question in
    // the legacy form.
    for (std::size_t i = 1; i < ticket.lines.size(); ++i) {
        const auto &line = ticket.lines[i];
        follow.push_back(Json{{"id", ticket.id * 100 + std::int64_t(i)},
                              {"ticket_id", ticket.id},
                              {"from", line.fromUser ? "User" : "System"},
                              {"type", line.picture ? 2 : 1},
                              {"content", line.text},
                              {"created_at", line.at}});
    }
    return Json{{"id", ticket.id},
                {"user_id", 2},
                {"title", ticket.subject},
                {"description", ticket.lines.empty() ? std::string() : ticket.lines.front().text},
                {"level", ticket.level},
                {"status", ppanelStatus(ticket)},
                {"created_at", ticket.createdAt},
                {"updated_at", ticket.lines.empty() ? ticket.createdAt : ticket.lines.back().at},
                {"follow", std::move(follow)}};
}

// A linear search; nullptr when no ticket has the id. Call it with the mutex held, and stop using
// the result before a ticket is inserted or the lock is released.
SupportTicket *find(SupportState &state, std::int64_t id)
{
    for (SupportTicket &ticket : state.tickets) {
        if (ticket.id == id)
            return &ticket;
    }
    return nullptr;
}

void deliverPendingAnswer(SupportState &state, SupportTicket &ticket)
{
    const auto it = state.pendingAnswers.find(ticket.id);
    if (it == state.pendingAnswers.end())
        return;
    ticket.lines.push_back({false, it->second, ticket.lines.empty() ? supportSeededAt : ticket.lines.back().at + 120});
    state.pendingAnswers.erase(it);
}

std::int64_t toInt(const std::optional<std::string> &text)
{
    try {
        // Missing, non-numeric and out-of-range text all become 0, an id no ticket has, so the
        // callers end in their "does not exist" answer without a check of their own. Parsing stops
        // at the first character that is not a digit: "31x" gives 31.
        return text ? std::stoll(*text) : 0;
    } catch (...) {
        return 0;
    }
}

// One loopback chat page: a message list, an input, a file input (sent with XHR), a link that opens
// another origin in a new window, and a sub-frame. It shows what the program injected.
std::string chatPage(const std::string &provider, const std::string &otherOrigin)
{
    // The raw string is cut at each inserted value, so these must be free of markup, and the
    // origin, which lands in a quoted script string, of single quotes. Results are left in
    // window.__chat: `injected` for this page, `subFrameInjected` (null until the frame's message
    // comes) and the upload answers. The session entry and the cookie are written only when
    // absent, so a reload keeps the first ones.
    return R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>)HTML" + provider + R"HTML( chat</title>
<style>
 body { margin: 0; font-family: sans-serif; background: #f4f6fb; color: #1b1d22; }
 header { background: #3f51b5; color: white; padding: 14px 16px; font-weight: 600; }
 header small { display: block; font-weight: 400; opacity: .85; margin-top: 2px; }
 #log { padding: 12px 16px; }
 .msg { background: white; border-radius: 14px; padding: 10px 12px; margin: 8px 0; max-width: 80%; box-shadow: 0 1px 2px #0002; }
 .me { background: #dfe3ff; margin-left: auto; }
 form { display: flex; gap: 8px; padding: 8px 16px; }
 input[type=text] { flex: 1; padding: 10px; border-radius: 20px; border: 1px solid #bbb; }
 button { border: 0; border-radius: 20px; background: #3f51b5; color: white; padding: 0 16px; }
 .row { padding: 4px 16px; font-size: 13px; color: #555; }
 iframe { width: 100%; height: 40px; border: 0; }
</style></head>
<body>
<header>)HTML" + provider + R"HTML( support<small>We usually answer within a few minutes</small></header>
<div id="log"><div class="msg">Hello! How can we help you today?</div></div>
<form id="send"><input type="text" id="text" placeholder="Type a message"><button>Send</button></form>
<div class="row"><input type="file" id="file"> <a href="#" id="help">Open the help centre</a></div>
<div class="row" id="state"></div>
<iframe id="sub" srcdoc="<script>parent.postMessage({sub: !!(window._crispXhrPatched || window._salesmartlyXhrPatched || window.ReactNativeWebView)}, '*');</script>"></iframe>
<script>
 window.__chat = { injected: !!(window._crispXhrPatched || window._salesmartlyXhrPatched || window.ReactNativeWebView),
                   subFrameInjected: null, uploads: [], crisp: window.$crisp || null };
 window.addEventListener('message', function (e) { if (e.data && 'sub' in e.data) window.__chat.subFrameInjected = e.data.sub; });
 document.getElementById('state').textContent = window.__chat.injected ? 'Signed in through the app' : '';
 if (!localStorage.getItem('session')) localStorage.setItem('session', 'visitor-' + Date.now());
 if (!/cw_conversation=/.test(document.cookie)) document.cookie = 'cw_conversation=conv-' + Date.now();
 document.getElementById('send').onsubmit = function (e) {
   e.preventDefault();
   var text = document.getElementById('text').value; if (!text) return;
   var div = document.createElement('div'); div.className = 'msg me'; div.textContent = text;
   document.getElementById('log').appendChild(div); document.getElementById('text').value = '';
 };
 document.getElementById('file').onchange = function () {
   var data = new FormData(); data.append('file', this.files[0]);
   var xhr = new XMLHttpRequest(); xhr.open('POST', '/chat/upload');
   xhr.onload = function () { window.__chat.uploads.push(xhr.responseText); };
   xhr.send(data);
 };
 document.getElementById('help').onclick = function (e) { e.preventDefault(); window.open(')HTML" + otherOrigin + R"HTML(/help'); };
</script>
</body></html>)HTML";
}

} // namespace supportdata

using namespace supportdata;

std::string ticketPictureDataUrl()
{
    return "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAKAAAABgCAIAAAAVRe7OAAABB0lEQVR42u3ZsQ2DMBBAUSZKwQLMkIEYizYNNRukYQgoaEhLYyQk28HmWX8Cv+rumu49qOIaXwBYgAVYgJUR+Dvvtw0bYAEGDBgwYMCAjUkCLMACDFiAVRbwsm6qOMCABViABViABViAAQuwAKsU4M84KUOAAQMGDBgwYMCqCVjmYAEWYAEWYAEGLNckpVxQAAYMGDBgwIABAzYmCbAAC7AAAxZgAZZFh9IvVQADBgxYgAVY/wJW3F59GyXAgAEDFmClBd4PDzBgwID1LGDLBMCAAQMOA4cIAQMGDBjw04GVE/j8AQYMuExgxwbAgJ0LBViABRgwYMCABRiwXwAswAIswAKsS/0AlnqeblA+L/IAAAAASUVORK5CYII=";
}

Reply ppanelDone()
{
    return Reply::json(Json{{"code", 200}, {"msg", "success"}});
}

// Adds the ticket routes of both dialects and the chat pages. The handlers keep the SupportState
// alive through a shared_ptr, but they also hold `this`, so they must not run after the panel is
// gone. The port has to be known by now, as it is written into the chat pages.
void FakePanel::installSupportRoutes(int generatedTickets)
{
    auto state = std::make_shared<SupportState>();
    state->tickets = seededTickets(generatedTickets);

    // Tokens are looked up per dialect, so each route names its own. The ticket routes ask this
    // first, before they look at any parameter.
    const auto signedIn = [this](Dialect dialect, const RecordedRequest &request) {
        const std::string token = request.header("Authorization");
        return !token.empty() && accountForToken(dialect, token).has_value();
    };

    route("GET", "/api/v1/user/ticket/fetch", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::legacy, request))
            return notLoggedIn(Dialect::legacy, request);
        std::lock_guard lock(state->mutex);
        if (const auto id = request.queryParam("id")) {
            SupportTicket *ticket = find(*state, supportdata::toInt(id));
            if (!ticket)
                return Reply::json(422, Json{{"message", "Ticket does not exist"}});
            // Has to come before the ticket is written out, so that the answer and the new reply
            // status are in this very response.
            deliverPendingAnswer(*state, *ticket);
            return Reply::json(Json{{"data", legacyTicket(*ticket, true)}});
        }
        Json list = Json::array();
        for (const SupportTicket &ticket : state->tickets)
            list.push_back(legacyTicket(ticket, false));
        return Reply::json(Json{{"data", std::move(list)}});
    });
    route("POST", "/api/v1/user/ticket/save", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::legacy, request))
            return notLoggedIn(Dialect::legacy, request);
        const std::string subject = request.formField("subject").value_or("");
        const std::string message = request.formField("message").value_or("");
        if (subject.empty() || message.empty())
            return Reply::json(422, Json{{"message", "Subject and message are required"}});
        if (subject.find("refuse") != std::string::npos)
            return Reply::json(Json{{"data", false}});
        std::lock_guard lock(state->mutex);
        const std::int64_t id = state->nextId++;
        // Goes to the front because the list is sent in stored order, newest first. The time is
        // later than any seeded line; two created tickets share it, and the later one stands
        // above.
        state->tickets.insert(state->tickets.begin(), SupportTicket{id, subject, supportdata::toInt(request.formField("level")), 0,
                                                                    supportSeededAt + 8 * hour, {{true, message, supportSeededAt + 8 * hour}}});
        return Reply::json(Json{{"data", true}});
    });
    route("POST", "/api/v1/user/ticket/close", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::legacy, request))
            return notLoggedIn(Dialect::legacy, request);
        std::lock_guard lock(state->mutex);
        SupportTicket *ticket = find(*state, supportdata::toInt(request.formField("id")));
        if (!ticket)
            return Reply::json(422, Json{{"message", "Ticket does not exist"}});
        if (ticket->id == lockedTicket)
            return Reply::json(Json{{"data", false}});
        // Closing works from any status, so a second close succeeds too. A waiting answer is kept
        // and still arrives at the next look.
        ticket->status = 1;
        return Reply::json(Json{{"data", true}});
    });
    route("POST", "/api/v1/user/ticket/reply", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::legacy, request))
            return notLoggedIn(Dialect::legacy, request);
        std::lock_guard lock(state->mutex);
        SupportTicket *ticket = find(*state, supportdata::toInt(request.formField("id")));
        if (!ticket)
            return Reply::json(422, Json{{"message", "Ticket does not exist"}});
        if (ticket->id == lockedTicket)
            return Reply::json(Json{{"data", false}});
        // Processed tickets (2) are turned down along with closed ones (1), while the PPanel
        // follow route takes both and reopens them.
        if (ticket->status != 0)
            return Reply::json(422, Json{{"message", "The ticket is closed"}});
        // A minute after the last line keeps the conversation in order. A reply to ticket 32,
        // whose last line is at 3 h 10 min after the seed moment, is dated 3 h 11 min and its
        // answer 3 h 13 min.
        const std::int64_t at = ticket->lines.empty() ? supportSeededAt : ticket->lines.back().at + 60;
        ticket->lines.push_back({true, request.formField("message").value_or(""), at});
        // One waiting answer per ticket: a second reply before the ticket is opened replaces the
        // entry, and both replies get a single answer.
        state->pendingAnswers[ticket->id] = "Thanks, we are looking into it.";
        return Reply::json(Json{{"data", true}});
    });

    route("GET", "/v1/public/ticket/list", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::ppanel, request))
            return notLoggedIn(Dialect::ppanel, request);
        std::lock_guard lock(state->mutex);
        Json list = Json::array();
        for (const SupportTicket &ticket : state->tickets)
            list.push_back(ppanelTicket(ticket));
        return ppanelTicketList(list, request);
    });
    route("GET", "/v1/public/ticket/detail", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::ppanel, request))
            return notLoggedIn(Dialect::ppanel, request);
        if (!request.queryParam("id"))
            return ppanelRequiredField("id");
        std::lock_guard lock(state->mutex);
        SupportTicket *ticket = find(*state, supportdata::toInt(request.queryParam("id")));
        if (!ticket)
            return Reply::envelope(nullptr, 404, "Ticket does not exist");
        deliverPendingAnswer(*state, *ticket);
        return Reply::envelope(ppanelTicket(*ticket));
    });
    route("POST", "/v1/public/ticket/", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::ppanel, request))
            return notLoggedIn(Dialect::ppanel, request);
        const Json body = request.json().value_or(Json::object());
        const std::string title = body.value("title", "");
        if (title.empty())
            return Reply::envelope(nullptr, 400, "The title is required");
        if (title.find("refuse") != std::string::npos)
            return Reply::envelope(nullptr, 400, "Too many open tickets");
        std::lock_guard lock(state->mutex);
        const std::int64_t id = state->nextId++;
        // The level is 0 whatever the body says. The description becomes the first line even when
        // it is empty, because ppanelTicket reads it back from there.
        state->tickets.insert(state->tickets.begin(),
                              SupportTicket{id, title, 0, 0, supportSeededAt + 8 * hour,
                                            {{true, body.value("description", ""), supportSeededAt + 8 * hour}}});
        return ppanelDone();
    });
    route("PUT", "/v1/public/ticket/", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::ppanel, request))
            return notLoggedIn(Dialect::ppanel, request);
        const Json body = request.json().value_or(Json::object());
        std::lock_guard lock(state->mutex);
        SupportTicket *ticket = find(*state, body.value("id", std::int64_t(0)));
        if (!ticket)
            return Reply::envelope(nullptr, 404, "Ticket does not exist");
        if (ticket->id == lockedTicket)
            return Reply::envelope(nullptr, 400, "This ticket is locked");
        // The server sets the status it is given: 4 closes, 1 and 2 reopen, 3 marks it processed.
        const Json status = body.value("status", Json());
        // The order of the tests matters: a missing status is null and a quoted "4" is a string,
        // and both are turned away before get would read a number. 0 and 5 fail the range.
        if (!status.is_number_integer() || status.get<std::int64_t>() < 1 || status.get<std::int64_t>() > 4)
            return Reply::envelope(nullptr, 400, "Invalid Params");
        const std::int64_t next = status.get<std::int64_t>();
        // 1 and 2 both store 0, since which of them is shown depends on the last line: ticket 34
        // ends with an answer, so setting it to 1 reads back as 2.
        ticket->status = next == 4 ? 1 : next == 3 ? 2 : 0;
        return ppanelDone();
    });
    route("POST", "/v1/public/ticket/follow", [this, state, signedIn](const RecordedRequest &request) {
        if (!signedIn(Dialect::ppanel, request))
            return notLoggedIn(Dialect::ppanel, request);
        const Json body = request.json().value_or(Json::object());
        std::lock_guard lock(state->mutex);
        SupportTicket *ticket = find(*state, body.value("ticket_id", std::int64_t(0)));
        if (!ticket)
            return Reply::envelope(nullptr, 404, "Ticket does not exist");
        if (ticket->id == lockedTicket)
            return Reply::envelope(nullptr, 400, "This ticket is locked");
        const std::int64_t at = ticket->lines.empty() ? supportSeededAt : ticket->lines.back().at + 60;
        // Kept as sent: a follow from "System" reads back as the operators' own and one of type 2 as a
        // picture. It puts the ticket back to pending, a closed one too.
        const bool fromUser = body.value("from", "") != "System";
        ticket->lines.push_back({fromUser, body.value("content", ""), at, body.value("type", 0) == 2});
        ticket->status = 0;
        // After a user's follow the ticket reads as 1, and as 2 once the detail route has
        // delivered this answer.
        state->pendingAnswers[ticket->id] = "Thanks, we are looking into it.";
        return ppanelDone();
    });

    // The chat pages. Another origin of this machine: "localhost" instead of the address.
    const std::string other = "http://localhost:" + std::to_string(port());
    const auto html = [](std::string body) {
        return Reply::text(200, std::move(body), "text/html; charset=utf-8");
    };
    route("GET", "/chat/embed/", html(chatPage("Crisp", other)));
    route("GET", "/widget", html(chatPage("Chatwoot", other)));
    route("GET", "/salesmartly/chat", html(chatPage("SaleSmartly", other)));
    route("GET", "/help", html("<!doctype html><title>Help</title><p>Help centre</p>"));
    // Sends back the X-Requested-With header it received. The page keeps this text in
    // window.__chat.uploads, where it shows which header the upload was sent with.
    route("POST", "/chat/upload", [](const RecordedRequest &request) {
        return Reply::text(200, "uploaded:" + request.header("X-Requested-With"));
    });
}

std::string FakePanel::demoCustomerService() const
{
    return "chatwoot://" + origin().toStdString() + "/demo-website-token";
}

} // namespace testpanel
