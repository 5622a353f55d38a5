/*
 * Drives the notice list, the once-a-day popup mark, the TXT lookups and the update check against
 * a fake panel. Replies are scripted per path, and the tests then look at both the value returned
 * and the requests the panel recorded, since a cached answer or a leaked token shows only there.
 * Notice tests run on a fake clock, so cache age moves only when a test advances it. Lookup tests
 * point process-wide resolver and update settings at the panel and must put them back afterwards.
 */
#include "api/notice_client.h"
#include "api/session/session_fixture.h"
#include "api/update_check.h"
#include "common/clock.h"
#include "models/remote_config.h"
#include "providers/account_state.h"
#include "providers/notice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace sessiontest {
namespace {

Json noticeJson(const char *text)
{
    return Json::parse(text);
}

class NoticesTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        useDialect(Dialect::legacy);
        run(api().saveToken(qs(FakePanel::legacyDemoToken)));
        // Each test starts with no cached rows, so its first read has to reach the panel and the
        // request counts start from a known state.
        api()._clearNoticesCache();
    }

    std::size_t noticeRequests() const { return panel.requestCount("GET", legacyPath("/user/notice/fetch")); }

    // Runs the event loop in slices of up to 20 ms until the condition holds or five seconds have
    // passed. The condition is asked once more at the end, so a timeout returns false unless it
    // has just come true.
    static bool waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    // Must stay declared before the override that refers to it: members are built in this order
    // and destroyed in reverse, so the clock outlives its use.
    FakeClock clock;
    ClockOverride useClock{clock};
};

TEST_F(NoticesTest, CallersShareOneFetchAndTheCacheServesSixtySeconds)
{
    // The delayed reply is used once and keeps the first fetch in flight while the other two calls
    // are made. Of its three elements the string is dropped, which leaves two rows for each
    // caller. Even the forced call joins the running fetch, hence one request.
    panel.failNext("GET", legacyPath("/user/notice/fetch"), 1,
                   Reply::json(noticeJson(R"({"data": [{"id": 1}, "broken", {"id": 2}]})")).withDelay(100ms));
    auto first = api().fetchNotices();
    auto second = api().fetchNotices();
    auto forced = api().fetchNotices(true);
    EXPECT_EQ(run(std::move(first)).size(), 2u);
    EXPECT_EQ(run(std::move(second)).size(), 2u);
    EXPECT_EQ(run(std::move(forced)).size(), 2u);
    EXPECT_EQ(noticeRequests(), 1u);

    clock.advance(59s);
    EXPECT_EQ(run(api().fetchNotices()).size(), 2u);
    EXPECT_EQ(noticeRequests(), 1u);

    // A forced fetch that fails leaves the earlier rows and their time.
    panel.failNext("GET", legacyPath("/user/notice/fetch"), 1, Reply::json(noticeJson(R"({"message": "busy"})")));
    // A reply with a message and no data makes the forced fetch throw. The plain read after it
    // still gives two rows, and the count stays at two, so those rows came from the cache.
    EXPECT_THROW(run(api().fetchNotices(true)), std::runtime_error);
    EXPECT_EQ(run(api().fetchNotices()).size(), 2u);
    EXPECT_EQ(noticeRequests(), 2u);

    // 59 s plus 1 s makes exactly 60 s since the successful fetch, and at that age the cache no
    // longer serves. The one-off replies are used up, so the panel's usual four rows arrive.
    clock.advance(1s);
    EXPECT_EQ(run(api().fetchNotices()).size(), 4u);
    EXPECT_EQ(noticeRequests(), 3u);
}

TEST_F(NoticesTest, NotFoundIsCachedAndSignOutForgetsTheCache)
{
    // A 404 reads as an empty list, not as a failure, and that empty list is cached too: the
    // second call sends nothing.
    panel.failNext("GET", legacyPath("/user/notice/fetch"), 1, Reply::json(404, noticeJson("{}")));
    EXPECT_TRUE(run(api().fetchNotices()).empty());
    EXPECT_TRUE(run(api().fetchNotices()).empty());
    EXPECT_EQ(noticeRequests(), 1u);

    // The same token is saved again, so the new request comes from the sign-out and sign-in
    // themselves and not from a changed token.
    run(api().clearSavedToken());
    run(api().saveToken(qs(FakePanel::legacyDemoToken)));
    EXPECT_EQ(run(api().fetchNotices()).size(), 4u);
    EXPECT_EQ(noticeRequests(), 2u);
}

