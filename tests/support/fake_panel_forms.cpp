// The account forms' side of the fake panel: the registration settings for each optional row, the image
// captcha of both dialects with its check, the Turnstile check at registration, code requests that fail,
// and a loopback Turnstile provider for the real web view.

#include "fake_panel.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace testpanel {

namespace {

using Json = nlohmann::ordered_json;

// A small striped PNG: a captcha image with something to see.
constexpr const char *formsCaptchaPng =
    "iVBORw0KGgoAAAANSUhEUgAAADwAAAAWCAIAAAATqWh1AAAGRklEQVR42j3Xd9MVRRDF4f1MIJJz5o3kIEkQlc9JUsk5veQMEsX/"
    "fW79rK3auzV3pvv06TM9YYeFGx+e3/v64Nq7G388e/Xw+8sH/9y++PLF/W8Pr7+/9dcLPXcuvXp653ND96++9Wg8uf0pS38NseSi"
    "E4gnR28PZG1D3uzFenTzb14aBWKjR/v6hafP7n6pxwNHXDT0GL12/omIIQ83/3xu7O7l13wiceXsI5ncu/KGhTc3oKJePrMAlDOD"
    "SBdPVty5XD33mL0emEYFMwSQV5iIsixP4djoFxQOcAYe+CJCYFk/TJaex7c+6mQw5AxFSP+FTCr9MdBJLX9hvV74tzTwgIsWFL7S"
    "Fp4xWnCkxMVjFDhjXv7iJzAbvGsD1wYInwFHo7lo+KvfW9xy0M9rEEnXCFSWhhMGKLX0yIQ/QihigKK/ZOASv57SYFxVSAYDby5N"
    "PVhohrTFFWisk0LrzEUbiFFoiDbqDX9gXSS43h5pcGOtH8vmfZwasaUBGq4GlHITWKdkdDZdQPRzzIyjd6XF2JMxfMY6caKCRz9w"
    "jWZM9NpFnJAGtGrR1N6pX6bWH9qwbKcwJSQHphy01/wws3bJLANubOY2H02SRGXAkg3tD879DmrPjpOMsTR7hthgJodD86e3rdnv"
    "0fB3/dL5yqCpbgnNbzkW/s6tx9f9ODez8XAGnvhAG6Y3/CTS9rUH9k2fwmnTit3eLS/JSRqWTgacWW5dvQ+czhaZd/PrDWr/zK8Y"
    "i5rqwuiPmQx3bz+BxJZVe6XHWGLp2v7QJiOWBo12rDtIzQOzv0lPMtVVtTpQjh0IblBowLNSNrM65SBj/CgkHsYSqOzElp7AorIh"
    "kpSgobhx+S6q6G854s2YtHwhwxHXG06TKUm0hMNv17afxUJp88o9jNuIqhANfwcxZCNdDYFJBR3dFgEUbnQFpABWL57WaN7bgwSr"
    "fLkTmI1OIiHUBuovbUDRj6/AqMNBWpJNaUWsjTFRQKmxJCe2rNgk3/81bcYzpQGlFQm6LSZ6sxNGADMrJUIGhCWuLdB2YnTzBYU9"
    "fhDaaoy2VWmjYjIViakwyqYThEFiw2EjH/3ELhbf9gb4FBwiYSKgzG46Ut6G6Y20SaGTMo20GAhp8KqEUEcae9r4SwLGcGBC6HRg"
    "GZoQ+kveREtSGlUznCZNzrRruiQAMJmRBlK1DNjIzHBVSFTStkjbBCUHRVaSwZgGjJtxwkBPcpzKh3FRxcCs6dIGRX442EC21MRq"
    "ezWEceUhE8xQMiqQpwOrNdYOOzAyC8paAAKIF1EoTZm/wuiRnhKyRMRDt9nsfDZq0nGCgxZ0wTpuiI2WYCYEFU8aM6Nix1411p4t"
    "QzSggTJ78Duq2tqNSmCwJlCRommlItLjzQbprgqwxECaAdKdBYQx2kUHqOXlIY/YQMxb+5SoGt2QmkZmbXzIoat+JIYNFRCCL1B7"
    "Gnf0RGHGJpmFm+zTSNg0aCM5Pt34itQh36ZhFBvOLY7WKzMPKuRXG0AVZaoDiXH3QW1yEE8+NJZ/V53xoG6FcASFjCE42AtktBtb"
    "h9rgR8UWLE6dKWJ0TcEbNANEjcrStDDuKtNdR7t6JYxRpEVCTtRqsU2dDRyFgbQHDyqwUS3d6bzNrShSAo4xFejVJLSKuiFOyoO6"
    "/D2iyrJLVuWlIXvzxUwADVHN7HgB6n7TloSxecfYvHfpo007eruNoQyAgyJEm08qNjMCkdYqaqtmxh1jLgQSSGNC2kA6Vbg8u7t0"
    "aqAlE0pIvcsDLJH0dDi3XsnDvTMcCfXWpbybSTOrFLnDp3RHVavCw7gzixDtZt12pJpA3VoZ+Dv5COjOaiqrPH+7D6SWp3XQjuPd"
    "mdKFk2OIgTJuVXVDGstRkVR4hOjYb9mMd1TsjZZkh06HdvfbbstddBkMsLqkGxAA0XgDClr/ePXru0uj23aIvDQYtLtXggyo0qdD"
    "XwxtySHgncZ9JSSwzr422rtAdaZoQDDURZfx5COge0813uppf+mLcLyv6YlTd1zv+HWMFzh1c+9bYbx8jjtpYjPrgy05WrIZ94HX"
    "xd27C1MXr5gMFVz3lcTrgy/x2ti7zid5S7M7Vx8X41emoSaRbxtiCvVx2jmCXAZjKfa9KGLMoHW2ty77nmjzBQ5B+z90oTfxoxf2"
    "uQAAAABJRU5ErkJggg==";

// One instance is made per installAccountFormRoutes call. The captcha and register handlers of
// both dialects capture the same shared_ptr, so an id issued under one dialect is also accepted
// under the other.
struct FormsState
{
    // Guards captchaIds, which the captcha routes extend and the register routes search.
    std::mutex mutex;
    // Ids are only appended, since the next number comes from the size: erasing one would let a
    // later captcha repeat an id already handed out. An id therefore stays valid after it has been
    // checked.
    std::vector<std::string> captchaIds;
};

// A field that was not sent and one sent empty look the same to the callers.
std::string formsField(const RecordedRequest &request, const char *name)
{
    return request.formField(name).value_or(std::string());
}

// Gives an empty string when the body is no object, the key is absent or the value is not text, so
// a code sent as the number 123456 counts as missing. The contains test must come first, because
// operator[] on a const Json needs the key to exist.
std::string formsJsonText(const Json &body, const char *key)
{
    if (body.is_object() && body.contains(key) && body[key].is_string())
        return body[key].get<std::string>();
    return {};
}

// Accepts true and a number equal to 1. Everything else is off, including 2, null and the text
// "1".
bool formsSwitchOn(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 1;
    return false;
}

// Only asks for something on both sides of the first '@': "a@b" passes (1 + 1 < 3), while "a@"
// fails (1 + 1 < 2 is false) and "@b" fails because the '@' is at 0.
bool formsEmail(const std::string &email)
{
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size();
}

// Only the last code in the list for this address counts, so a newer code replaces an older one.
// The emptiness test on the list must precede back().
bool formsCodeMatches(const FakePanel &panel, const std::string &email, const std::string &code)
{
    const auto codes = panel.emailCodesSentTo(email);
    return !code.empty() && !codes.empty() && codes.back() == code;
}

// Both parts must hold: the id was issued by formsCaptcha, and the answer equals the one fixed
// answer shared by all captchas.
bool formsCaptchaMatches(FormsState &state, const std::string &id, const std::string &answer)
{
    std::lock_guard lock(state.mutex);
    return std::find(state.captchaIds.begin(), state.captchaIds.end(), id) != state.captchaIds.end() &&
           answer == FakePanel::captchaAnswer;
}

Reply formsCaptcha(FormsState &state)
{
    std::string id;
    {
        // Held over both the size read and the append, so that two requests at once cannot get the
        // same number. With two ids stored, the next is "captcha-3".
        std::lock_guard lock(state.mutex);
        id = "captcha-" + std::to_string(state.captchaIds.size() + 1);
        state.captchaIds.push_back(id);
    }
    return Reply::envelope(
        Json{{"id", id}, {"image", std::string("data:image/png;base64,") + formsCaptchaPng}});
}

// The loopback provider. The box completes once the page's bridge is up (a real challenge takes a moment
// too), or never on the silent path.
std::string turnstileScript(bool callsBack)
{
    // CALLS_BACK and TOKEN are placeholders filled in below. The data-rendered mark keeps an
    // element from being drawn twice or given a second timer. The timer ticks every 200 ms until
    // the bridge exists, but goes ahead without it once waited reaches 10000, the 50th tick. The
    // callback is looked up by name only then, so the page may define it after this script has
    // loaded.
    std::string script = R"JS((function () {
  var callsBack = CALLS_BACK;
  function render(el) {
    if (el.getAttribute('data-rendered')) return;
    el.setAttribute('data-rendered', '1');
    el.innerHTML = '<div style="display:flex;align-items:center;gap:10px;height:50px;padding:0 12px;' +
      'border:1px solid #c9c9c9;border-radius:6px;background:#fafafa;font:14px system-ui;color:#333;' +
      'box-sizing:border-box;max-width:300px"><span class="box" style="width:20px;height:20px;' +
      'border:2px solid #888;border-radius:4px;display:inline-block"></span><span>Loopback check</span></div>';
    if (!callsBack) return;
    var waited = 0;
    var timer = setInterval(function () {
      waited += 200;
      if (!(window.morvaneBridge && window.morvaneBridge.callHandler) && waited < 10000) return;
      clearInterval(timer);
      el.querySelector('.box').style.background = '#2e7d32';
      var callback = window[el.getAttribute('data-callback')];
      if (typeof callback === 'function') callback('TOKEN');
    }, 200);
  }
  // The provider's one global object, as the real script defines it.
  window.turnstile = window.turnstile || { render: function () {} };
  function scan() {
    var all = document.querySelectorAll('.cf-turnstile');
    for (var i = 0; i < all.length; i++) render(all[i]);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', scan);
  else scan();
})();
)JS";
    // Replaces the first occurrence only and leaves the script as it is when the placeholder is
    // absent. Each placeholder must therefore appear exactly once in the script, in this exact
    // capitalisation.
    const auto replace = [&script](const std::string &from, const std::string &to) {
        const auto at = script.find(from);
        if (at != std::string::npos)
            script.replace(at, from.size(), to);
    };
    replace("CALLS_BACK", callsBack ? "true" : "false");
    // The token lands inside a single-quoted JavaScript string and is not escaped, so it must hold
    // no quote, backslash or line break.
    replace("TOKEN", turnstileToken);
    return script;
}

} // namespace

