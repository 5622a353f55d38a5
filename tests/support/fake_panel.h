#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A local panel server for tests and the demo run, speaking both panel dialects over HTTP (or HTTPS with a
// certificate made at start and trusted by nobody). It binds 127.0.0.1 on a port of its own, answers on
// threads of its own and records every request it reads.
//
//     testpanel::FakePanel panel;                              // both dialects, default routes installed
//     QString legacy = panel.legacyApiRoot();                  // http://127.0.0.1:<port>/api/v1
//     QString ppanel = panel.ppanelBase();                     // http://127.0.0.1:<port>/v1/
//     panel.failNext("POST", "/api/v1/passport/auth/login", 2, testpanel::Reply::drop());
//     panel.route("GET", "/v1/public/user/info", [](const testpanel::RecordedRequest &) {
//         return testpanel::Reply::envelope(nullptr, 500, "boom");
//     });
//     ... later: panel.requestsTo("POST", "/api/v1/passport/auth/login").front().formField("email")
//
// Routes match the method and the exact decoded path (the query is not part of the match); a path without a
// route answers 404. Tests replace any default route with `route`, or queue one-shot replies in front of it
// with `failNext`. The default routes serve the demo accounts below:
//   legacy (form bodies; replies {"data": ...}, refusals {"message": ...} with HTTP 500 (422 for invalid
//   fields), a missing or unknown "Authorization" HTTP 403):
//     GET  /api/v1/guest/comm/config          {"data": legacyCommConfig()}
//     POST /api/v1/passport/auth/login        email, password -> {"data": {"token", "is_admin", "auth_data"}}
//     POST /api/v1/passport/comm/sendEmailVerify   email -> {"data": true}, issues `emailCode`
//     POST /api/v1/passport/auth/register     email, password, invite_code, email_code (checked when the comm
//                                             config says "is_email_verify": 1 / "is_invite_force": 1)
//     POST /api/v1/passport/auth/forget       email, password, email_code (always checked)
//     GET  /api/v1/user/info, /api/v1/user/getSubscribe, /api/v1/user/getStat   (token)
//     GET  /api/v1/client/subscribe?token=    a small profile with "subscription-userinfo"
//   PPanel (JSON bodies; envelopes {"code", "msg", "data"} with HTTP 200, refusals too; a missing or unknown
//   token code 40002 or 40004):
//     GET  /v1/common/site/config             data: ppanelSiteConfig()
//     POST /v1/auth/login                     email, password -> data {"token"} (an "identifier" is not read)
//     POST /v1/common/send_code               email, type -> issues `emailCode`
//     POST /v1/auth/captcha/generate          data {"id", "image": a PNG data URL}; answer `captchaAnswer`
//     POST /v1/auth/register                  checks captcha / code / invite as the site configuration says
//     POST /v1/auth/reset                     email, password, code (always checked)
//     GET  /v1/public/user/info, /v1/public/user/subscribe ({"list": [row]}, the next traffic reset as
//                                             "reset_time" in milliseconds), /v1/public/user/getStat (token)
//     GET  /v1/client/subscribe?token=        the same profile
//   GET /remote-config/legacy.json, /remote-config/ppanel.json   remoteConfigFor(...)
//   with installDemoRoutes(dialect) also:
//   GET /remote-config/demo.json            demoRemoteConfig(dialect): the dialect chosen at run time
//   GET /generate_204                       HTTP 204, the delay-test target of the demo
//   POST /demo/end-sessions                 every session ends: each demo account's token is replaced,
//                                           as a server that signed the user out elsewhere answers
//
// Handlers run on the panel's threads: they must not touch Qt objects of the test's thread. They may call
// the panel's own accessors (accounts, settings), which are thread-safe.
namespace testpanel {

using Json = nlohmann::ordered_json;
// In order; a name may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

enum class Dialect { legacy, ppanel };

struct RecordedRequest
{
    std::string method;
    // The request target as sent (raw path and query).
    std::string target;
    // The decoded path, without the query.
    std::string path;
    // The raw query, after "?" ("" when there is none).
    std::string query;
    // As received, sorted by name without regard to case (a repeated name keeps its values in order).
    Headers headers;
    // The "Content-Type" header ("" when absent).
    std::string contentType;
    // The raw body bytes as received.
    std::string body;
    // When the panel had read the whole request (before any scripted delay).
    std::chrono::steady_clock::time_point arrivedAt;
    // The client's port (tells the connections apart).
    int remotePort = 0;

