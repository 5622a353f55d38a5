/*
 * Runs the calls a client can make before it has a session (site settings, e-mail codes, captcha,
 * registration, password reset) against a fake panel. A fixture test first picks a dialect, which
 * decides the route, the body format and how a reply is judged. It then runs a call and compares
 * the result or failure text, and often the requests the panel recorded. A reply set with
 * `panel.route` stays in force until another replaces it, so checks that rely on the panel's
 * built-in behaviour come before the tables of canned replies. Request counts add up within a test
 * unless they are cleared.
 */
#include "api/captcha_challenge.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "session_fixture.h"

#include <QBuffer>
#include <QImage>
#include <atomic>

namespace sessiontest {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The text form of a failure, or "ok".
QString outcome(const std::optional<QString> &failure)
{
    // Success and failure share one string type, so a table row needs no separate flag for a call
    // that should succeed.
    return failure.value_or(QStringLiteral("ok"));
}

// Gives a real PNG of a chosen size. The captcha tests use it both as an image that must come back
// byte for byte and, with a side of 2049, as one that must be refused.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so `bytes` has to be declared first and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Uses the standard Base64 alphabet. The URL-safe form is spelled out in the one test that needs
// it.
std::string base64(const QByteArray &bytes)
{
    return bytes.toBase64().toStdString();
}

// One row of a reply table: `reply` is what the panel answers, and `expected` is compared with the
// result of `outcome`, so it is "ok" or the exact failure text. `name` is a plain pointer that
// owns nothing; the rows pass string literals.
struct TableCase
{
    const char *name;
    Reply reply;
    QString expected;
};

// Adds the table driver to the shared session fixture. The call is a template parameter, so tables
// can pass lambdas with different return types as long as `failureOf` accepts what they return.
class PreSignInTest : public SessionTest
{
  protected:
    // Every case of `table` against the route, expecting "ok" or the failure text.
    template <typename Call>
    void checkTable(const std::string &method, const std::string &path, const std::vector<TableCase> &table,
                    Call call)
    {
        // `call` is invoked afresh for each row, after the row's reply has replaced the previous
        // one. EXPECT rather than ASSERT lets the later rows run when one fails. The last row's
        // reply stays on the route when the loop ends, so code after a table must set its own.
        for (const TableCase &c : table) {
            // Puts the row's name into any failure message of this pass; without it, all rows
            // would report the same line.
            SCOPED_TRACE(c.name);
            panel.route(method, path, c.reply);
            EXPECT_EQ(outcome(failureOf(call())), c.expected);
        }
    }
};

// ---- Comm config ----

TEST_F(PreSignInTest, LegacyCommConfigIsFetchedNormalisedAndCached)
{
    useDialect(Dialect::legacy);
    Json settings = panel.legacyCommConfig();
    // Covers each kind of entry at once: " a.com" gains an "@" but keeps its space, "@b.com" stays
    // as it is, null and "" are dropped, and the number 7 becomes "@7".
    settings["email_whitelist_suffix"] = Json::parse(R"([" a.com", "@b.com", null, "", 7])");
    settings["extra_key"] = "kept";
    panel.setLegacyCommConfig(settings);

    Json config = run(api().fetchEmailWhitelistConfig());
    EXPECT_EQ(config["email_whitelist_suffix"], Json::parse(R"(["@ a.com", "@b.com", "@7"])"));
    EXPECT_EQ(config["extra_key"], "kept");
    const auto sent = panel.requestsTo("GET", legacyPath("/guest/comm/config"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].body.empty());

    // `this->` is needed because the local `config` hides the fixture's accessor of the same name.
    ASSERT_TRUE(this->config().commConfig().has_value());
    EXPECT_FALSE(this->config().commConfigIsPpanel());
    // The caller's copy is its own.
    config["extra_key"] = "changed";
    EXPECT_EQ((*this->config().commConfig())["extra_key"], "kept");

    // Served from the cache from now on.
    EXPECT_EQ(run(api().fetchEmailWhitelistConfig())["extra_key"], "kept");
    // Still the one request from the first fetch, which shows that the second was answered without
    // the network.
    EXPECT_EQ(panel.requestCount("GET", legacyPath("/guest/comm/config")), 1u);
}

TEST_F(PreSignInTest, CommConfigCachedForTheSameDialectIsUsedAndTheOtherDialectsIsNot)
{
    useDialect(Dialect::legacy);
    // As the host probe stores it: not yet normalised.
    config().cacheCommConfig(Json{{"email_whitelist_suffix", {"x.com", "@y.com"}}, {"is_email_verify", 1}},
                             false);
    // The suffixes are normalised when a cached config is read, not just when one is fetched:
    // "x.com" comes out as "@x.com" and "@y.com" gets no second "@". Anything that fills the cache
    // may therefore store the raw list.
    EXPECT_EQ(run(api().fetchEmailWhitelistConfig()),
              (Json{{"email_whitelist_suffix", {"@x.com", "@y.com"}}, {"is_email_verify", 1}}));
    EXPECT_EQ(panel.requestCount(), 0u);

    // A value that is not a list means no whitelist and is left alone.
    config().cacheCommConfig(Json{{"email_whitelist_suffix", false}}, false);
    EXPECT_EQ(run(api().fetchEmailWhitelistConfig()), (Json{{"email_whitelist_suffix", false}}));

    // The cache holds one config plus a flag for its dialect. Here the flag says ppanel while
    // legacy is active, so the entry is passed over, the legacy route is asked, and its answer
    // replaces the entry and turns the flag back to false.
    config().cacheCommConfig(Json{{"from", "ppanel"}}, true);
    EXPECT_EQ(run(api().fetchEmailWhitelistConfig()), panel.legacyCommConfig());
    EXPECT_EQ(panel.requestCount("GET", legacyPath("/guest/comm/config")), 1u);
    EXPECT_FALSE(config().commConfigIsPpanel());
}

TEST_F(PreSignInTest, LegacyCommConfigFailures)
{
    useDialect(Dialect::legacy);
    const QString failed = QStringLiteral("Failed to fetch email whitelist config: response data is empty");
    // The config has to be an object under "data". Null, absent, a list or a body that is not JSON
    // all end in the same text, even though the HTTP status is not an error.
    checkTable("GET", legacyPath("/guest/comm/config"),
               {
                   {"data null", Reply::json(Json{{"data", nullptr}}), failed},
                   {"data missing", Reply::json(Json{{"message", "x"}}), failed},
                   {"data a list", Reply::json(Json{{"data", Json::array()}}), failed},
                   {"text body", Reply::text(200, "maintenance"), failed},
               },
               [] { return api().fetchEmailWhitelistConfig(); });
    // A failed fetch must leave the cache empty. Otherwise the next call would be served the bad
    // value, and the rows above would stop reaching the panel after the first.
    EXPECT_FALSE(config().commConfig().has_value());

    // A refusal with HTTP 500 shows the panel's own text, or the operation's with the status.
    panel.route("GET", legacyPath("/guest/comm/config"), FakePanel::legacyRefusal("boom"));
    EXPECT_EQ(failureOf(api().fetchEmailWhitelistConfig()), QStringLiteral("boom"));
    panel.route("GET", legacyPath("/guest/comm/config"), Reply::text(500, "Server Error"));
    EXPECT_EQ(failureOf(api().fetchEmailWhitelistConfig()),
              appLocalizations().fetchEmailWhitelistConfigFailed() + QStringLiteral(": HTTP 500"));
}

TEST_F(PreSignInTest, CommConfigWithoutAnyHostFailsBeforeItsRequest)
{
    useDialect(Dialect::legacy);
    // Taking the base URL away leaves no host to ask, so the call has to fail by itself; the
    // request count of zero below proves that nothing went out.
    api().updateBaseUrl(std::nullopt);
    EXPECT_EQ(failureOf(api().fetchEmailWhitelistConfig()),
              QStringLiteral("Cannot connect to API, all hosts are unavailable"));
    EXPECT_EQ(panel.requestCount(), 0u);
}

TEST_F(PreSignInTest, PpanelCommConfigComesFromTheSiteConfiguration)
{
    useDialect(Dialect::ppanel);
    Json site = panel.ppanelSiteConfig();
    // The two switches use different forms on purpose: `true` and the text "1" must both arrive as
    // the number 1 in the legacy-shaped config checked below.
    site["verify"] = Json{{"turnstile_site_key", "site-key"},
                          {"captcha_type", "Turnstile"},
                          {"enable_register_verify", true},
                          {"enable_login_verify", "1"}};
    site["auth"]["email"] =
        Json{{"enable_verify", true}, {"enable_domain_suffix", true}, {"domains", "a.com;b.com"}};
    panel.setPpanelSiteConfig(site);

    const Json config = run(api().fetchEmailWhitelistConfig());
    // The expected value comes from the same adapter the client is meant to agree with, so this
    // comparison cannot notice a mistake inside the adapter. The suffix list and the two Turnstile
    // switches are therefore written out by hand.
    Json expected = PpanelAdapters::siteConfigDataToLegacyCommConfig(site);
    // The semicolon-separated text "a.com;b.com" has to end up as a list of two entries, each with
    // its "@".
    expected["email_whitelist_suffix"] = Json{"@a.com", "@b.com"};
    EXPECT_EQ(config, expected);
    EXPECT_EQ(config["enable_register_turnstile"], 1);
    EXPECT_EQ(config["enable_login_turnstile"], 1);

    EXPECT_TRUE(this->config().commConfigIsPpanel());
    EXPECT_EQ(this->config().commConfig(), config);
    EXPECT_EQ(this->config().ppanelSiteData(), site);
    // One fetch costs two requests to the same route: one for the comm config and one for the raw
    // site data that `ppanelSiteData` returns.
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("common/site/config")), 2u);
}