// The captcha route and the register route both decide by this function, so they agree on which
// check is in force. An absent, empty or non-text type, like "turnstile" itself, gives false. The
// is_object tests come first because value() throws on anything that is not an object.
bool ppanelSiteNamesPictureCaptcha(const Json &site)
{
    const Json verify = site.is_object() ? site.value("verify", Json::object()) : Json::object();
    const Json type = verify.is_object() ? verify.value("captcha_type", Json()) : Json();
    return type.is_string() && !type.get<std::string>().empty() && type.get<std::string>() != "turnstile";
}

RegistrationOptions allRegistrationOptions(Dialect dialect)
{
    RegistrationOptions options;
    options.emailVerify = true;
    options.inviteForce = true;
    // Legacy can ask for the picture and Turnstile together. PPanel has one switch for both, and
    // setRegistrationOptions lets Turnstile win there, so the picture is left off.
    options.captcha = dialect == Dialect::legacy;
    options.turnstile = true;
    // The null and the empty entry are deliberate odd input: the legacy config passes them through
    // unchanged, while the PPanel text drops them.
    options.suffixes = {Json("@morvane.test"), Json(nullptr), Json(""), Json("@mail.example.org")};
    return options;
}

// Reads the current config, changes the registration keys and writes the whole back, so settings
// not named here keep their values.
void setRegistrationOptions(FakePanel &panel, Dialect dialect, const RegistrationOptions &options)
{
    if (dialect == Dialect::legacy) {
        Json config = panel.legacyCommConfig();
        config["is_email_verify"] = options.emailVerify ? 1 : 0;
        config["is_invite_force"] = options.inviteForce ? 1 : 0;
        config["enable_register_captcha"] = options.captcha ? 1 : 0;
        config["enable_register_turnstile"] = options.turnstile ? 1 : 0;
        config["turnstile_site_key"] = options.siteKey;
        // An empty list is written as the number 0, not as an empty array, so a reader must handle
        // both shapes.
        config["email_whitelist_suffix"] = options.suffixes.empty() ? Json(0) : Json(options.suffixes);
        // The two keys have to be erased, not set to 0: legacyHumanCheckRefusal treats a config as
        // the newer kind as soon as either key is present. Without this, a panel once given a
        // captcha type would go on ignoring "is_recaptcha".
        if (options.captchaType.empty()) {
            config["is_recaptcha"] = options.recaptcha ? 1 : 0;
            config.erase("is_captcha");
            config.erase("captcha_type");
        } else {
            // The newer server copies its captcha switch into "is_recaptcha", whatever the kind.
            config["is_recaptcha"] = 1;
            config["is_captcha"] = 1;
            config["captcha_type"] = options.captchaType;
        }
        panel.setLegacyCommConfig(std::move(config));
        return;
    }
    Json site = panel.ppanelSiteConfig();
    // One switch covers both checks. Which of them applies is told by captcha_type below, and with
    // both options on it is Turnstile.
    site["verify"]["enable_register_verify"] = options.captcha || options.turnstile;
    site["verify"]["turnstile_site_key"] = options.turnstile ? options.siteKey : std::string();
    // The published server verifies with Turnstile and names no captcha type; a site of another build
    // that asks for its picture captcha names it.
    if (options.captcha && !options.turnstile)
        site["verify"]["captcha_type"] = "image";
    else
        site["verify"].erase("captcha_type");
    site["auth"]["email"]["enable_verify"] = options.emailVerify;
    // PPanel keeps its suffixes as one text.
    std::string suffixes;
    // The entries from allRegistrationOptions become "morvane.test,mail.example.org": null and ""
    // are skipped, and one leading '@' is removed from each of the others.
    for (const Json &entry : options.suffixes) {
        if (!entry.is_string() || entry.get<std::string>().empty())
            continue;
        std::string suffix = entry.get<std::string>();
        if (!suffix.empty() && suffix.front() == '@')
            suffix.erase(0, 1);
        suffixes += (suffixes.empty() ? "" : ",") + suffix;
    }
    // Taken from the filtered text, not from the option list, so a list holding just null and ""
    // leaves the restriction off.
    site["auth"]["email"]["enable_domain_suffix"] = !suffixes.empty();
    site["auth"]["email"]["domain_suffix_list"] = suffixes;
    site["invite"]["forced_invite"] = options.inviteForce;
    panel.setPpanelSiteConfig(std::move(site));
}