    // The first value of the header (name compared without regard to case), or "" when absent.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
    // The form fields of an "application/x-www-form-urlencoded" body, decoded ("+" is a blank), in order.
    // Empty for any other content type.
    std::vector<std::pair<std::string, std::string>> formFields() const;
    // The first form field of that name.
    std::optional<std::string> formField(const std::string &name) const;
    // The first query parameter of that name, decoded.
    std::optional<std::string> queryParam(const std::string &name) const;
    // The body parsed as JSON; nothing when it is not JSON.
    std::optional<Json> json() const;
};

// How a generated body is framed.
enum class BodyFraming {
    // "Content-Length" names the size (or `declaredLength`).
    contentLength,
    // No length and no chunking: the body ends when the panel closes the connection.
    closeDelimited,
    // "Transfer-Encoding: chunked".
    chunked,
};

// A body of `bytes` bytes of 'x', written in pieces of 64 KiB as the client reads them.
struct GeneratedBody
{
    static constexpr std::uint64_t endless = UINT64_MAX;

    // How many bytes to send; `endless`: until the client goes away or the panel stops.
    std::uint64_t bytes = 0;
    BodyFraming framing = BodyFraming::contentLength;
    // With contentLength: announce this length instead (the connection is closed after `bytes`). An
    // endless body announces 1 TiB unless this says otherwise.
    std::optional<std::uint64_t> declaredLength{};
};

// Holds the replies given it (Reply::heldBy) until it is released or the panel stops, so that a test can
// let a request arrive, do what must come before its answer, and then let the answer go. Thread-safe.
class ReplyHold
{
  public:
    void release();
    // Waits at most `wait` for the release; true once released.
    bool waitFor(std::chrono::milliseconds wait) const;

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    bool m_isReleased = false;
};

struct Reply
{
    enum class Action {
        answer,
        // Read the request and close the connection without a byte of answer.
        dropConnection,
        // Read the request and never answer; the connection is closed when the panel stops.
        stall,
    };

    int status = 200;
    // Sent in this order besides the panel's own ("Content-Type", "Content-Length", "Connection").
    Headers headers;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    // Waited (on the panel's thread) before the action; a panel that stops meanwhile drops the connection.
    std::chrono::milliseconds delay{0};
    Action action = Action::answer;
    // Replaces `body` when set.
    std::optional<GeneratedBody> generated{};
    // Waited for (on the panel's thread) before the delay and the action; a panel that stops meanwhile
    // drops the connection.
    std::shared_ptr<ReplyHold> hold{};
    // The route handles the request first, doing all it does (a scripted reply otherwise stands in for
    // it), and this reply goes out in place of the route's answer: a server that did what it was asked and
    // whose answer was lost.
    bool routeRunsFirst = false;

    static Reply json(int status, const Json &body);
    static Reply json(const Json &body) { return json(200, body); }
    // A PPanel envelope {"code": code, "msg": msg, "data": data}, HTTP 200.
    static Reply envelope(const Json &data, int code = 200, std::string msg = {});
    static Reply text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static Reply drop();
    static Reply stall();
    // `bytes` bytes of 'x' (GeneratedBody::endless for no end), content type "application/octet-stream".
    static Reply generatedBody(std::uint64_t bytes, BodyFraming framing = BodyFraming::contentLength,
                               std::optional<std::uint64_t> declaredLength = std::nullopt);