TEST_F(PreSignInTest, PpanelCommConfigFailuresAndAFailedSiteDataStep)
{
    useDialect(Dialect::ppanel);
    const QString failed = QStringLiteral("Failed to fetch email whitelist config: response data is empty");
    // Both the envelope's code and the HTTP status count. A 502 around an envelope that says OK is
    // still a failure, and with no message to show it falls back to the operation's own text.
    checkTable("GET", ppanelPath("common/site/config"),
               {
                   {"refused with message", Reply::envelope(nullptr, 500, "maintenance"),
                    QStringLiteral("maintenance")},
                   {"refused without message", Reply::envelope(nullptr, 500), failed},
                   {"data a list", Reply::envelope(Json::array()), failed},
                   {"HTTP 502 with OK envelope", Reply::envelope(Json::object()).withStatus(502), failed},
               },
               [] { return api().fetchEmailWhitelistConfig(); });
    EXPECT_FALSE(config().commConfig().has_value());

    // The second request (the raw site data) fails: the comm config still stands.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The counter is shared and atomic because the handler keeps its own reference to it and may
    // run on another thread than the test. The first request makes it 1 and gets the site
    // configuration; later ones get the refusal.
    panel.route("GET", ppanelPath("common/site/config"), [calls, this](const testpanel::RecordedRequest &) {
        return ++*calls == 1 ? Reply::envelope(panel.ppanelSiteConfig())
                             : Reply::envelope(nullptr, 500, "down");
    });
    EXPECT_EQ(run(api().fetchEmailWhitelistConfig()),
              PpanelAdapters::siteConfigDataToLegacyCommConfig(panel.ppanelSiteConfig()));
    EXPECT_TRUE(config().commConfig().has_value());
    EXPECT_FALSE(config().ppanelSiteData().has_value());
}