// Returns nothing when the request may go on. Code requests and registration both call it, so
// under Turnstile each of them must carry the token.
std::optional<Reply> FakePanel::legacyHumanCheckRefusal(const RecordedRequest &request) const
{
    const Json settings = legacyCommConfig();
    const bool siteCheck = formsSwitchOn(settings.value("is_captcha", Json(0)));
    const Json kind = settings.value("captcha_type", Json());
    const std::string type = kind.is_string() ? kind.get<std::string>() : std::string();
    // The newer server reads its kind alone ("is_recaptcha" is only a copy of its switch); the older one
    // names no kind and reads "is_recaptcha".
    const bool newer = settings.contains("captcha_type") || settings.contains("is_captcha");
    // A reCAPTCHA setting refuses every request, as no token is read for it. For example,
    // is_captcha 1 with "recaptcha-v3" refuses, but is_captcha 0 with the same type passes even if
    // is_recaptcha is 1. With neither newer key present, is_recaptcha 1 or recaptcha_enable 1 is
    // enough.
    const bool recaptcha = newer ? siteCheck && (type == "recaptcha" || type == "recaptcha-v3")
                                 : formsSwitchOn(settings.value("is_recaptcha", Json(0))) ||
                                       formsSwitchOn(settings.value("recaptcha_enable", Json(0)));
    // The servers' own text for a check that did not pass.
    if (recaptcha)
        return legacyRefusal("Invalid code is incorrect");
    // An older config has no is_captcha, so siteCheck is false and this test cannot apply to it.
    if (siteCheck && type == "turnstile" && formsField(request, "turnstile_token") != turnstileToken)
        return legacyRefusal("Invalid code is incorrect");
    return std::nullopt;
}

