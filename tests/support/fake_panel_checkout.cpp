// The checkout side of the fake panel: the loopback payment page that every link checkout names, the
// checkout answers a client must handle, an order that the panel reports paid only after a few status
// checks, and a refused cancel.

#include "fake_panel.h"

#include <string>

namespace testpanel {

// A named namespace: the fake panel's files build in one batch.
namespace checkoutdata {

// `from` must not be empty: an empty pattern is found at every position, and the loop would not
// end.
std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" turns "ba" into "baa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The payment provider's page: a summary, a same-origin next step, a link and a window to another
// origin (the bank, the wallet), and a link to a local file.
std::string paymentPage(const std::string &order, const std::string &other)
{
    // The HTML delimiter is needed because the wallet button's onclick contains a closing
    // parenthesis followed by a quote, which would end a plain raw string there.
    static const std::string page = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Loopback Pay</title>
<style>
body { font-family: sans-serif; margin: 0; background: #f3f5fa; color: #1d2433; }
header { background: #1677ff; color: #fff; padding: 18px 22px; font-size: 20px; font-weight: 600; }
main { padding: 18px 22px; max-width: 560px; margin: 0 auto; }
.card { background: #fff; border-radius: 12px; padding: 16px 18px; margin-bottom: 14px;
        box-shadow: 0 1px 4px rgba(0,0,0,.08); }
.label { color: #6b7385; font-size: 13px; }
.amount { font-size: 30px; font-weight: 700; margin-top: 6px; }
a, button { display: block; box-sizing: border-box; width: 100%; margin: 10px 0; padding: 12px; border-radius: 10px;
            text-align: center; text-decoration: none; font-size: 15px; border: 1px solid #1677ff;
            color: #1677ff; background: #fff; font-family: inherit; }
.primary { background: #1677ff; color: #fff; }
.cover { position: fixed; left: 0; top: 0; width: 100%; height: 100%; margin: 0; border-radius: 0; z-index: 1; }
</style></head>
<body><header>Loopback Pay</header><main>
<div class="card"><div class="label">Order</div><div id="order">@ORDER@</div>
<div class="label" style="margin-top:10px">Amount due</div><div class="amount">&yen; 10.00</div></div>
<a id="next" class="primary" href="/pay/@ORDER@/confirm">Pay now</a>
<a id="bank" href="@OTHER@/pay/bank?order=@ORDER@">Pay at the bank</a>
<button id="wallet" onclick="window.open('@OTHER@/pay/wallet?order=@ORDER@')">Open the wallet</button>
<a id="receipt" href="file:///etc/hostname">Open the receipt file</a>
</main>
<script>
// "?tap=<id>" makes that entry cover the whole window, so a tap anywhere is a user's tap on it.
var covering = document.getElementById(new URLSearchParams(location.search).get('tap'));
if (covering) covering.classList.add('cover');
// "?go=<id>" follows that entry by itself once the page has loaded, as a user's tap would (not again
// when the page is come back to).
window.addEventListener('load', function () {
  var entry = performance.getEntriesByType('navigation')[0];
  if (entry && entry.type === 'back_forward') return;
  var go = new URLSearchParams(location.search).get('go');
  var target = go && document.getElementById(go);
  if (!target) return;
  if (target.tagName === 'BUTTON') target.onclick(); else location.href = target.getAttribute('href');
});
</script>
</body></html>
)HTML";
    // The order goes in first and the other origin second, over the whole page, so both
    // placeholders may occur several times.
    return replaceAll(replaceAll(page, "@ORDER@", order), "@OTHER@", other);
}

std::string confirmationPage(const std::string &order)
{
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>Paid</title></head>
<body style="font-family:sans-serif;margin:0;background:#f3f5fa">
<header style="background:#1677ff;color:#fff;padding:18px 22px;font-size:20px;font-weight:600">Loopback Pay</header>
<main style="padding:18px 22px"><h2 id="done">Payment received</h2><p>Order )" +
           order + R"(. You can return to the app now.</p></main></body></html>
)";
}

Reply htmlReply(std::string body)
{
    return Reply::text(200, std::move(body), "text/html; charset=utf-8");
}

} // namespace checkoutdata

using checkoutdata::confirmationPage;
using checkoutdata::htmlReply;
using checkoutdata::paymentPage;

// A browser compares origins by scheme, host and port. "localhost" therefore counts as another
// origin than a numeric loopback address, although the port leads to the same panel.
std::string checkoutOtherOrigin(const FakePanel &panel)
{
    return "http://localhost:" + std::to_string(panel.port());
}

// The origin is worked out once, here, and copied into the handler, so the panel must already have
// its final port when this is called.
void installCheckoutPages(FakePanel &panel)
{
    const std::string other = checkoutOtherOrigin(panel);
    // Every order has its page, so the pages answer every path under /pay/.
    panel.fallback([other](const RecordedRequest &request) {
        const std::string prefix = "/pay/";
        // The fallback also has to answer requests that have nothing to do with payment, so
        // anything but a GET under /pay/ gets the 404.
        if (request.method != "GET" || request.path.rfind(prefix, 0) != 0)
            return Reply::json(404, Json{{"message", "Not Found"}});
        std::string order = request.path.substr(prefix.size());
        const std::string confirm = "/confirm";
        // "/pay/T1/confirm" leaves "T1/confirm"; its last eight characters match, and cutting them
        // gives the confirmation of T1. The size must be strictly greater, so that an order part
        // is left: "/pay//confirm" gets the payment page instead.
        if (order.size() > confirm.size() && order.compare(order.size() - confirm.size(), confirm.size(), confirm) == 0)
            return htmlReply(confirmationPage(order.substr(0, order.size() - confirm.size())));
        return htmlReply(paymentPage(order, other));
    });
}

// Pairs a checkout reply with the outcome a client must reach. The order of the decisions shows in
// the rows: a success value in `data` wins whatever the type, then type 0, as number or text,
// makes a QR code, and other types or none are taken as links. A link must then be a web address:
// file, script, data and app links are refused. "True" is no success value, so it becomes a QR
// code under type 0 and a refused link under type 1.
std::vector<CheckoutAnswerCase> checkoutAnswerCases(const FakePanel &panel)
{
    const std::string page = panel.origin().toStdString() + "/pay/T1";
    return {
        {"balance: data true", Json{{"type", -1}, {"data", true}}, CheckoutOutcome::paid},
        {"data success beats type 0", Json{{"type", 0}, {"data", "success"}}, CheckoutOutcome::paid},
        {"data 1", Json{{"type", 1}, {"data", "1"}}, CheckoutOutcome::paid},
        {"QR code", Json{{"type", 0}, {"data", "weixin://wxpay/bizpayurl?pr=T1"}}, CheckoutOutcome::qrCode},
        {"capital True is no success", Json{{"type", 0}, {"data", "True"}}, CheckoutOutcome::qrCode},
        {"numeric type text", Json{{"type", "0"}, {"data", "weixin://wxpay/T1"}}, CheckoutOutcome::qrCode},
        {"link", Json{{"type", 1}, {"data", page}}, CheckoutOutcome::link},
        {"type 2 is a link", Json{{"type", 2}, {"data", page}}, CheckoutOutcome::link},
        {"missing type is a link", Json{{"data", page}}, CheckoutOutcome::link},
        {"word type is a link", Json{{"type", "redirect"}, {"data", page}}, CheckoutOutcome::link},
        {"file link", Json{{"type", 1}, {"data", "file:///etc/passwd"}}, CheckoutOutcome::refused},
        {"script link", Json{{"type", 1}, {"data", "javascript:alert(1)"}}, CheckoutOutcome::refused},
        {"data link", Json{{"type", 1}, {"data", "data:text/html,<b>pay</b>"}}, CheckoutOutcome::refused},
        {"app link", Json{{"type", 1}, {"data", "alipays://platformapi/startapp"}}, CheckoutOutcome::refused},
        {"capital True as a link", Json{{"type", 1}, {"data", "True"}}, CheckoutOutcome::refused},
    };
}

// The count of 1 limits the scripted answer to the next checkout; a test that checks out twice
// must script it twice.
void scriptCheckoutAnswer(FakePanel &panel, const Json &legacyReply)
{
    panel.failNext("POST", "/api/v1/user/order/checkout", 1, Reply::json(legacyReply));
}

// The waiting answers must be queued before the paid one, because the client meets them in that
// order: with 2 it reads 0, 0 and then 1.
void scriptOrderPaidAfter(FakePanel &panel, int waitingChecks)
{
    // With zero or a negative count no waiting answer is queued, and the first check already
    // reports the order paid.
    if (waitingChecks > 0)
        panel.failNext("GET", "/api/v1/user/order/check", waitingChecks, Reply::json(Json{{"data", 0}}));
    panel.failNext("GET", "/api/v1/user/order/check", 1, Reply::json(Json{{"data", 1}}));
}

// Scripts a single refusal, in the legacy dialect; the order itself is not touched.
void scriptRefusedCancel(FakePanel &panel)
{
    panel.failNext("POST", "/api/v1/user/order/cancel", 1, FakePanel::legacyRefusal("You can only cancel pending orders"));
}

} // namespace testpanel