TEST_F(PreSignInTest, SiteConfigurationIsCachedPerBaseUrl)
{
    useDialect(Dialect::ppanel);
    PpanelHttp &http = ppanelHttp();
    // The first call fetches and the second is answered from the cache, so two loads leave a count
    // of one.
    EXPECT_EQ(run(http.loadSiteConfigForWithdraw()), panel.ppanelSiteConfig());
    EXPECT_EQ(run(http.loadSiteConfigForWithdraw()), panel.ppanelSiteConfig());
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("common/site/config")), 1u);

    // Emptying the caches by hand forces the next load back to the panel, which takes the count
    // from 1 to 2.
    http.clearCaches();
    run(http.loadSiteConfigForWithdraw());
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("common/site/config")), 2u);

    // A new base URL clears the panel caches, the site configuration among them.
    api().updateBaseUrl(panel.origin() + QStringLiteral("/other/"));
    EXPECT_FALSE(http.siteConfigData().has_value());
    // Going back to the earlier base URL does not bring its old entry back, so this load is the
    // third request. The entry then records which base it belongs to.
    api().updateBaseUrl(panel.origin() + QStringLiteral("/v1"));
    run(http.loadSiteConfigForWithdraw());
    EXPECT_EQ(http.siteConfigBaseUrl(), panel.ppanelBase());
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("common/site/config")), 3u);

    // The cache has to be emptied before the failing reply is tried, or the stored configuration
    // would answer and the refusal would not be seen.
    http.clearCaches();
    panel.route("GET", ppanelPath("common/site/config"), Reply::envelope(nullptr, 500, "down"));
    // The panel's own "down" is not shown here; this loader reports its fixed withdraw text
    // instead.
    EXPECT_EQ(failureOf(http.loadSiteConfigForWithdraw()),
              QStringLiteral("Failed to get withdraw config, server returned abnormal data"));
    EXPECT_FALSE(http.siteConfigData().has_value());
}

// ---- E-mail codes ----