TEST_F(NoticesTest, ClientNoticesBuildEmptiesOnAnEndedSessionWhileRefreshFails)
{
    store::Store store;
    const auto state = [&store]() { return store.read(clientNoticesProvider); };
    ASSERT_TRUE(waitUntil([&] { return !state().isLoading(); }));
    ASSERT_TRUE(state().hasValue());
    // The panel's usual reply has four rows, yet the provider holds one, so it narrows what the
    // fetch returns.
    ASSERT_EQ(state().value()->size(), 1u);
    EXPECT_EQ((*state().value())[0]["id"], 31);

    // A lasting route is needed here, not a one-off reply, because both the rebuild and the later
    // refresh must be refused. The cache is cleared as well, or the rebuild could be served the
    // earlier rows.
    panel.route("GET", legacyPath("/user/notice/fetch"), Reply::json(401, noticeJson(R"({"message": "HTTP 401"})")));
    api()._clearNoticesCache();
    store.notifier(clientNoticesProvider).rebuild();
    ASSERT_TRUE(waitUntil([&] { return !state().isLoading(); }));
    EXPECT_TRUE(state().hasValue() && state().value()->empty());
    // The panel client ended that session; signed in again, a refresh refused in its turn says so.
    EXPECT_FALSE(api()._getToken());
    run(api().saveToken(qs(FakePanel::legacyDemoToken)));

    run(store.notifier(clientNoticesProvider).refresh());
    EXPECT_TRUE(state().hasError());

    // Sign-out empties the list through the account state's link.
    ASSERT_TRUE(accountStateLinks().clearClientNotices);
    accountStateLinks().clearClientNotices();
    EXPECT_TRUE(state().hasValue() && state().value()->empty());
}

TEST_F(NoticesTest, PopupIsReadOncePerDayAndAccount)
{
    EXPECT_FALSE(run(hasReadNoticePopupToday(QStringLiteral("a@b.c"))));
    // The spaces around the address are trimmed before the key is made, so the mark is found again
    // under the plain address.
    EXPECT_TRUE(run(markNoticePopupReadToday(QStringLiteral(" a@b.c "))));
    EXPECT_TRUE(run(hasReadNoticePopupToday(QStringLiteral("a@b.c"))));
    // Another account on this machine has not read it, and no account is no key at all.
    EXPECT_FALSE(run(hasReadNoticePopupToday(QStringLiteral("b@b.c"))));
    EXPECT_FALSE(run(hasReadNoticePopupToday(QString())));
    EXPECT_FALSE(run(markNoticePopupReadToday(QString())));
    EXPECT_FALSE(preferencesFile().contains("notice_popup_last_read_date"));
    EXPECT_EQ(preferencesFile().dump().find("a@b.c"), std::string::npos);

    // A date an earlier run kept under the e-mail in clear is carried over to the account's key once.
    const QString clearKey = QStringLiteral("notice_popup_last_read_date_old@b.c");
    ASSERT_TRUE(run(preferences().setString(clearKey, noticePopupTodayDateString())));
    EXPECT_TRUE(run(hasReadNoticePopupToday(QStringLiteral("old@b.c"))));
    // The read above moved the date: the clear key is gone and the account's own key holds it. The
    // last read is therefore answered from the new key alone.
    EXPECT_FALSE(run(preferences().getString(clearKey)).has_value());
    EXPECT_EQ(run(preferences().getString(*noticePopupLastReadPrefsKey(QStringLiteral("old@b.c")))),
              noticePopupTodayDateString());
    EXPECT_TRUE(run(hasReadNoticePopupToday(QStringLiteral("old@b.c"))));
}

// ---- DNS TXT lookups and the update check ----

class LookupTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The resolvers live on the fake panel under another host name, so they are never the panel's
        // origin.
        const QString resolver = QStringLiteral("http://localhost:") + QString::number(panel.port());
        // Both entries share one base address. The requests still differ by path, one going to
        // /resolve and the other to /dns-query, which lets a test script each resolver separately.
        ApiService::dohResolvers() = {resolver, resolver};
    }
    void TearDown() override
    {
        // These settings are static and would carry over into later tests, so they are emptied
        // before the base fixture goes down.
        ApiService::dohResolvers() = {};
        ApiService::builtInUpdateLocationOverride().reset();
        SessionTest::TearDown();
    }

    // The payload is wrapped in quotes as TXT data, so callers must escape the quotes inside it
    // with backslashes. A nonzero status stands for a failed lookup.
    static Reply txtAnswer(const std::string &payload, int status = 0)
    {
        return Reply::json(
            Json{{"Status", status},
                 {"Answer", Json::array({Json{{"type", 16}, {"data", "\"" + payload + "\""}}})}});
    }

    // Copies the current configuration and replaces only the two update fields, so a configuration
    // must already be present. It also saves a token; without one, a check that no authorization
    // header is sent would prove nothing.
    void useRemote(const QString &updateUrl, std::optional<Json> appUpdate)
    {
        useDialect(Dialect::legacy);
        RemoteConfig remote = *currentRemoteConfig();
        remote.updateUrl = updateUrl;
        remote.appUpdate = std::move(appUpdate);
        remoteConfigSource().setCurrent(remote);
        run(api().saveToken(qs(FakePanel::legacyDemoToken)));
    }

    QString url(const char *path) const { return panel.url(QString::fromLatin1(path)).toString(); }
};