    Reply &&withHeader(std::string name, std::string value) &&;
    Reply &&withDelay(std::chrono::milliseconds wait) &&;
    Reply &&withStatus(int code) &&;
    Reply &&heldBy(std::shared_ptr<ReplyHold> until) &&;
    Reply &&afterTheRoute() &&;
};

using Handler = std::function<Reply(const RecordedRequest &)>;

// One account of the in-memory table. The token is the session credential the panel hands out at sign-in;
// clients send it back, exactly as issued, as the "Authorization" header.
struct FakeAccount
{
    Dialect dialect = Dialect::legacy;
    std::string email;
    std::string password;
    std::string token;
    // The token inside the subscription URL (not a session credential).
    std::string subscribeToken;
    std::int64_t userId = 1;

    // Balances in cents.
    std::int64_t balance = 0;
    std::int64_t commissionBalance = 0;
    // PPanel's gift balance: an order takes what it applies of it when it is made, and a closed order gives
    // that back.
    std::int64_t giftAmount = 0;

    // The subscription; planId 0 means no plan.
    std::int64_t planId = 1;
    std::string planName = "Demo plan";
    std::int64_t monthPrice = 1000;
    std::int64_t upload = 0;
    std::int64_t download = 0;
    std::int64_t transferEnable = 0;
    // Unix seconds; nothing for no expiry.
    std::optional<std::int64_t> expiredAt{};
    std::optional<std::int64_t> resetDay{};
    std::optional<std::int64_t> deviceLimit{};
    std::optional<std::int64_t> aliveIp{};

    bool operator==(const FakeAccount &) const = default;
};

struct FakePanelOptions
{
    // Serve HTTPS with a self-signed certificate made at start.
    bool tls = false;
    // 0: a port the kernel picks.
    int port = 0;
    // Which dialects get their default routes and demo account.
    bool legacy = true;
    bool ppanel = true;
    // Let the PPanel user-subscribe rows carry "subscribe_url" pointing at this panel (real PPanel rows carry
    // none, and the client then builds an https URL from the row's token).
    bool ppanelRowsCarrySubscribeUrl = false;
};

class FakePanel
{
  public:
    // The demo accounts, one per dialect (created unless the dialect is switched off).
    static constexpr const char *legacyDemoEmail = "demo@morvane.test";
    static constexpr const char *legacyDemoPassword = "demo-password";
    static constexpr const char *legacyDemoToken = "legacy-demo-token";
    static constexpr const char *ppanelDemoEmail = "demo-ppanel@morvane.test";
    static constexpr const char *ppanelDemoPassword = "demo-password";
    static constexpr const char *ppanelDemoToken = "ppanel-demo-token";
    // The e-mail code every "send code" request issues.
    static constexpr const char *emailCode = "246810";
    // The answer of every captcha the PPanel captcha route hands out.
    static constexpr const char *captchaAnswer = "7x4k";

    // Binds and starts serving at once; throws std::runtime_error when it cannot bind (or make the
    // certificate).
    explicit FakePanel(FakePanelOptions options = {});
    // Stops (see stop()).
    ~FakePanel();
    FakePanel(const FakePanel &) = delete;
    FakePanel &operator=(const FakePanel &) = delete;

    int port() const;
    bool isTls() const;
    // "http://127.0.0.1:<port>" ("https://" with TLS).
    QString origin() const;
    // origin + "/api/v1" (the legacy API root, no trailing "/").
    QString legacyApiRoot() const;
    // origin + "/v1/" (the PPanel API base, with its trailing "/").
    QString ppanelBase() const;
    // origin + path (the path should start with "/").
    QUrl url(const QString &path) const;
    // The certificate in PEM form (empty without TLS), for a client that is meant to trust it.
    std::string certificatePem() const;