TEST_F(PreSignInTest, LegacyEmailCodeRequestAndReplies)
{
    useDialect(Dialect::legacy);
    // The second argument leaves no type field in the legacy form, whereas the ppanel dialect
    // sends it as a number.
    run(api().sendEmailVerify(QStringLiteral("user@example.com"), true));
    const auto sent = panel.requestsTo("POST", legacyPath("/passport/comm/sendEmailVerify"));
    ASSERT_EQ(sent.size(), 1u);
    // Compared as an ordered list of pairs, so an extra, missing or reordered field fails the
    // test. "recaptcha_data" is sent even though it is empty.
    EXPECT_EQ(sent[0].formFields(), (Fields{{"email", "user@example.com"}, {"recaptcha_data", ""}}));
    EXPECT_EQ(panel.emailCodesSentTo("user@example.com").size(), 1u);

    const QString failed = QStringLiteral("Failed to send email code");
    // Success depends on "data" being present and not null, so `false` still counts as sent.
    // Otherwise "message" is trimmed and shown, and a non-text one is appended to the operation's
    // text. "msg" is ignored at 200 but read on an error status when "message" is no usable text,
    // as the 422 row shows. With neither, an error status gives "Server error" and its number.
    checkTable(
        "POST", legacyPath("/passport/comm/sendEmailVerify"),
        {
            {"data true", Reply::json(Json{{"data", true}}), QStringLiteral("ok")},
            {"data false", Reply::json(Json{{"data", false}}), QStringLiteral("ok")},
            {"message trimmed", Reply::json(Json{{"data", nullptr}, {"message", "  slow down "}}),
             QStringLiteral("slow down")},
            {"blank message", Reply::json(Json{{"data", nullptr}, {"message", "  "}}), failed},
            {"numeric message", Reply::json(Json{{"data", nullptr}, {"message", 5}}),
             QStringLiteral("Failed to send email code: 5")},
            {"no message", Reply::json(Json{{"msg", "ignored at 200"}}), failed},
            {"text at 200", Reply::text(200, "sent"), failed},
            {"500 text", Reply::text(500, "boom"), QStringLiteral("Server error (500)")},
            {"422 msg after a non-text message", Reply::json(422, Json{{"message", 5}, {"msg", " bad "}}),
             QStringLiteral("bad")},
            {"429 message", Reply::json(429, Json{{"message", "too many"}}), QStringLiteral("too many")},
            {"400 blank texts", Reply::json(400, Json{{"message", " "}, {"msg", ""}}),
             QStringLiteral("Server error (400)")},
        },
        [] { return api().sendEmailVerify(QStringLiteral("user@example.com"), false); });
}

TEST_F(PreSignInTest, PpanelEmailCodeRequestAndReplies)
{
    useDialect(Dialect::ppanel);
    run(api().sendEmailVerify(QStringLiteral("user@example.com"), false));
    // The flag selects the code's type: `false` sends 1 and `true` sends 2, as the two bodies
    // below confirm.
    run(api().sendEmailVerify(QStringLiteral("user@example.com"), true));
    const auto sent = panel.requestsTo("POST", ppanelPath("common/send_code"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].contentType.rfind("application/json", 0), 0u);
    EXPECT_EQ(sent[0].json(), (Json{{"email", "user@example.com"}, {"type", 1}}));
    EXPECT_EQ(sent[1].json(), (Json{{"email", "user@example.com"}, {"type", 2}}));

    const QString failed = QStringLiteral("Failed to send email code");
    // An envelope with code 200 but no data is treated as a failure, and its message, here
    // "sent?", becomes the failure text. "msg" is the field that carries the text in this dialect.
    checkTable("POST", ppanelPath("common/send_code"),
               {
                   {"ok", Reply::envelope(Json{{"status", true}}), QStringLiteral("ok")},
                   {"ok code without data", Reply::envelope(nullptr, 200, "sent?"), QStringLiteral("sent?")},
                   {"refused", Reply::envelope(nullptr, 400, "bad address"), QStringLiteral("bad address")},
                   {"refused without text", Reply::envelope(Json{{"x", 1}}, 400), failed},
                   {"text at 200", Reply::text(200, "ok"), failed},
                   {"500 msg", Reply::json(500, Json{{"msg", "x"}}), QStringLiteral("x")},
                   {"500 text", Reply::text(500, "boom"), QStringLiteral("Server error (500)")},
               },
               [] { return api().sendEmailVerify(QStringLiteral("user@example.com"), false); });
}

// ---- Captcha ----

TEST_F(PreSignInTest, CaptchaFromTheDefaultPanel)
{
    useDialect(Dialect::ppanel);
    // The published server has no captcha route.
    EXPECT_EQ(failureOf(api().fetchPpanelCaptchaGenerate()), QStringLiteral("Failed to load captcha (404)"));
    // Drops the failed attempt above from the record; otherwise the check for exactly one captcha
    // request below would find two.
    panel.clearRequests();
    // A site that names a picture captcha of its own serves one.
    Json site = panel.ppanelSiteConfig();
    site["verify"]["captcha_type"] = "image";
    panel.setPpanelSiteConfig(site);
    const CaptchaChallenge challenge = run(api().fetchPpanelCaptchaGenerate());
    EXPECT_EQ(challenge.id, QStringLiteral("captcha-1"));
    ASSERT_TRUE(challenge.imageBytes.has_value());
    // These are the first four bytes of the PNG signature. The hex escape ends before "P" because
    // that letter is no hex digit.
    EXPECT_TRUE(challenge.imageBytes->startsWith("\x89PNG"));
    const auto sent = panel.requestsTo("POST", ppanelPath("auth/captcha/generate"));
    ASSERT_EQ(sent.size(), 1u);
    // The request carries an empty JSON object rather than no body at all.
    EXPECT_EQ(sent[0].json(), Json::object());
}