TEST_F(LookupTest, MoreLinksRaceTheResolversAndNeverCarryTheToken)
{
    run(api().saveToken(qs(FakePanel::legacyDemoToken)));
    // This resolver answers with a failure status, so the race must pass over it and take the
    // document from the other one, whichever reply comes first.
    panel.route("GET", "/resolve", txtAnswer("", 3));
    panel.route("GET", "/dns-query", txtAnswer(R"({\"groups\": [{\"name\": \"Help Desk\", \"list\": []}]})"));
    const std::optional<MoreLinkConfig> config =
        run(api().fetchMoreLinkConfig(QStringLiteral("links.example")));
    ASSERT_TRUE(config);
    // The space inside the group name is removed on reading.
    EXPECT_EQ(config->groups.at(0).name, QStringLiteral("HelpDesk"));
    // The race ends with the first document; the slower resolver's request may still be on its way.
    ASSERT_TRUE(panel.waitForRequests(2));
    for (const char *path : {"/resolve", "/dns-query"}) {
        const auto sent = panel.requestsTo("GET", path);
        ASSERT_EQ(sent.size(), 1u) << path;
        EXPECT_EQ(sent[0].query, "name=links.example&type=TXT");
        EXPECT_FALSE(sent[0].hasHeader("authorization"));
    }
    EXPECT_EQ(panel.requestsTo("GET", "/dns-query")[0].header("accept"), "application/dns-json");

    // Now both resolvers fail, one by its DNS status and one by HTTP 500, and the result is empty
    // instead of an exception.
    panel.route("GET", "/dns-query", Reply::json(500, noticeJson("{}")));
    EXPECT_FALSE(run(api().fetchMoreLinkConfig(QStringLiteral("links.example"))));
    // A name cannot smuggle in query parameters.
    EXPECT_FALSE(run(api().fetchMoreLinkConfig(QStringLiteral("a.example&type=A"))));
    // The whole text comes back as the value of the name parameter, so its & and = were encoded.
    // Unencoded, the name would have ended at "a.example".
    EXPECT_EQ(panel.requestsTo("GET", "/resolve").back().queryParam("name"), "a.example&type=A");
}

TEST_F(LookupTest, MoreLinksFromAUrl)
{
    panel.route("GET", "/more.json", Reply::json(noticeJson(R"({"groups": []})")));
    // A document with no groups is still a document and equals a default config, while the 404
    // below gives none.
    EXPECT_EQ(run(api().fetchMoreLinkConfig(url("/more.json"))), MoreLinkConfig{});
    panel.route("GET", "/more.json", Reply::json(404, noticeJson("{}")));
    EXPECT_EQ(run(api().fetchMoreLinkConfig(url("/more.json"))), std::nullopt);
    // An empty location gives no config and sends no request at all.
    const std::size_t before = panel.requestCount();
    EXPECT_EQ(run(api().fetchMoreLinkConfig(QString())), std::nullopt);
    EXPECT_EQ(panel.requestCount(), before);
}

TEST_F(LookupTest, UpdateDocumentFromTheConfiguredLocationWithoutTheToken)
{
    useRemote(url("/update/app.json"), std::nullopt);
    const std::optional<Json> info = run(api().checkAppUpdate());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (Json{{"version", "99.0.0"},
                           {"forceUpdate", 0},
                           {"body", "Faster start-up and smaller memory use."},
                           {"download_url", "https://example.invalid/morvane/linux"}}));
    const auto sent = panel.requestsTo("GET", "/update/app.json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].hasHeader("authorization"));
    EXPECT_EQ(sent[0].header("accept"), "application/json");

    const UpdateCheck::Result result = run(UpdateCheck::checkForUpdate(QStringLiteral("1.0.0")));
    EXPECT_EQ(result.outcome, UpdateCheck::Outcome::offer);
    // The leading v is ignored in the comparison, so v99.0.0 equals the offered 99.0.0 and nothing
    // is offered.
    EXPECT_EQ(run(UpdateCheck::checkForUpdate(QStringLiteral("v99.0.0"))).outcome,
              UpdateCheck::Outcome::upToDate);
}

