// Invitation codes, commission log and support switches of the fake panel (see fake_panel_account.h).
#include "support/fake_panel_account.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testpanel {

namespace {

constexpr std::int64_t accountSeededAt = 1714521600; // 2024-05-01 00:00:00 UTC
// The save handler enforces this limit; seeding does not check it, so a larger start count would
// be listed in full and the next save refused.
constexpr int accountMaxCodes = 10;

// One instance is shared by the fetch and save handlers through a shared_ptr, so a code created by
// one request shows in the next fetch.
struct AccountInvitationState
{
    std::mutex mutex;
    // Codes are appended and not removed, so the position of a code fixes its id (70 + position),
    // its creation hour and the number in its name.
    std::vector<std::string> codes;
};

// Finds the account behind a request, or nothing when it is signed out, which the handlers turn
// into the not-logged-in reply. The whole Authorization value serves as the token; no scheme word
// is cut off.
std::optional<FakeAccount> accountCaller(const FakePanel &panel, Dialect dialect,
                                         const RecordedRequest &request)
{
    const std::string token = request.header("Authorization");
    if (token.empty())
        return std::nullopt;
    return panel.accountForToken(dialect, token);
}

// Builds row `i`, counted from 0, so that a test can work out its numbers: row 8 has id 9, an
// order amount of 1000 + 250 * 1 = 1250, a commission of 125 and a time eight days after the seed.
// PPanel times are in milliseconds, legacy times in seconds.
Json accountCommissionRow(int i, bool ppanel)
{
    const std::int64_t amount = 1000 + 250 * (i % 7);
    if (ppanel)
        return Json{{"id", i + 1},
                    {"order_no", "PP" + std::to_string(20240501000 + i)},
                    {"order_amount", amount},
                    {"amount", amount / 10},
                    // Every type of the published server in turn: 331 and 332 earned, 333 refund, 334
                    // withdrawal, 335 earned, 336 moved to the balance.
                    {"type", 331 + i % 6},
                    {"timestamp", (accountSeededAt + i * 86400) * 1000}};
    return Json{{"id", i + 1},
                {"trade_no", "T" + std::to_string(20240501000 + i)},
                {"order_amount", amount},
                {"get_amount", amount / 10},
                {"created_at", accountSeededAt + i * 86400}};
}

} // namespace

// Writes into `config` in place and replaces keys of the same name, so a caller that wants another
// value must set it afterwards.
void addAccountSupportSwitches(const FakePanel &panel, Json &config, int exchange)
{
    config["host_source"] = panel.url(QStringLiteral("/demo/website")).toString().toStdString();
    config["Customer"] = panel.url(QStringLiteral("/demo/group")).toString().toStdString();
    config["crisp"] = "demo-website-id";
    config["exchange"] = exchange;
    config["TrafficDetails"] = 1;
    config["OnlineTicket"] = 1;
    config["KnowledgeCenter"] = 1;
}

// The handlers keep a raw pointer to the panel, so it must stay at the same address for as long as
// they can run.
void serveAccountInvitations(FakePanel &panel, int initialCodes, int commissionRows)
{
    auto state = std::make_shared<AccountInvitationState>();
    // No lock is needed yet: the handlers that share the list are registered below.
    for (int i = 0; i < initialCodes; ++i)
        state->codes.push_back("MORV" + std::to_string(i + 1));
    FakePanel *owner = &panel;
    panel.route("GET", "/api/v1/user/invite/fetch", [owner, state](const RecordedRequest &request) {
        const auto user = accountCaller(*owner, Dialect::legacy, request);
        if (!user)
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        Json codes = Json::array();
        std::lock_guard lock(state->mutex);
        for (std::size_t i = 0; i < state->codes.size(); ++i)
            codes.push_back(Json{{"id", 70 + i},
                                 {"user_id", user->userId},
                                 {"code", state->codes[i]},
                                 {"status", 0},
                                 {"pv", 0},
                                 {"created_at", accountSeededAt + std::int64_t(i) * 3600},
                                 {"updated_at", accountSeededAt + std::int64_t(i) * 3600}});
        return Reply::json(Json{
            {"data", Json{{"codes", codes}, {"stat", Json::array({4, 2400, user->commissionBalance, 10})}}}});
    });
    panel.route("GET", "/api/v1/user/invite/save", [owner, state](const RecordedRequest &request) {
        if (!accountCaller(*owner, Dialect::legacy, request))
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        std::lock_guard lock(state->mutex);
        // Check and append share one lock, so two requests at once cannot both take the last
        // place. With nine codes MORV10 is added; the next request finds ten and is refused.
        if (state->codes.size() >= accountMaxCodes)
            return FakePanel::legacyRefusal("The maximum number of creations has been reached");
        state->codes.push_back("MORV" + std::to_string(state->codes.size() + 1));
        return Reply::json(Json{{"data", true}});
    });
    panel.route("GET", "/api/v1/user/invite/details",
                [owner, commissionRows](const RecordedRequest &request) {
                    if (!accountCaller(*owner, Dialect::legacy, request))
                        return FakePanel::notLoggedIn(Dialect::legacy, request);
                    Json rows = Json::array();
                    for (int i = 0; i < commissionRows; ++i)
                        rows.push_back(accountCommissionRow(i, false));
                    // The query is not read: the whole log comes back in one reply, and `total`
                    // matches it.
                    return Reply::json(Json{{"data", rows}, {"total", commissionRows}});
                });
    panel.route("GET", "/v1/public/user/commission_log",
                [owner, commissionRows](const RecordedRequest &request) {
                    if (!accountCaller(*owner, Dialect::ppanel, request))
                        return FakePanel::notLoggedIn(Dialect::ppanel, request);
                    Json rows = Json::array();
                    for (int i = 0; i < commissionRows; ++i)
                        rows.push_back(accountCommissionRow(i, true));
                    return Reply::envelope(Json{{"list", rows}, {"total", commissionRows}});
                });
}

void installAccountDemo(FakePanel &panel, Dialect dialect)
{
    FakePanel *owner = &panel;
    panel.route("GET", "/remote-config/demo.json", [owner, dialect](const RecordedRequest &) {
        Json config = owner->demoRemoteConfig(dialect);
        // This call sets `crisp` to a fixed id, so the loopback chat has to be put in after it.
        addAccountSupportSwitches(*owner, config, dialect == Dialect::ppanel ? 2 : 1);
        // Customer service stays the loopback chat of the demo.
        config["crisp"] = owner->demoCustomerService();
        return Reply::json(config);
    });
    serveAccountInvitations(panel, accountMaxCodes - 1, 12);
    // The inner handler keeps the bare pointer, so a title must outlive the panel's routes, as the
    // string literals below do.
    const auto page = [](const char *title) {
        return [title](const RecordedRequest &) {
            return Reply::text(
                200, std::string("<!doctype html><title>") + title + "</title><h1>" + title + "</h1>",
                "text/html; charset=utf-8");
        };
    };
    panel.route("GET", "/demo/website", page("Morvane demo website"));
    panel.route("GET", "/demo/group", page("Morvane demo group"));
}

} // namespace testpanel