TEST_F(PreSignInTest, CaptchaReplies)
{
    useDialect(Dialect::ppanel);
    const QByteArray png = pngBytes(4, 3);
    const std::string b64 = base64(png);
    const QString failed = QStringLiteral("Failed to load captcha");
    const std::string path = ppanelPath("auth/captcha/generate");

    // A numeric id is turned into text, so 12 becomes "12". The "data:" prefix and the spaces
    // around the Base64 text are removed before decoding.
    panel.route("POST", path,
                Reply::envelope(Json{{"captcha_id", 12}, {"image", "data:image/png;base64,  " + b64 + " "}}));
    EXPECT_EQ(run(api().fetchPpanelCaptchaGenerate()),
              (CaptchaChallenge{.id = QStringLiteral("12"), .imageBytes = png}));
    // Two more accepted shapes: the id under "key", and the image as an object that holds the
    // Base64 text.
    panel.route("POST", path, Reply::envelope(Json{{"key", "k1"}, {"image", {{"b64", b64}}}}));
    EXPECT_EQ(run(api().fetchPpanelCaptchaGenerate()),
              (CaptchaChallenge{.id = QStringLiteral("k1"), .imageBytes = png}));
    // A challenge without an image is valid and comes back with `imageBytes` unset. That differs
    // from an image that is present but unusable, which the table below expects to fail.
    panel.route("POST", path, Reply::envelope(Json{{"id", "no-image"}}));
    EXPECT_EQ(run(api().fetchPpanelCaptchaGenerate()), (CaptchaChallenge{.id = QStringLiteral("no-image")}));

    // The id is required and must not be empty, and an image that is given must decode to a
    // picture within the size limit. The 2049 by 1 row is tiny in area, so it is the length of a
    // side that gets it refused. An error status without usable text adds its number to the
    // operation's text, as in "Failed to load captcha (500)".
    checkTable("POST", path,
               {
                   {"image not Base64", Reply::envelope(Json{{"id", "x"}, {"image", "%%%"}}), failed},
                   {"not an image", Reply::envelope(Json{{"id", "x"}, {"img", "aGVsbG8="}}), failed},
                   {"image too wide", Reply::envelope(Json{{"id", "x"}, {"b64", base64(pngBytes(2049, 1))}}),
                    failed},
                   {"no id", Reply::envelope(Json{{"image", b64}}), failed},
                   {"empty id", Reply::envelope(Json{{"id", ""}, {"image", b64}}), failed},
                   {"data not an object", Reply::envelope("captcha"), failed},
                   {"ok code, message, no data", Reply::envelope(nullptr, 200, "fine"), failed},
                   {"refused", Reply::envelope(nullptr, 400, "too fast"), QStringLiteral("too fast")},
                   {"refused without text", Reply::envelope(nullptr, 400), failed},
                   {"text body", Reply::text(200, "captcha"), failed},
                   {"500 text", Reply::text(500, "boom"), QStringLiteral("Failed to load captcha (500)")},
                   {"503 msg", Reply::json(503, Json{{"msg", "busy"}}), QStringLiteral("busy")},
               },
               [] { return api().fetchPpanelCaptchaGenerate(); });
}

// Calls the parsing functions directly, so it needs neither the fixture nor a panel and can reach
// source orders that the request tests leave out.
TEST(CaptchaData, ImageSourcesAndDecoding)
{
    const QByteArray png = pngBytes(2, 2);
    using PpanelCaptcha::decodeCaptchaImage;
    using PpanelCaptcha::parseCaptchaGenerateData;

    EXPECT_EQ(decodeCaptchaImage(Json(png.toBase64().toStdString())), png);
    // A leading space, the "data:" prefix and the URL-safe Base64 alphabet are all accepted
    // together.
    EXPECT_EQ(decodeCaptchaImage(Json(" data:image/png;base64," +
                                      png.toBase64(QByteArray::Base64UrlEncoding).toStdString())),
              png);
    // A "data:" text without a comma is decoded whole, which fails.
    EXPECT_EQ(decodeCaptchaImage(Json("data:image/png;base64")), std::nullopt);
    EXPECT_EQ(decodeCaptchaImage(Json("   ")), std::nullopt);
    EXPECT_EQ(decodeCaptchaImage(Json()), std::nullopt);
    EXPECT_EQ(decodeCaptchaImage(Json(42)), std::nullopt);
    // The limit holds for the height just as for the width, which the captcha table tests.
    EXPECT_EQ(decodeCaptchaImage(Json(base64(pngBytes(1, 2049)))), std::nullopt);

    // The first non-null source counts, even when it does not decode.
    const auto parsed = parseCaptchaGenerateData(Json{{"id", nullptr},
                                                      {"captcha_id", nullptr},
                                                      {"key", "k"},
                                                      {"image", nullptr},
                                                      {"img", "%%"},
                                                      {"data", png.toBase64().toStdString()}});
    // "id" and "captcha_id" are null and skipped, so "key" supplies the id. For the image, null
    // "image" is skipped and "img" is chosen; its "%%" does not decode, and the good picture under
    // "data" is not tried.
    EXPECT_EQ(parsed.challenge.id, QStringLiteral("k"));
    EXPECT_FALSE(parsed.challenge.imageBytes.has_value());
    // Tells a broken image apart from an absent one, since `imageBytes` is unset in both cases.
    // The fetch tests expect the first to fail and the second to succeed.
    EXPECT_TRUE(parsed.imageRejected);

    // The same rule applies inside a nested image object: "data" is null, so "base64" is used. The
    // number 7 becomes the id "7".
    const auto nested = parseCaptchaGenerateData(
        Json{{"id", 7}, {"image", {{"data", nullptr}, {"base64", png.toBase64().toStdString()}}}});
    EXPECT_EQ(nested.challenge, (CaptchaChallenge{.id = QStringLiteral("7"), .imageBytes = png}));
    EXPECT_FALSE(nested.imageRejected);
}

