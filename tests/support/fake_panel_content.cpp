// Tickets, knowledge, notices, invitations, commission, traffic and the update document of the fake
// panel, in both dialects. Every signed-in account sees the same seeded content; tickets it opens,
// answers or closes are kept for the life of the panel.

#include "fake_panel.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

namespace testpanel {

namespace {

constexpr std::int64_t day = 86400;
// A fixed clock for the seeded rows, so that tests can compare times.
constexpr std::int64_t seededAt = 1714521600; // 2024-05-01 00:00:00 UTC

// One instance serves both dialects. The handlers hold it by shared_ptr, and they lock the mutex
// for each access to the ticket lists and counters once the routes are registered.
struct ContentState
{
    std::mutex mutex;
    // Legacy tickets in the legacy shape, PPanel tickets in the PPanel shape.
    Json legacyTickets = Json::array();
    Json ppanelTickets = Json::array();
    // Shared by both dialects: if a legacy ticket takes 100, a PPanel ticket opened next gets 101.
    // Starting at 100 keeps clear of the seeded ids 11, 12, 21 and 22.
    std::int64_t nextTicketId = 100;
    // Numbers legacy messages and PPanel follow-ups alike, starting well above the seeded 1 to 3
    // and 201 to 202.
    std::int64_t nextFollowId = 1000;
};

// Returns the account by value, so changing the result does not change the panel; handlers that
// alter an account go through editAccount. An empty Authorization header counts as signed out.
std::optional<FakeAccount> contentCaller(const FakePanel &panel, Dialect dialect, const RecordedRequest &request)
{
    const std::string token = request.header("Authorization");
    if (token.empty())
        return std::nullopt;
    return panel.accountForToken(dialect, token);
}

// Reads a number from query or form text without throwing to the caller. Missing text, text
// without leading digits and numbers too large for 64 bits give the fallback, while "12abc" gives
// 12, as std::stoll stops at the first character it cannot use. With the default fallback an
// unreadable id becomes 0, which no ticket or article has.
std::int64_t toInt(const std::optional<std::string> &text, std::int64_t fallback = 0)
{
    try {
        return text ? std::stoll(*text) : fallback;
    } catch (...) {
        return fallback;
    }
}

// Builds one entry of a legacy ticket thread. The side that wrote it is told by `is_me` alone:
// `user_id` is 1 for the operators' answers too.
Json legacyMessage(std::int64_t id, std::int64_t ticketId, const std::string &text, std::int64_t at,
                   bool isMe)
{
    return Json{{"id", id},         {"user_id", 1},     {"ticket_id", ticketId}, {"message", text},
                {"created_at", at}, {"updated_at", at}, {"is_me", isMe}};
}

// One open ticket and one closed ticket. Ticket 11 was last answered by the operators and has
// `reply_status` 1; ticket 12 ends with the user's own message and has 0, the value that the reply
// route also sets.
Json seededLegacyTickets()
{
    return Json::array({
        Json{{"id", 11},
             {"user_id", 1},
             {"subject", "Cannot connect after renewal"},
             {"level", 1},
             {"status", 0},
             {"reply_status", 1},
             {"created_at", seededAt},
             {"updated_at", seededAt + 3600},
             {"message", Json::array({legacyMessage(1, 11, "Nodes time out since yesterday.", seededAt, true),
                                      legacyMessage(2, 11, "Please update the subscription and retry.",
                                                    seededAt + 3600, false)})}},
        Json{{"id", 12},
             {"user_id", 1},
             {"subject", "Invoice request"},
             {"level", 0},
             {"status", 1},
             {"reply_status", 0},
             {"created_at", seededAt - 10 * day},
             {"updated_at", seededAt - 9 * day},
             {"message",
              Json::array({legacyMessage(3, 12, "Please send an invoice.", seededAt - 10 * day, true)})}},
    });
}

// In this shape the user's opening text is the ticket's `description`, and `follow` holds what
// came after, so a fresh ticket has an empty list. Follow type 1 carries text and type 2 a picture
// as a data URL.
Json seededPpanelTickets()
{
    return Json::array({
        // Waiting for the user: the operators answered with a text and a picture.
        Json{{"id", 21},
             {"user_id", 2},
             {"title", "Speed is low in the evening"},
             {"description", "Streaming buffers after 8 pm."},
             {"status", 2},
             {"created_at", seededAt},
             {"updated_at", seededAt + 7200},
             {"follow", Json::array({Json{{"id", 201},
                                          {"ticket_id", 21},
                                          {"from", "System"},
                                          {"type", 1},
                                          {"content", "Try the nodes marked IPLC."},
                                          {"created_at", seededAt + 7200}},
                                     Json{{"id", 202},
                                          {"ticket_id", 21},
                                          {"from", "System"},
                                          {"type", 2},
                                          {"content", ticketPictureDataUrl()},
                                          {"created_at", seededAt + 7260}}})}},
        Json{{"id", 22},
             {"user_id", 2},
             {"title", "Change of e-mail"},
             {"description", "Please move my account to a new address."},
             {"status", 4},
             {"created_at", seededAt - 20 * day},
             {"updated_at", seededAt - 19 * day},
             {"follow", Json::array()}},
    });
}

// Categories, articles and languages of the knowledge base.
struct Article
{
    // Also sent as the sort value, so the order by id is the display order. The number 9 is taken
    // by the draft in ppanelDocuments.
    std::int64_t id;
    const char *category;
    const char *title;
    // Left out of the legacy list, where a client has to fetch the article by id to get it; the
    // PPanel list carries it as `content`.
    const char *body;
    std::int64_t updatedAt;
};

// Both dialects are built from this table, so an article added here appears in both, and tests
// that count articles or groups see the change.
const Article articles[] = {
    {1, "Getting started", "Import your subscription", "Open the dashboard and press Update.", seededAt},
    {2, "Getting started", "Choose a node", "Nodes with lower delay are listed first.", seededAt + day},
    {3, "Troubleshooting", "Connection times out", "Switch the node or the network mode.", seededAt - day},
};

// Groups the articles by category: the rows above give two under "Getting started" and one under
// "Troubleshooting". The language is echoed into the rows, but the texts stay the same for every
// language.
Json legacyKnowledgeList(const std::string &language)
{
    Json data = Json::object();
    for (const Article &article : articles) {
        if (!data.contains(article.category))
            data[article.category] = Json::array();
        data[article.category].push_back(Json{{"id", article.id},
                                              {"category", article.category},
                                              {"title", article.title},
                                              {"updated_at", article.updatedAt},
                                              {"language", language}});
    }
    return data;
}

// The list has one row more than the table: the draft goes out with `show` false, and it is up to
// the client to leave it out. Categories become a single tag, since this dialect has no category
// field here.
Json ppanelDocuments()
{
    Json list = Json::array();
    for (const Article &article : articles) {
        list.push_back(Json{{"id", article.id},
                            {"title", article.title},
                            {"content", article.body},
                            {"tags", Json::array({article.category})},
                            {"show", true},
                            {"sort", article.id},
                            {"created_at", article.updatedAt},
                            {"updated_at", article.updatedAt}});
    }
    // A draft the panel keeps hidden.
    list.push_back(Json{
        {"id", 9}, {"title", "Draft"}, {"content", "Not yet."}, {"show", false}, {"tags", Json::array()}});
    return list;
}

// The rows differ in how they say the same thing, to test a tolerant reader: `show` comes as 1,
// true, text and 0, the image as null or an address, and the tags as a list or bare text. The
// hidden and the broken row are sent as well, so the client has to drop them.
Json legacyNotices()
{
    return Json::array({
        Json{{"id", 31},
             {"title", "Maintenance on Sunday"},
             {"content", "Nodes in Tokyo restart at 02:00."},
             {"show", 1},
             {"img_url", nullptr},
             {"tags", Json::array({"OpenClash"})},
             {"created_at", seededAt + day},
             {"updated_at", seededAt + day}},
        Json{{"id", 32},
             {"title", "New plans"},
             {"content", "Yearly plans are 20% off this month."},
             {"show", true},
             {"img_url", "https://example.invalid/banner.png"},
             {"tags", Json::array({"Web"})},
             {"created_at", seededAt},
             {"updated_at", seededAt}},
        // A broken row: "show" is text and "created_at" an object.
        Json{{"id", 33},
             {"title", "Broken"},
             {"show", "yes"},
             {"tags", "OpenClash"},
             {"created_at", Json::object()}},
        Json{{"id", 34},
             {"title", "Old notice"},
             {"content", "Hidden by the panel."},
             {"show", 0},
             {"tags", Json::array({"OpenClash"})},
             {"created_at", seededAt - 30 * day}},
    });
}

// Each row holds a different case: 41 is pinned without a popup, 42 has tags with blanks, a
// duplicate, an empty text and a null, 43 lacks the popup and pinned keys, and 44 asks for a popup
// although it is hidden. The last entry is plain text, so a reader must check that a row is an
// object before it reads keys.
Json ppanelAnnouncements()
{
    return Json::array({
        Json{{"id", 41},
             {"title", "Welcome"},
             {"content", "Thanks for choosing us."},
             {"show", true},
             {"pinned", true},
             {"popup", false},
             {"created_at", seededAt},
             {"updated_at", seededAt}},
        Json{{"id", 42},
             {"title", "Holiday offer"},
             {"content", "Top up before Friday for a bonus."},
             {"show", true},
             {"popup", true},
             {"tags", Json::array({" promo ", "promo", "", nullptr})},
             {"created_at", seededAt + day},
             {"updated_at", seededAt + day}},
        Json{{"id", 43},
             {"title", "Site news"},
             {"content", "Web only."},
             {"show", true},
             {"created_at", seededAt - day}},
        Json{{"id", 44}, {"title", "Retired"}, {"content", "Hidden."}, {"show", false}, {"popup", true}},
        "a row that is not an object",
    });
}

// The commission is a tenth of the order: 300 of 3000 and 1200 of 12000. The details route sends a
// fixed total of 2, which must be changed along with the number of rows here.
Json legacyCommissionRows()
{
    return Json::array({
        Json{{"id", 51},
             {"trade_no", "2024050112000001"},
             {"order_amount", 3000},
             {"get_amount", 300},
             {"created_at", seededAt}},
        Json{{"id", 52},
             {"trade_no", "2024042012000002"},
             {"order_amount", 12000},
             {"get_amount", 1200},
             {"created_at", seededAt - 11 * day}},
    });
}

// The first two rows state the same facts in different ways. Row one has a text order number,
// `amount` and a `timestamp` in milliseconds; row two has no id, an empty `order_no` beside a
// numeric `trade_no`, a null `amount` beside `get_amount`, and `created_at` in seconds. A reader
// has to fall back from one key to the other and scale the time by the key it found.
Json ppanelCommissionRows()
{
    return Json::array({
        Json{{"id", 61},
             {"order_no", "P2024050100001"},
             {"order_amount", 3000},
             {"amount", 300},
             {"type", 331},
             {"timestamp", seededAt * 1000}},
        Json{{"order_no", ""},
             {"trade_no", 2024042000002},
             {"order_amount", 9000},
             {"amount", nullptr},
             {"get_amount", 900},
             {"type", 332},
             {"created_at", seededAt - 11 * day}},
        // Commission going out: a refunded order, a withdrawal and a move to the balance.
        Json{{"id", 63}, {"order_no", "P2024050300003"}, {"amount", 300}, {"type", 333}, {"created_at", seededAt + day}},
        Json{{"id", 64}, {"order_no", ""}, {"amount", 500}, {"type", 334}, {"created_at", seededAt + 2 * day}},
        Json{{"id", 65}, {"order_no", ""}, {"amount", 78}, {"type", 336}, {"created_at", seededAt + 3 * day}},
    });
}

// Three days going back from the seed, with traffic growing by the same step: the row for i = 1
// has 2097152 up and 20971520 down. The rate is text, and 0.5 on the middle row tells a client
// that applies it from one that does not.
Json legacyTrafficRows()
{
    Json rows = Json::array();
    for (int i = 0; i < 3; ++i) {
        rows.push_back(Json{{"u", (i + 1) * 1048576},
                            {"d", (i + 1) * 10485760},
                            {"record_at", seededAt - i * day},
                            {"server_rate", i == 1 ? "0.5" : "1.00"}});
    }
    return rows;
}

// The day comes in three forms: a full UTC time, a bare date and a Unix time in seconds. The rows
// stand for 29 April, 1 May and 30 April, so they are not in date order, and just the second one
// has a ratio.
Json ppanelTrafficRows()
{
    return Json::array({
        Json{{"date", "2024-04-29T00:00:00Z"}, {"upload", 2097152}, {"download", 20971520}},
        Json{{"date", "2024-05-01"}, {"upload", 1048576}, {"download", 10485760}, {"traffic_ratio", 1.5}},
        Json{{"timestamp", seededAt - day}, {"upload", 3145728}, {"download", 31457280}},
    });
}

// The version is set high so that an ordinary client version compares as older. The Linux entry
// has its own address, which lets a test tell whether the platform's link or the general one was
// used.
Json updateDocument()
{
    return Json{
        {"version", "99.0.0"},
        {"forceUpdate", 0},
        {"body", "Faster start-up and smaller memory use."},
        {"download_url", "https://example.invalid/morvane/latest"},
        {"platforms", Json{{"linux", Json{{"download_url", "https://example.invalid/morvane/linux"}}}}}};
}

// Searches by id alone and returns a copy, which stays valid after the caller releases the lock.
// When nothing matches, the nullptr becomes a JSON null, and the detail route tests for that.
Json ppanelTicketForCaller(const Json &tickets, std::int64_t id)
{
    for (const Json &ticket : tickets) {
        // Reading a key of a const JSON object requires the key to exist, so a ticket stored in
        // the list must have an `id`.
        if (ticket["id"] == id)
            return ticket;
    }
    return nullptr;
}

} // namespace

// Cuts one page out of the given notices. `total` counts the whole list and not the page, so a
// client can tell whether more pages follow.
Reply legacyNoticePage(const Json &notices, const RecordedRequest &request)
{
    constexpr std::size_t pageSize = 5;
    // Pages count from 1. A missing or unreadable number falls back to 1, and zero or a negative
    // one is raised to it, which keeps the subtraction below from wrapping round.
    const std::int64_t current = std::max<std::int64_t>(1, toInt(request.queryParam("current"), 1));
    Json page = Json::array();
    // With 12 notices, page 3 starts at index 10 and returns two rows. A start behind the end
    // skips the loop and gives an empty page, not an error.
    for (std::size_t i = std::size_t(current - 1) * pageSize; i < notices.size() && page.size() < pageSize; ++i)
        page.push_back(notices[i]);
    return Reply::json(Json{{"data", std::move(page)}, {"total", notices.size()}});
}

// Registers the routes of the chosen dialects; both may be on at once. The handlers capture the
// panel's `this`, so the panel must stay in place while it serves requests.
void FakePanel::installContentRoutes(bool legacy, bool ppanel)
{
    auto state = std::make_shared<ContentState>();
    // Filled before the first route exists, so no handler can read the lists yet and no lock is
    // taken.
    state->legacyTickets = seededLegacyTickets();
    state->ppanelTickets = seededPpanelTickets();

    // Registered whatever the dialects, and without a sign-in check.
    route("GET", "/update/app.json", Reply::json(updateDocument()));

    if (legacy) {
        // Wraps a handler so that it runs just for a signed-in caller; the others get the legacy
        // not-logged-in reply before the handler reads the request or takes the lock. The handler
        // is not given the account, so routes that need it look the caller up themselves.
        const auto guarded = [this](auto answer) {
            return [this, answer](const RecordedRequest &request) -> Reply {
                if (!contentCaller(*this, Dialect::legacy, request))
                    return notLoggedIn(Dialect::legacy, request);
                return answer(request);
            };
        };
        route("GET", "/api/v1/user/ticket/fetch", guarded([state](const RecordedRequest &request) {
                  std::lock_guard lock(state->mutex);
                  // One route serves both views: with an `id` it returns that ticket with its
                  // messages, without one the list. An id that is present but unreadable still
                  // asks for a single ticket and ends in the 422.
                  if (const auto id = request.queryParam("id")) {
                      for (const Json &ticket : state->legacyTickets) {
                          if (ticket["id"] == toInt(id))
                              return Reply::json(Json{{"data", ticket}});
                      }
                      return Reply::json(422, Json{{"message", "Ticket does not exist"}});
                  }
                  Json list = Json::array();
                  // The loop takes each ticket by value, because the next step removes its
                  // messages; with a reference it would delete the stored thread.
                  for (Json ticket : state->legacyTickets) {
                      ticket.erase("message");
                      list.push_back(std::move(ticket));
                  }
                  return Reply::json(Json{{"data", list}});
              }));
        route("POST", "/api/v1/user/ticket/save", guarded([state](const RecordedRequest &request) {
                  const std::string subject = request.formField("subject").value_or("");
                  const std::string message = request.formField("message").value_or("");
                  // Checked before the lock and the counters, so a refused request uses up no id.
                  if (subject.empty() || message.empty())
                      return Reply::json(422, Json{{"message", "Subject and message are required"}});
                  std::lock_guard lock(state->mutex);
                  const std::int64_t id = state->nextTicketId++;
                  // New tickets go to the front, so the list runs from the newest to the oldest.
                  // The time is fixed at two days after the seed, which keeps results the same
                  // from run to run. The opening text becomes the first message of the thread.
                  state->legacyTickets.insert(
                      state->legacyTickets.begin(),
                      Json{{"id", id},
                           {"user_id", 1},
                           {"subject", subject},
                           {"level", toInt(request.formField("level"))},
                           {"status", 0},
                           {"reply_status", 0},
                           {"created_at", seededAt + 2 * day},
                           {"updated_at", seededAt + 2 * day},
                           {"message", Json::array({legacyMessage(state->nextFollowId++, id, message,
                                                                  seededAt + 2 * day, true)})}});
                  return Reply::json(Json{{"data", true}});
              }));
        route("POST", "/api/v1/user/ticket/close", guarded([state](const RecordedRequest &request) {
                  std::lock_guard lock(state->mutex);
                  for (Json &ticket : state->legacyTickets) {
                      if (ticket["id"] == toInt(request.formField("id"))) {
                          // Closing is an assignment, so closing a closed ticket succeeds again.
                          // The thread stays readable, but the reply route refuses the ticket from
                          // now on.
                          ticket["status"] = 1;
                          return Reply::json(Json{{"data", true}});
                      }
                  }
                  return Reply::json(422, Json{{"message", "Ticket does not exist"}});
              }));
        route("POST", "/api/v1/user/ticket/reply", guarded([state](const RecordedRequest &request) {
                  std::lock_guard lock(state->mutex);
                  for (Json &ticket : state->legacyTickets) {
                      if (ticket["id"] != toInt(request.formField("id")))
                          continue;
                      // A closed legacy ticket takes no more replies, unlike in the PPanel
                      // dialect, where a follow-up reopens it. The check stands before the message
                      // is added, so a refused reply leaves the thread unchanged.
                      if (ticket["status"] != 0)
                          return Reply::json(422, Json{{"message", "The ticket is closed"}});
                      ticket["message"].push_back(legacyMessage(state->nextFollowId++, ticket["id"],
                                                                request.formField("message").value_or(""),
                                                                seededAt + 2 * day, true));
                      // Marks the user as the last to speak. After a reply to the seeded ticket
                      // 11, its value goes from 1 back to 0.
                      ticket["reply_status"] = 0;
                      return Reply::json(Json{{"data", true}});
                  }
                  return Reply::json(422, Json{{"message", "Ticket does not exist"}});
              }));
        route("GET", "/api/v1/user/knowledge/fetch", guarded([](const RecordedRequest &request) {
                  // Echoed into the answer as it came; it selects nothing, and an unknown language
                  // is not an error.
                  const std::string language = request.queryParam("language").value_or("zh-CN");
                  if (const auto id = request.queryParam("id")) {
                      for (const Article &article : articles) {
                          if (article.id == toInt(id))
                              return Reply::json(Json{{"data", Json{{"id", article.id},
                                                                    {"language", language},
                                                                    {"category", article.category},
                                                                    {"title", article.title},
                                                                    {"body", article.body},
                                                                    {"sort", article.id},
                                                                    {"show", 1},
                                                                    {"created_at", article.updatedAt},
                                                                    {"updated_at", article.updatedAt}}}});
                      }
                      // A missing article is told by null data and a message, without an error
                      // status, so a client cannot rely on the HTTP status as it can for tickets.
                      return Reply::json(Json{{"data", nullptr}, {"message", "Article does not exist"}});
                  }
                  return Reply::json(Json{{"data", legacyKnowledgeList(language)}});
              }));
        route("GET", "/api/v1/user/notice/fetch", guarded([](const RecordedRequest &request) {
                  return legacyNoticePage(legacyNotices(), request);
              }));
        // These values are fixed: 678 is sent as the third statistic whatever the caller's
        // commission balance is.
        route("GET", "/api/v1/user/invite/fetch", guarded([](const RecordedRequest &) {
                  return Reply::json(
                      Json{{"data", Json{{"codes", Json::array({Json{{"id", 71},
                                                                     {"user_id", 1},
                                                                     {"code", "MORV1"},
                                                                     {"status", 0},
                                                                     {"pv", 17},
                                                                     {"created_at", seededAt},
                                                                     {"updated_at", seededAt}}})},
                                         {"stat", Json::array({4, 2400, 678, 10})}}}});
              }));
        // Confirms without storing a code, so the fetch route above still lists the one code
        // afterwards.
        route("GET", "/api/v1/user/invite/save", guarded([](const RecordedRequest &) {
                  return Reply::json(Json{{"data", true}});
              }));
        route("GET", "/api/v1/user/invite/details", guarded([](const RecordedRequest &) {
                  return Reply::json(Json{{"data", legacyCommissionRows()}, {"total", 2}});
              }));
        route("GET", "/api/v1/user/stat/getTrafficLog", guarded([](const RecordedRequest &) {
                  return Reply::json(Json{{"data", legacyTrafficRows()}});
              }));
        route("GET", "/api/v1/user/comm/config", guarded([](const RecordedRequest &) {
                  return Reply::json(Json{{"data", Json{{"withdraw_methods", Json::array({"Alipay", "USDT"})},
                                                        {"withdraw_close", 0},
                                                        {"currency", "CNY"},
                                                        {"currency_symbol", "¥"}}}});
              }));
        // Not wrapped in `guarded`, because the old password has to be compared with that of the
        // caller's own account.
        route("POST", "/api/v1/user/changePassword", [this](const RecordedRequest &request) {
            const auto user = contentCaller(*this, Dialect::legacy, request);
            if (!user)
                return notLoggedIn(Dialect::legacy, request);
            // A body that is not JSON is treated as an empty object; its old password then reads
            // as empty text and goes through the same comparison.
            const Json body = request.json().value_or(Json::object());
            if (body.value("old_password", "") != user->password)
                return legacyRefusal("The old password is wrong");
            // The edit names the account by its e-mail because `user` is just a copy. The body is
            // captured by reference, so the edit must be done before this handler returns.
            editAccount(Dialect::legacy, user->email,
                        [&body](FakeAccount &account) { account.password = body.value("new_password", ""); });
            return Reply::json(Json{{"data", true}});
        });
        route("POST", "/api/v1/user/newPeriod", guarded([](const RecordedRequest &) {
                  return Reply::json(Json{{"data", true}});
              }));
        // Checks the payout account and stores nothing: neither a ticket nor the commission
        // balance changes.
        route("POST", "/api/v1/user/ticket/withdraw", guarded([](const RecordedRequest &request) {
                  if (request.formField("withdraw_account").value_or("").empty())
                      return Reply::json(422, Json{{"message", "The account is required"}});
                  return Reply::json(Json{{"data", true}});
              }));
        route("POST", "/api/v1/user/transfer", [this](const RecordedRequest &request) {
            const auto user = contentCaller(*this, Dialect::legacy, request);
            if (!user)
                return notLoggedIn(Dialect::legacy, request);
            // The fallback of -1 makes a missing or unreadable amount fail the range check that
            // follows.
            const std::int64_t amount = toInt(request.formField("transfer_amount"), -1);
            // The whole balance may be moved: with 678 available, 678 passes and 679 is refused.
            if (amount <= 0 || amount > user->commissionBalance)
                return Reply::json(422, Json{{"message", "The amount exceeds the commission balance"}});
            // Both sides change within one edit, so the sum of the commission and the balance
            // stays the same.
            editAccount(Dialect::legacy, user->email, [amount](FakeAccount &account) {
                account.commissionBalance -= amount;
                account.balance += amount;
            });
            return Reply::json(Json{{"data", true}});
        });
    }

    if (ppanel) {
        // Unlike the legacy wrapper, this one hands the account to the handler as a second
        // argument, which lets a new ticket carry the caller's user id. The reference is good
        // during the call only.
        const auto guarded = [this](auto answer) {
            return [this, answer](const RecordedRequest &request) -> Reply {
                const auto user = contentCaller(*this, Dialect::ppanel, request);
                if (!user)
                    return notLoggedIn(Dialect::ppanel, request);
                return answer(request, *user);
            };
        };
        route("GET", "/v1/public/ticket/list",
              guarded([state](const RecordedRequest &request, const FakeAccount &) {
                  std::lock_guard lock(state->mutex);
                  // The list helper reads the shared tickets, so it must run while the lock is
                  // held.
                  return ppanelTicketList(state->ppanelTickets, request);
              }));
        route("GET", "/v1/public/ticket/detail",
              guarded([state](const RecordedRequest &request, const FakeAccount &) {
                  // A missing id gets the dialect's required-field answer; an id that is present
                  // but unreadable becomes 0 and ends in the 404 below.
                  if (!request.queryParam("id"))
                      return ppanelRequiredField("id");
                  std::lock_guard lock(state->mutex);
                  const Json ticket =
                      ppanelTicketForCaller(state->ppanelTickets, toInt(request.queryParam("id")));
                  if (ticket.is_null())
                      return Reply::envelope(nullptr, 404, "Ticket does not exist");
                  return Reply::envelope(ticket);
              }));
        route("POST", "/v1/public/ticket/",
              guarded([state](const RecordedRequest &request, const FakeAccount &user) {
                  const Json body = request.json().value_or(Json::object());
                  // Refuses missing and empty titles alike. It also makes the later
                  // `body["title"]` valid, since reading an absent key of a const object is not
                  // allowed.
                  if (body.value("title", "").empty())
                      return Reply::envelope(nullptr, 400, "The title is required");
                  std::lock_guard lock(state->mutex);
                  const std::int64_t id = state->nextTicketId++;
                  // The ticket goes to the front with status 1, pending. The opening text is kept
                  // in `description`, so `follow` starts empty, where a legacy ticket would
                  // already have its first message.
                  state->ppanelTickets.insert(state->ppanelTickets.begin(),
                                              Json{{"id", id},
                                                   {"user_id", user.userId},
                                                   {"title", body["title"]},
                                                   {"description", body.value("description", "")},
                                                   {"status", 1},
                                                   {"created_at", seededAt + 2 * day},
                                                   {"updated_at", seededAt + 2 * day},
                                                   {"follow", Json::array()}});
                  return ppanelDone();
              }));
        route("PUT", "/v1/public/ticket/",
              guarded([state](const RecordedRequest &request, const FakeAccount &) {
                  const Json body = request.json().value_or(Json::object());
                  std::lock_guard lock(state->mutex);
                  // The server sets the status it is given (4 closes; 1 would reopen as pending).
                  const Json status = body.value("status", Json());
                  // The status was fetched as raw JSON, so a wrong type is refused here instead of
                  // failing in a conversion: 1 to 4 pass, while 0, 5, the text "4", 2.0 and a
                  // missing value get the 400. This comes before the search, so a bad status is
                  // reported even when the ticket does not exist.
                  if (!status.is_number_integer() || status.get<std::int64_t>() < 1 ||
                      status.get<std::int64_t>() > 4)
                      return Reply::envelope(nullptr, 400, "Invalid Params");
                  for (Json &ticket : state->ppanelTickets) {
                      if (ticket["id"] == body.value("id", std::int64_t(0))) {
                          ticket["status"] = status;
                          return ppanelDone();
                      }
                  }
                  return Reply::envelope(nullptr, 404, "Ticket does not exist");
              }));
        route("POST", "/v1/public/ticket/follow",
              guarded([state](const RecordedRequest &request, const FakeAccount &) {
                  const Json body = request.json().value_or(Json::object());
                  std::lock_guard lock(state->mutex);
                  for (Json &ticket : state->ppanelTickets) {
                      // A missing ticket id reads as 0, which matches no ticket, so the request
                      // ends in the 404.
                      if (ticket["id"] != body.value("ticket_id", std::int64_t(0)))
                          continue;
                      // The sender and the type are stored as the client gave them, so a test can
                      // read back from the detail route what was sent. The number comes from the
                      // counter that legacy messages use too.
                      ticket["follow"].push_back(Json{{"id", state->nextFollowId++},
                                                      {"ticket_id", ticket["id"]},
                                                      {"from", body.value("from", "")},
                                                      {"type", body.value("type", 0)},
                                                      {"content", body.value("content", "")},
                                                      {"created_at", seededAt + 2 * day}});
                      // The user's word puts the ticket back to pending, a closed one too.
                      ticket["status"] = 1;
                      return ppanelDone();
                  }
                  return Reply::envelope(nullptr, 404, "Ticket does not exist");
              }));
        // The knowledge base is public.
        route("GET", "/v1/public/document/list", [](const RecordedRequest &) {
            const Json list = ppanelDocuments();
            return Reply::envelope(Json{{"list", list}, {"total", list.size()}});
        });
        // Needs no sign-in, like the list. The search covers what the list holds, so the hidden
        // draft is also found, under id 9.
        route("GET", "/v1/public/document/detail", [](const RecordedRequest &request) {
            if (!request.queryParam("id"))
                return ppanelRequiredField("id");
            for (const Json &document : ppanelDocuments()) {
                if (document["id"] == toInt(request.queryParam("id")))
                    return Reply::envelope(document);
            }
            return Reply::envelope(nullptr, 404, "Document does not exist");
        });
        route("GET", "/v1/public/announcement/list",
              guarded([](const RecordedRequest &request, const FakeAccount &) {
                  return ppanelAnnouncementList(ppanelAnnouncements(), request);
              }));
        route("GET", "/v1/public/user/affiliate/count",
              guarded([](const RecordedRequest &, const FakeAccount &) {
                  return Reply::envelope(Json{{"registers", 4}, {"total_commission", 2400}});
              }));
        route("GET", "/v1/public/user/commission_log",
              guarded([](const RecordedRequest &request, const FakeAccount &) {
                  // Kept in a variable because both the page and the count need it: the list is
                  // cut down to the page asked for, while `total` stays at the full five rows.
                  const Json rows = ppanelCommissionRows();
                  return Reply::envelope(Json{{"list", ppanelPageOf(rows, request)}, {"total", rows.size()}});
              }));
        route("GET", "/v1/public/user/traffic_stats",
              guarded([](const RecordedRequest &request, const FakeAccount &) {
                  // The subscription must be named, but its value is not compared with anything:
                  // each one gets the same three rows.
                  if (!request.queryParam("user_subscribe_id"))
                      return Reply::envelope(nullptr, 400, "user_subscribe_id is required");
                  return Reply::envelope(Json{{"list", ppanelTrafficRows()}});
              }));
        // The published server changes the password with the new one alone, and has no
        // "public/user/changePassword".
        route("PUT", "/v1/public/user/password", [this](const RecordedRequest &request) {
            const auto user = contentCaller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            const Json body = request.json().value_or(Json::object());
            // Taken as raw JSON so that a number or a null is refused with the 400 below, where
            // asking for text directly would throw.
            const Json password = body.value("password", Json());
            if (!password.is_string() || password.get<std::string>().empty())
                return Reply::envelope(nullptr, 400, "Invalid Params");
            editAccount(Dialect::ppanel, user->email,
                        [&password](FakeAccount &account) { account.password = password.get<std::string>(); });
            return ppanelDone();
        });
        // Answers true without changing the account, as its legacy counterpart does.
        route("POST", "/v1/public/user/newPeriod",
              guarded([](const RecordedRequest &, const FakeAccount &) { return Reply::envelope(true); }));
        route("POST", "/v1/public/user/commission_withdraw", [this](const RecordedRequest &request) {
            const auto user = contentCaller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            const Json body = request.json().value_or(Json::object());
            const std::int64_t amount = body.value("amount", std::int64_t(0));
            // A missing amount reads as 0 and is refused here. The full commission balance may be
            // withdrawn, which leaves 0.
            if (amount <= 0 || amount > user->commissionBalance)
                return Reply::envelope(nullptr, 400, "The amount exceeds the commission balance");
            // Every request, a transfer to the balance included, files a withdrawal: the commission goes
            // down now, the balance only once the operators settle it (never, here).
            editAccount(Dialect::ppanel, user->email,
                        [amount](FakeAccount &account) { account.commissionBalance -= amount; });
            return ppanelDone();
        });
    }
}

} // namespace testpanel