    // --- Routes -------------------------------------------------------------------------------------------
    // Replaces the route of (method, path); the path is matched exactly, without the query.
    void route(const std::string &method, const std::string &path, Handler handler);
    // The same reply every time.
    void route(const std::string &method, const std::string &path, Reply reply);
    void removeRoute(const std::string &method, const std::string &path);
    // Answers every request without a route (default: 404 {"message": "Not Found"}).
    void fallback(Handler handler);
    // The next `times` requests to (method, path) get `reply` instead of the route's answer; later calls
    // queue behind earlier ones.
    void failNext(const std::string &method, const std::string &path, int times, Reply reply);
    // One-shot replies still queued for (method, path).
    int pendingScripted(const std::string &method, const std::string &path) const;

    // --- Recorded requests --------------------------------------------------------------------------------
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string &method, const std::string &path) const;
    std::size_t requestCount() const;
    std::size_t requestCount(const std::string &method, const std::string &path) const;
    // Waits until `count` requests have been read or `timeout` passed. On the thread of the Qt application
    // object it keeps that thread's events flowing while it waits (so a client on the same thread can
    // send); elsewhere it just blocks.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    void clearRequests();

    // --- Seeded data (thread-safe) -----------------------------------------------------------------------
    void addAccount(FakeAccount account);
    std::optional<FakeAccount> account(Dialect dialect, const std::string &email) const;
    std::optional<FakeAccount> accountForToken(Dialect dialect, const std::string &token) const;
    // Every account of that dialect, in the order they were made.
    std::vector<FakeAccount> accounts(Dialect dialect) const;
    // The account whose subscription token this is, in either dialect.
    std::optional<FakeAccount> accountForSubscribeToken(const std::string &subscribeToken) const;
    // Edits the stored account; false when there is none.
    bool editAccount(Dialect dialect, const std::string &email,
                     const std::function<void(FakeAccount &)> &edit);
    // The e-mail codes issued so far to that address (in order).
    std::vector<std::string> emailCodesSentTo(const std::string &email) const;

    // The legacy comm config: the "data" of GET /api/v1/guest/comm/config.
    Json legacyCommConfig() const;
    void setLegacyCommConfig(Json data);
    // The PPanel site configuration: the "data" of GET /v1/common/site/config.
    Json ppanelSiteConfig() const;
    void setPpanelSiteConfig(Json data);
    // A PPanel site that sells one subscription per user: a purchase by a user who holds one is refused
    // with 60003 "User has subscription" (renewing or resetting it goes on). Off by default.
    void setPpanelSingleSubscription(bool single);
    bool ppanelSingleSubscription() const;
    // Every PPanel order made from now on asks `cents` more than the panel priced it (its preview says
    // otherwise): a panel whose new order disagrees with what the user was shown. 0 by default.
    void setPpanelOrderSurcharge(std::int64_t cents);
    std::int64_t ppanelOrderSurcharge() const;
    // How often one PPanel user may hold a plan (the row's "quota"; 0, the default, without limit). As the
    // published server (from v1.2.15): the order preview and the purchase of a plan the caller holds that
    // often are refused with 60006 "Subscribe quota limit"; a preview that names the held subscription
    // ("user_subscribe_id") is spared, unless `namedHeldSubscriptionIgnored` (a release that reads no such
    // field). A renewal is never checked.
    void setPpanelPlanQuota(std::int64_t planId, std::int64_t quota, bool namedHeldSubscriptionIgnored = false);
    std::int64_t ppanelPlanQuota(std::int64_t planId) const;
    bool ppanelPreviewIgnoresHeldSubscription() const;
    // A remote-configuration record naming this panel as the only host of that dialect (also served as
    // GET /remote-config/legacy.json and /remote-config/ppanel.json).
    Json remoteConfigFor(Dialect dialect) const;
    // The demo run's remote configuration: remoteConfigFor(dialect) with its delay-test URL ("TestUrl") on
    // this panel, so delay tests measure without the internet.
    Json demoRemoteConfig(Dialect dialect) const;
    // Serves demoRemoteConfig(dialect) as GET /remote-config/demo.json and answers GET /generate_204 with
    // HTTP 204. One build of the program then runs against either dialect: the panel picks it. The PPanel
    // demo user gets a gift balance of 300, and the demo plan (1) a quota of 1.
    void installDemoRoutes(Dialect dialect);