// ---- Registration ----

TEST_F(PreSignInTest, LegacyRegistrationRequest)
{
    useDialect(Dialect::legacy);
    // Leaves out everything optional and pads the password with spaces, to show what the smallest
    // request contains.
    const Json reply =
        run(api().registerAccount(QString(), QString(), QString(), QStringLiteral("new@morvane.test"),
                                  QString(), QString(), QStringLiteral("  secret1 ")));
    EXPECT_TRUE(reply.contains("data"));
    EXPECT_TRUE(panel.account(Dialect::legacy, "new@morvane.test").has_value());

    // The parameters are all strings, so swapping two of them still compiles. A distinct value in
    // each position makes such a swap visible in the form: captcha answer, captcha id, Turnstile
    // answer, e-mail, e-mail code, invite code, password.
    run(api().registerAccount(QStringLiteral("4x"), QStringLiteral("cid"), QStringLiteral("cf"),
                              QStringLiteral("other@morvane.test"), QStringLiteral("246810"),
                              QStringLiteral("INV"), QStringLiteral("secret2")));
    const auto sent = panel.requestsTo("POST", legacyPath("/passport/auth/register"));
    ASSERT_EQ(sent.size(), 2u);
    // The password arrives trimmed. The invite and e-mail codes are sent even when empty, while
    // the captcha and Turnstile fields are left out.
    EXPECT_EQ(sent[0].formFields(), (Fields{{"email", "new@morvane.test"},
                                            {"password", "secret1"},
                                            {"invite_code", ""},
                                            {"email_code", ""}}));
    // The one Turnstile answer goes out under two names, "cf_token" and "turnstile_token".
    EXPECT_EQ(sent[1].formFields(), (Fields{{"email", "other@morvane.test"},
                                            {"password", "secret2"},
                                            {"invite_code", "INV"},
                                            {"email_code", "246810"},
                                            {"captcha_id", "cid"},
                                            {"captcha", "4x"},
                                            {"cf_token", "cf"},
                                            {"turnstile_token", "cf"}}));
}

TEST_F(PreSignInTest, PpanelRegistrationRequest)
{
    useDialect(Dialect::ppanel);
    // This helper takes the invite before the code, but `registerAccount` wants the code first, so
    // the two are swapped on the way. It leaves the Turnstile answer empty.
    auto registering = [](QString captcha, QString captchaId, QString invite, QString code) {
        return api().registerAccount(captcha, captchaId, QString(), QStringLiteral("p@morvane.test"), code,
                                     invite, QStringLiteral("secret1"));
    };
    panel.route("POST", ppanelPath("auth/register"), Reply::envelope(Json{{"token", "t"}}));
    const Json whole = run(registering(QString(), QString(), QString(), QString()));
    // The caller gets the whole envelope, code and message included, and not just what is under
    // "data".
    EXPECT_EQ(whole, (Json{{"code", 200}, {"msg", ""}, {"data", {{"token", "t"}}}}));
    run(registering(QStringLiteral("4x"), QString(), QStringLiteral("INV"), QStringLiteral("1234")));
    run(registering(QString(), QStringLiteral("cid"), QString(), QString()));
    run(api().registerAccount(QStringLiteral("4x"), QStringLiteral("cid"), QStringLiteral("cf"),
                              QStringLiteral("p@morvane.test"), QStringLiteral("1234"), QStringLiteral("INV"),
                              QStringLiteral(" secret1 ")));

    const auto sent = panel.requestsTo("POST", ppanelPath("auth/register"));
    ASSERT_EQ(sent.size(), 4u);
    // The e-mail goes as "email" alone: the panel would keep an "identifier" as a device of the account.
    const Json base{{"email", "p@morvane.test"}, {"password", "secret1"}};
    EXPECT_EQ(sent[0].json(), base);
    // An answer without the challenge it answers is not sent.
    Json withInvite = base;
    withInvite["invite"] = "INV";
    withInvite["code"] = "1234";
    EXPECT_EQ(sent[1].json(), withInvite);
    // The reverse is allowed: a captcha id without an answer is sent. Unlike the legacy form, this
    // body leaves out empty invite and code fields altogether.
    Json idOnly = base;
    idOnly["captcha_id"] = "cid";
    EXPECT_EQ(sent[2].json(), idOnly);
    Json all = withInvite;
    all["cf_token"] = "cf";
    all["captcha_id"] = "cid";
    all["captcha"] = "4x";
    // The captcha answer is sent under two names, "captcha" and "captcha_code".
    all["captcha_code"] = "4x";
    EXPECT_EQ(sent[3].json(), all);
    EXPECT_EQ(sent[3].json()->dump(), all.dump());
}