TEST_F(LookupTest, AFailingLocationEndsTheCheckEvenWithAnInlineDocument)
{
    panel.route("GET", "/update/app.json", Reply::json(500, noticeJson("{}")));
    // The inline 2.0.0 would count as an update for 1.0.0, so a fallback to it would show up as an
    // offer below. The configured location comes first, and its failure is final.
    useRemote(url("/update/app.json"), noticeJson(R"({"version": "2.0.0"})"));
    EXPECT_EQ(run(api().checkAppUpdate()), std::nullopt);
    EXPECT_EQ(run(UpdateCheck::checkForUpdate(QStringLiteral("1.0.0"))).outcome,
              UpdateCheck::Outcome::failed);
}

TEST_F(LookupTest, InlineDocumentThenBuiltInLocationThenDnsName)
{
    useRemote(QString(), noticeJson(R"({"version": "2.0.0", "download_url": "https://dl"})"));
    EXPECT_EQ((*run(api().checkAppUpdate()))["version"], "2.0.0");

    // An empty inline object counts as no document, so the check moves on to the built-in
    // location.
    useRemote(QString(), Json::object());
    ApiService::builtInUpdateLocationOverride() = url("/update/app.json");
    EXPECT_EQ((*run(api().checkAppUpdate()))["version"], "99.0.0");

    // A bare host name, unlike a URL, is looked up as a TXT record. One resolver fails with status
    // 2, so the version comes from the other.
    ApiService::builtInUpdateLocationOverride() = QStringLiteral("update.example");
    panel.route("GET", "/resolve", txtAnswer(R"({\"version\": \"3.1.0\"})"));
    panel.route("GET", "/dns-query", txtAnswer("", 2));
    EXPECT_EQ((*run(api().checkAppUpdate()))["version"], "3.1.0");
    EXPECT_FALSE(panel.requestsTo("GET", "/resolve").back().hasHeader("authorization"));
    EXPECT_EQ(panel.requestsTo("GET", "/resolve").back().header("accept"), "application/dns-json");
}

TEST_F(LookupTest, ResultHandlingOpensOnlyWebLinks)
{
    struct Seen
    {
        QStringList snacks, messages, opened;
    };
    // The callbacks record into the caller's object by reference, so it must outlive the run. The
    // opener reports success each time, so an "Unable to open link" snack can only mean the link
    // was turned down before reaching it.
    const auto ui = [](Seen &seen, bool download) {
        return UpdateCheck::Ui{
            .showUpdateDialog = [download](QString, QString, bool) -> QCoro::Task<bool> {
                co_return download;
            },
            .showMessage = [&seen](QString, QString text) { seen.messages.append(text); },
            .showSnack = [&seen](QString text) { seen.snacks.append(text); },
            .openUrl =
                [&seen](QString link) {
                    seen.opened.append(link);
                    return true;
                },
        };
    };
    const auto offer = [](const char *link) {
        Json info{{"version", "2.0.0"}, {"body", "b"}};
        if (link)
            info["download_url"] = link;
        return UpdateCheck::Result{.outcome = UpdateCheck::Outcome::offer,
                                   .offer = UpdateCheck::offerFromInfo(info, QStringLiteral("1.0.0"))};
    };

    Seen seen;
    // Of the four offers only the first opens. The javascript link and the missing link each leave
    // a snack, and the declined dialog leaves neither a link nor a snack.
    run(UpdateCheck::checkUpdateResultHandle(offer("https://dl/app"), false, ui(seen, true)));
    run(UpdateCheck::checkUpdateResultHandle(offer("javascript:alert(1)"), false, ui(seen, true)));
    run(UpdateCheck::checkUpdateResultHandle(offer(nullptr), false, ui(seen, true)));
    run(UpdateCheck::checkUpdateResultHandle(offer("https://dl/declined"), false, ui(seen, false)));
    EXPECT_EQ(seen.opened, QStringList{QStringLiteral("https://dl/app")});
    EXPECT_EQ(seen.snacks,
              (QStringList{QStringLiteral("Unable to open link"),
                           QStringLiteral("Update API did not provide download link for Linux platform")}));

    // With the flag true, an up-to-date or failed result produces a message. The last call passes
    // false with a default result and adds none, so two messages are expected.
    run(UpdateCheck::checkUpdateResultHandle(UpdateCheck::Result{.outcome = UpdateCheck::Outcome::upToDate},
                                             true, ui(seen, true)));
    run(UpdateCheck::checkUpdateResultHandle(
        UpdateCheck::Result{.outcome = UpdateCheck::Outcome::failed,
                            .error = QStringLiteral("Network request failed")},
        true, ui(seen, true)));
    run(UpdateCheck::checkUpdateResultHandle(UpdateCheck::Result{}, false, ui(seen, true)));
    EXPECT_EQ(seen.messages,
              (QStringList{QStringLiteral("The current application is already the latest version"),
                           QStringLiteral("Check error: Network request failed")}));
}

} // namespace
} // namespace sessiontest