    // The refusal of a request whose "Authorization" is no known token, as the real servers send it: HTTP
    // 403 {"message": "未登录或登陆已过期"} for the legacy dialect; for PPanel an HTTP 200 envelope with code
    // 40002 ("User token is empty") when the request carries no token, else 40004 ("User token is
    // expired", its answer for a token it cannot read as well as for one that ran out).
    static Reply notLoggedIn(Dialect dialect, const RecordedRequest &request);
    // As above for a request that carried an unknown token.
    static Reply notLoggedIn(Dialect dialect);
    // The PPanel envelopes (HTTP 200) of the session codes, with the real server's text: 40002 "User token
    // is empty", 40004 "User token is expired" (or unreadable) and 40005 "Invalid access" (the session behind
    // the token is gone) end the session; 40003 "User token is invalid" is a code the published server
    // defines but never sends.
    static Reply ppanelSessionEnded(int code);
    // A legacy business refusal as the real server sends it: HTTP 500 {"message": message}.
    static Reply legacyRefusal(const std::string &message);

    // Stops serving: stalled and delayed exchanges are released (their connections closed), open
    // connections are closed and every thread is joined. Safe to call twice.
    void stop();

  private:
    void installLegacyRoutes();
    void installPpanelRoutes();
    // Plans, orders, payments, coupons, gift cards, top-up and check-in (fake_panel_shop.cpp).
    void installShopRoutes(bool legacy, bool ppanel);
    // Tickets, knowledge, notices, invitations, commission, traffic and the update document
    // (fake_panel_content.cpp).
    void installContentRoutes(bool legacy, bool ppanel);

  public:
    // The support pages' tickets in both dialects (replacing the content routes' tickets): five seeded
    // tickets in every status with conversations, ticket 35 whose reply and close are refused, new
    // tickets whose subject holds "refuse" refused too, a support answer after each reply, and
    // `generatedTickets` more; the loopback chat pages (GET /chat/embed/, /widget, /salesmartly/chat,
    // POST /chat/upload) (fake_panel_support.cpp). The demo routes install them. PPanel tickets are kept as
    // the published server keeps them: statuses 1 pending, 2 waiting for the user (the operators answered
    // last), 3 processed, 4 closed; follows from "User" or "System", type 1 text or 2 picture (a data:
    // URL, left out of the legacy conversation); a close sets the status the request names; a follow, on a
    // closed ticket too, puts the ticket back to pending; writes answer {"code": 200, "msg": "success"}
    // without "data"; the list leaves every follow out, and closed tickets unless "status" asks for them.
    // The content routes' PPanel tickets follow the same.
    void installSupportRoutes(int generatedTickets = 0);
    // The demo's customer service: a Chatwoot value naming this panel's loopback chat.
    std::string demoCustomerService() const;