TEST_F(PreSignInTest, RegistrationReplies)
{
    // Holds no dialect of its own; the one active when it is called decides the route, so the same
    // lambda serves both halves of the test.
    auto registering = [] {
        return api().registerAccount(QString(), QString(), QString(), QStringLiteral("r@morvane.test"),
                                     QString(), QString(), QStringLiteral("secret1"));
    };
    const QString failed = QStringLiteral("Registration failed");
    const QString later = QStringLiteral("Registration failed. Please try again later");

    useDialect(Dialect::legacy);
    // Any non-null "data" means success, even 0 and even with HTTP 401, and the body is returned
    // unchanged.
    panel.route("POST", legacyPath("/passport/auth/register"),
                Reply::json(401, Json{{"data", 0}, {"x", "y"}}));
    EXPECT_EQ(run(registering()), (Json{{"data", 0}, {"x", "y"}}));
    // A null message and a blank one give different texts: null counts as no message and asks the
    // user to try again later, while "" gives the bare operation text. "msg" is not consulted in
    // this dialect's registration.
    checkTable(
        "POST", legacyPath("/passport/auth/register"),
        {
            {"message", Reply::json(400, Json{{"message", " Email already exists "}}),
             QStringLiteral("Email already exists")},
            {"null message", Reply::json(Json{{"message", nullptr}, {"msg", "unused"}}), later},
            {"blank message", Reply::json(Json{{"message", ""}}), failed},
            {"numeric message", Reply::json(Json{{"message", 5}}), QStringLiteral("Registration failed: 5")},
            {"text", Reply::text(200, "done"), failed},
        },
        registering);

    useDialect(Dialect::ppanel);
    // An envelope whose data is `false` is a success, but one with null data is not, even with
    // code 200. A plain text body at 500 gives the bare operation text, without the status number
    // that the e-mail code call adds.
    checkTable(
        "POST", ppanelPath("auth/register"),
        {
            {"ok", Reply::envelope(false), QStringLiteral("ok")},
            {"ok code without data", Reply::envelope(nullptr, 200, "exists"), QStringLiteral("exists")},
            {"refused", Reply::envelope(nullptr, 20003, "User already exists"),
             QStringLiteral("User already exists")},
            {"refused without text", Reply::envelope(nullptr, 400), later},
            {"text", Reply::text(500, "boom"), failed},
        },
        registering);
}

TEST_F(PreSignInTest, RegistrationAndResetTrimAndCheckThePassword)
{
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        useDialect(dialect);
        // Trimming comes before the checks. "  12345 " shrinks to 5 characters and is too short,
        // while "   " shrinks to nothing and gets the request to enter a password instead of the
        // length message.
        for (const auto &[password, expected] :
             {std::pair{QStringLiteral("  12345 "), QStringLiteral("Password length cannot be less than 6")},
              std::pair{QStringLiteral("   "), QStringLiteral("Please input password")}}) {
            EXPECT_EQ(
                failureOf(api().registerAccount(QString(), QString(), QString(), QStringLiteral("a@b.c"),
                                                QString(), QString(), password)),
                expected);
            EXPECT_EQ(failureOf(api().resetPassword(QStringLiteral("a@b.c"), QStringLiteral("1"), password)),
                      expected);
        }
    }
    // Covers both dialects and both operations at once: a rejected password must not cause a
    // request.
    EXPECT_EQ(panel.requestCount(), 0u);
}

// ---- Password reset ----