// The handlers keep the raw this pointer, so the panel must outlive its routes. They read the
// settings on each request, so a config changed after installation takes effect at once.
void FakePanel::installAccountFormRoutes(bool legacy, bool ppanel)
{
    auto state = std::make_shared<FormsState>();

    // Both provider scripts are served whichever dialects are installed. The path alone selects
    // whether the box completes or stays silent.
    route("GET", "/turnstile/v0/api.js", [](const RecordedRequest &) {
        return Reply::text(200, turnstileScript(true), "text/javascript; charset=utf-8");
    });
    route("GET", "/silent/turnstile/v0/api.js", [](const RecordedRequest &) {
        return Reply::text(200, turnstileScript(false), "text/javascript; charset=utf-8");
    });

    if (legacy) {
        route("POST", "/api/v1/auth/captcha/generate",
              [state](const RecordedRequest &) { return formsCaptcha(*state); });

        // The two special addresses are answered before any validation, so their failures appear
        // whatever human check is configured. A code is issued only after the check has passed.
        route("POST", "/api/v1/passport/comm/sendEmailVerify", [this](const RecordedRequest &request) {
            const std::string email = formsField(request, "email");
            if (email == codeRefusedEmail)
                return legacyRefusal(codeRefusedMessage);
            if (email == codeServerErrorEmail)
                return Reply::json(500, Json::object());
            if (!formsEmail(email))
                return Reply::json(422, Json{{"message", "The email must be a valid email address."}});
            if (auto refusal = legacyHumanCheckRefusal(request))
                return *refusal;
            issueEmailCode(email);
            return Reply::json(Json{{"data", true}});
        });

        // The first failing check decides the message, so a test that expects a later refusal must
        // satisfy all the earlier ones. The account is created only after the last check.
        route("POST", "/api/v1/passport/auth/register", [this, state](const RecordedRequest &request) {
            const std::string email = formsField(request, "email");
            const std::string password = formsField(request, "password");
            if (!formsEmail(email) || password.empty())
                return Reply::json(422, Json{{"message", "The email and password fields are required."}});
            if (auto refusal = legacyHumanCheckRefusal(request))
                return *refusal;
            const Json settings = legacyCommConfig();
            if (formsSwitchOn(settings.value("enable_register_captcha", Json(0))) &&
                !formsCaptchaMatches(*state, formsField(request, "captcha_id"),
                                     formsField(request, "captcha")))
                return legacyRefusal("Incorrect captcha");
            // This switch reads "cf_token", while legacyHumanCheckRefusal reads "turnstile_token".
            // A config with both checks on needs both fields.
            if (formsSwitchOn(settings.value("enable_register_turnstile", Json(0))) &&
                formsField(request, "cf_token") != turnstileToken)
                return legacyRefusal("Security verification failed");
            if (formsSwitchOn(settings.value("is_email_verify", Json(0))) &&
                !formsCodeMatches(*this, email, formsField(request, "email_code")))
                return legacyRefusal("Incorrect email verification code");
            // Only the presence of a code is tested, so any non-empty text is accepted.
            if (formsSwitchOn(settings.value("is_invite_force", Json(0))) &&
                formsField(request, "invite_code").empty())
                return legacyRefusal("You must use the invitation code to register");
            if (account(Dialect::legacy, email))
                return legacyRefusal("Email already exists");
            const FakeAccount created = createAccount(Dialect::legacy, email, password);
            // The two tokens differ: "token" carries the subscription token and "auth_data" the
            // account's own token.
            return Reply::json(
                Json{{"data",
                      {{"token", created.subscribeToken}, {"is_admin", 0}, {"auth_data", created.token}}}});
        });
    }

    if (ppanel) {
        // The published server has no captcha route: it answers only where the site names a captcha type.
        route("POST", "/v1/auth/captcha/generate", [this, state](const RecordedRequest &) {
            if (!ppanelSiteNamesPictureCaptcha(ppanelSiteConfig()))
                return Reply::text(404, "404 page not found");
            return formsCaptcha(*state);
        });

        // Here only the address is examined, with no human check. A body that is not JSON becomes
        // an empty object and ends as "Invalid Params".
        route("POST", "/v1/common/send_code", [this](const RecordedRequest &request) {
            const Json body = request.json().value_or(Json::object());
            const std::string email = formsJsonText(body, "email");
            if (email == codeRefusedEmail)
                return Reply::envelope(nullptr, 10001, codeRefusedMessage);
            if (email == codeServerErrorEmail)
                return Reply::json(500, Json::object());
            if (!formsEmail(email))
                return Reply::envelope(nullptr, 400, "Invalid Params");
            issueEmailCode(email);
            return Reply::envelope(Json{{"status", true}});
        });

        route("POST", "/v1/auth/register", [this, state](const RecordedRequest &request) {
            const auto body = request.json();
            if (!body || !body->is_object())
                return Reply::envelope(nullptr, 400, "Invalid Params");
            // "identifier" takes precedence. "email" is read only when the first is absent, empty
            // or not text.
            std::string email = formsJsonText(*body, "identifier");
            if (email.empty())
                email = formsJsonText(*body, "email");
            const std::string password = formsJsonText(*body, "password");
            if (!formsEmail(email) || password.empty())
                return Reply::envelope(nullptr, 400, "Invalid Params");
            const Json site = ppanelSiteConfig();
            const Json verify = site.value("verify", Json::object());
            // Unlike formsSwitchOn, value() with a bool default throws when the stored value is
            // not a boolean, so these PPanel switches must be true or false, not 1 or 0.
            if (verify.value("enable_register_verify", false)) {
                if (!ppanelSiteNamesPictureCaptcha(site)) {
                    if (formsJsonText(*body, "cf_token") != turnstileToken)
                        return Reply::envelope(nullptr, 400, "Security verification failed");
                } else if (!formsCaptchaMatches(*state, formsJsonText(*body, "captcha_id"),
                                                formsJsonText(*body, "captcha"))) {
                    return Reply::envelope(nullptr, 400, "Captcha verification failed");
                }
            }
            // The object defaults let a config without "auth" or "email" count as not asking for a
            // code.
            const Json email_settings = site.value("auth", Json::object()).value("email", Json::object());
            if (email_settings.value("enable_verify", false) &&
                !formsCodeMatches(*this, email, formsJsonText(*body, "code")))
                return Reply::envelope(nullptr, 400, "Verification code error");
            if (site.value("invite", Json::object()).value("forced_invite", false) &&
                formsJsonText(*body, "invite").empty())
                return Reply::envelope(nullptr, 400, "Invite code is required");
            if (account(Dialect::ppanel, email))
                return Reply::envelope(nullptr, 20003, "User already exists");
            const FakeAccount created = createAccount(Dialect::ppanel, email, password);
            return Reply::envelope(Json{{"token", created.token}});
        });
    }
}

} // namespace testpanel