  private:
    // Registration checks of captcha and Turnstile, failing code requests, the loopback Turnstile provider
    // (fake_panel_forms.cpp).
    void installAccountFormRoutes(bool legacy, bool ppanel);
    // The refusal of a legacy site whose own human check is on, to a code request or a registration
    // without a good answer (fake_panel_forms.cpp), as the published servers refuse them: a reCAPTCHA,
    // which the program never passes (the newer server's "captcha_type", or the older one's
    // "is_recaptcha" in a configuration naming no kind); Turnstile ("is_captcha" with "captcha_type"
    // "turnstile") wants turnstileToken as "turnstile_token". A reset checks no captcha.
    std::optional<Reply> legacyHumanCheckRefusal(const RecordedRequest &request) const;
    // An account of that dialect with fresh tokens, stored and returned.
    FakeAccount createAccount(Dialect dialect, const std::string &email, const std::string &password);
    std::string issueEmailCode(const std::string &email);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---- Account forms (fake_panel_forms.cpp) -----------------------------------------------------------------
//   POST /api/v1/auth/captcha/generate     the captcha of a legacy panel (the client asks the PPanel path
//                                          "auth/captcha/generate" under the legacy root)
//   POST .../register (both dialects)      also checks the captcha answer and the Turnstile token when the
//                                          settings switch them on
//   POST .../sendEmailVerify, .../send_code   codeRefusedEmail: refused with a message; codeServerErrorEmail:
//                                          HTTP 500 without a text
//   legacy code requests and registrations   refused as the published servers refuse them when the
//                                          site's own human check is on and the request does not pass it
//                                          (legacyHumanCheckRefusal); a reset checks none
//   GET  /turnstile/v0/api.js              a loopback Turnstile provider: draws a small box in every
//                                          ".cf-turnstile" element and calls its data-callback with
//                                          turnstileToken shortly after; under /silent/ the same box that
//                                          never calls back

// The optional rows of the registration form, as the panel's settings switch them on.
struct RegistrationOptions
{
    bool emailVerify = false;
    bool inviteForce = false;
    bool captcha = false;
    bool turnstile = false;
    std::string siteKey = "0x4AAAAAAA-loopback";
    // A legacy site's own check: Xboard's "is_captcha" 1 with this "captcha_type" ("turnstile", "recaptcha"
    // or "recaptcha-v3"; empty: no "is_captcha"), beside "is_recaptcha" 1 as that server always sends it;
    // and, naming no kind, v2board's reCAPTCHA ("is_recaptcha" 1).
    std::string captchaType{};
    bool recaptcha = false;
    // Written as the whitelist as they are (the legacy list may hold null and "").
    std::vector<Json> suffixes{};
};

// Every option on: e-mail code, required invitation, captcha and Turnstile (a PPanel site has either the
// captcha or Turnstile: there the captcha is left off), and two suffixes beside a null and an empty entry.
RegistrationOptions allRegistrationOptions(Dialect dialect);
// Writes the options into that dialect's settings (the legacy comm config or the PPanel site configuration).
// A PPanel site with Turnstile has the published server's shape (a site key, no "captcha_type"); one with the
// picture captcha alone names "captcha_type" "image".
void setRegistrationOptions(FakePanel &panel, Dialect dialect, const RegistrationOptions &options);
// Whether a PPanel site configuration names a picture captcha (a "captcha_type" other than Turnstile); the
// published server names none and has no captcha route.
bool ppanelSiteNamesPictureCaptcha(const Json &site);

// Code requests to these addresses fail.
inline constexpr const char *codeRefusedEmail = "code-refused@morvane.test";
inline constexpr const char *codeServerErrorEmail = "code-error@morvane.test";
inline constexpr const char *codeRefusedMessage = "Sending too often, please try again later";
// The token the loopback Turnstile provider hands out.
inline constexpr const char *turnstileToken = "loopback-turnstile-token";
// Replaces the notices and knowledge routes of both dialects with rich content (Markdown, HTML with
// hostile parts, plain text, tables) and serves its pictures under /demo-images/ (cover.png, logo.svg,
// broken.png, huge.png of 20 MiB) (fake_panel_rich_content.cpp). The demo run installs it.
void installRichContent(FakePanel &panel);

// ---- Checkout (fake_panel_checkout.cpp) ----
// The loopback payment page of every order: GET /pay/<order> (a summary; "Pay now" to the same-origin
// /pay/<order>/confirm; "Pay at the bank" and the window of "Open the wallet" on checkoutOtherOrigin; a
// file: link). Installed with the panel.
void installCheckoutPages(FakePanel &panel);
// "http://localhost:<port>": the same server under another origin.
std::string checkoutOtherOrigin(const FakePanel &panel);
enum class CheckoutOutcome { paid, qrCode, link, refused };
struct CheckoutAnswerCase
{
    std::string name;
    // The legacy checkout reply.
    Json reply;
    CheckoutOutcome outcome;
};
// The checkout answers a client must tell apart, with what each means.
std::vector<CheckoutAnswerCase> checkoutAnswerCases(const FakePanel &panel);
// The next legacy checkout answers `reply`.
void scriptCheckoutAnswer(FakePanel &panel, const Json &legacyReply);
// The next `waitingChecks` legacy status checks answer "waiting", the one after "paid".
void scriptOrderPaidAfter(FakePanel &panel, int waitingChecks);
// The next legacy cancel is refused.
void scriptRefusedCancel(FakePanel &panel);

} // namespace testpanel