TEST_F(PreSignInTest, LegacyResetRequestAndReplies)
{
    useDialect(Dialect::legacy);
    run(api().sendEmailVerify(qs(FakePanel::legacyDemoEmail), true));
    run(api().resetPassword(qs(FakePanel::legacyDemoEmail), qs(FakePanel::emailCode),
                            QStringLiteral(" renewed1 ")));
    // The fake panel's account now holds the trimmed password, so the reset took effect there and
    // was not merely reported as done.
    EXPECT_EQ(panel.account(Dialect::legacy, FakePanel::legacyDemoEmail)->password, "renewed1");
    // Unknown to the panel, which says so; the code goes out unchanged all the same.
    EXPECT_EQ(failureOf(api().resetPassword(QStringLiteral("x@y.z"), QStringLiteral(" 12 "),
                                            QStringLiteral("renewed1"))),
              QStringLiteral("This email is not registered in the system"));
    const auto sent = panel.requestsTo("POST", legacyPath("/passport/auth/forget"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].formFields(), (Fields{{"email", FakePanel::legacyDemoEmail},
                                            {"password", "renewed1"},
                                            {"email_code", FakePanel::emailCode}}));
    EXPECT_EQ(sent[1].formField("email_code"), " 12 ");

    // Has to exist before the table runs so that it catches the failures logged there.
    LogCapture log;
    const QString failed = QStringLiteral("Failed to reset password");
    // As with legacy registration, non-null "data" decides: HTTP 500 with data `true` is a
    // success, and HTTP 200 without data is a failure.
    checkTable(
        "POST", legacyPath("/passport/auth/forget"),
        {
            {"ok at any status", Reply::json(500, Json{{"data", true}}), QStringLiteral("ok")},
            {"message", Reply::json(400, Json{{"message", "No such user"}}), QStringLiteral("No such user")},
            {"no message", Reply::json(Json::object()),
             QStringLiteral("Password reset failed. Please try again later")},
            {"text", Reply::text(200, "ok"), failed},
        },
        [] {
            return api().resetPassword(QStringLiteral("x@y.z"), QStringLiteral("1"),
                                       QStringLiteral("secret1"));
        });
    // The log line puts the operation's text in front, while the failure handed to the caller is
    // the bare message that the table compares.
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to reset password: No such user")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Failed to reset password: Password reset failed. Please try again later")));
    // "secret1" is the password each table row sends, so this fails if a password ever reaches the
    // log.
    EXPECT_FALSE(log.contains(QStringLiteral("secret1")));
}

TEST_F(PreSignInTest, PpanelResetRequestAndReplies)
{
    useDialect(Dialect::ppanel);
    panel.route("POST", ppanelPath("auth/reset"), Reply::envelope(true));
    // An empty code is left out of the body, where the second call sends its "9". The legacy form,
    // by contrast, has a fixed "email_code" field.
    run(api().resetPassword(QStringLiteral("p@morvane.test"), QString(), QStringLiteral("secret1")));
    run(api().resetPassword(QStringLiteral("p@morvane.test"), QStringLiteral("9"),
                            QStringLiteral("secret1")));
    const auto sent = panel.requestsTo("POST", ppanelPath("auth/reset"));
    ASSERT_EQ(sent.size(), 2u);
    // The e-mail goes as "email" alone: the panel would keep an "identifier" as a device of the account.
    const Json base{{"email", "p@morvane.test"}, {"password", "secret1"}};
    EXPECT_EQ(sent[0].json(), base);
    Json withCode = base;
    withCode["code"] = "9";
    EXPECT_EQ(sent[1].json(), withCode);
    // A site that verifies resets gets the Turnstile answer as "cf_token".
    run(api().resetPassword(QStringLiteral("p@morvane.test"), QStringLiteral("9"), QStringLiteral("secret1"),
                            QStringLiteral("cf-answer")));
    Json withToken = withCode;
    withToken["cf_token"] = "cf-answer";
    // Takes the latest recorded request, since the two earlier resets are still in the record.
    EXPECT_EQ(panel.requestsTo("POST", ppanelPath("auth/reset")).back().json(), withToken);

    // An envelope needs both an OK code and data. Its message is shown when there is one, a
    // refusal without text asks the user to try again later, and a body that is no envelope gives
    // the bare operation text.
    checkTable("POST", ppanelPath("auth/reset"),
               {
                   {"ok code without data", Reply::envelope(nullptr, 200, "hmm"), QStringLiteral("hmm")},
                   {"refused", Reply::envelope(nullptr, 400, "Verification code error"),
                    QStringLiteral("Verification code error")},
                   {"refused without text", Reply::envelope(nullptr, 400),
                    QStringLiteral("Password reset failed. Please try again later")},
                   {"text", Reply::text(200, "ok"), QStringLiteral("Failed to reset password")},
               },
               [] {
                   return api().resetPassword(QStringLiteral("p@morvane.test"), QStringLiteral("1"),
                                              QStringLiteral("secret1"));
               });
}

} // namespace
} // namespace sessiontest