namespace testpanel {

// ---- The More page and traffic rows (fake_panel_more.cpp) ---------------------------------------------
//   GET /more/links.json                   the link groups (icons on this panel; one link and one group
//                                          without "needConnected", a link that is no web address, an
//                                          icon that is no picture)
//   GET /more/icons/<name>.svg, /more/icons/broken.png, /more/banners/1.png, /more/banners/2.png
//   GET /api/v1/user/stat/getTrafficLog, /v1/public/user/traffic_stats
//                                          four rows whose times mix seconds and milliseconds (legacy
//                                          newest first, PPanel out of order)
// The demo run installs them and names the links and both banners in its remote configuration.
inline constexpr const char *moreLinksPath = "/more/links.json";
// The DNS name whose TXT records installMoreTxtResolvers answers with a one-group configuration.
inline constexpr const char *moreTxtName = "more.morvane.test";
void installMoreContent(FakePanel &panel);
// The document served at moreLinksPath.
Json moreDemoLinks(const FakePanel &panel);
// Loopback DNS-over-HTTPS JSON resolvers at "/resolve" and "/dns-query": moreTxtName's TXT records,
// NXDOMAIN for anything else.
void installMoreTxtResolvers(FakePanel &panel);
// "More" (this panel's link document) and both banners.
void addMoreToRemoteConfig(Json &config, const FakePanel &panel);
// The home extras of the demo run: the daily check-in switched on ("checkIn" 1) in its remote
// configuration; the check-in itself is the shop routes' GET .../user/checkin of either dialect
// (fake_panel_home_extras.cpp).
void addHomeExtrasDemoConfig(Json &config);

// The legacy notice list as the real server pages it: five notices a page ("current", from 1) with the
// total beside them.
Reply legacyNoticePage(const Json &notices, const RecordedRequest &request);
// A small picture (a screenshot-like PNG) as a data: URL, the content of the operators' picture follows.
std::string ticketPictureDataUrl();
// The PPanel answer to a write whose reply carries no data: {"code": 200, "msg": "success"}.
Reply ppanelDone();

// ---- PPanel lists and refusals as the published server answers them ----
// A handler of the user API ("/v1/public/...") sees a GET that named a JSON content type without its query:
// the affected server releases bind such a request from its empty body.
//
// The rows of the page a list request asks for ("page" from 1, "size"); without them the server reads
// LIMIT 0 and lists nothing (the total beside the rows still counts them all).
Json ppanelPageOf(const Json &rows, const RecordedRequest &request);
// Whether the query names both "page" and "size" (the order list requires them).
bool ppanelNamesPage(const RecordedRequest &request);
// The refusal of a request without a required parameter: code 400, "<name> is a required field".
Reply ppanelRequiredField(const std::string &name);
// The answer to a route the published server does not have: HTTP 404 "404 page not found". The panel still
// serves gift cards, check-in, traffic statistics and a new period as the client's own description has them;
// tests route this in their place to see the published server.
Reply ppanelNoSuchRoute();
// The ticket list as the published server answers it: the asked page of the tickets of the asked
// "status", else of those that are not closed (status 4), without their follows.
Reply ppanelTicketList(const Json &tickets, const RecordedRequest &request);
// The asked page of the announcements under "announcements", beside their total.
Reply ppanelAnnouncementList(const Json &announcements, const RecordedRequest &request);

// The wall clock in whole seconds since the epoch, as the panel stamps its records.
std::int64_t fakePanelNowSeconds();

} // namespace testpanel
