#include "api/notice_client.h"
#include "api/panel_session.h"
#include "common/completer.h"
#include "common/preferences.h"
#include "pages/home/dashboard_view.h"
#include "pages/home/start_page_popups.h"
#include "pages/home_cards/home_cards_fixture.h"
#include "providers/account_state.h"
#include "providers/notice.h"
#include "support/run_task.h"

#include <QDateTime>
#include <QDeadlineTimer>

namespace {

using testsupport::run;

// 2026-03-01 12:00 UTC; the subscriptions below expire relative to it.
constexpr qint64 nowMs = 1'772'366'400'000;
constexpr qint64 daySeconds = 86'400;

class StartPagePopupsTest : public HomeCardsTest
{
  protected:
    StartPagePopupsTest() : m_savedServices(startPagePopupServices())
    {
        resetStartPagePopupFlags();
        StartPagePopupServices &services = startPagePopupServices();
        services.showNotice = [this](QWidget *, QString title, QString content) -> QCoro::Task<> {
            notices.append(title + QStringLiteral(" | ") + content);
            co_await noticeClosed;
        };
        services.showCheckin = [this](QWidget *, QString key) -> QCoro::Task<> {
            offers.append(key);
            co_return;
        };
        services.remoteConfig = [this] { return config; };
        services.ensureRemoteConfig = [this]() -> QCoro::Task<> {
            ++ensureCalls;
            co_return;
        };
        services.nowMillis = [] { return nowMs; };
        config = RemoteConfig{};
        config->checkIn = 1;
    }
    ~StartPagePopupsTest() override
    {
        if (!noticeClosed.isCompleted())
            noticeClosed.complete();
        startPagePopupServices() = m_savedServices;
        resetStartPagePopupFlags();
    }

    void signIn(const QString &email, std::optional<qint64> expiredAt)
    {
        UserInfo user;
        user.email = email;
        store.notifier(userInfoProvider).setValue(user);
        if (expiredAt) {
            SubscribeInfo info;
            info.expiredAt = *expiredAt;
            store.notifier(subscribeInfoProvider).setValue(info);
        }
    }

    void setNotices(NoticeRows rows)
    {
        store.notifier(clientNoticesProvider).setValue(ClientNotices::State::withValue(std::move(rows)));
    }

    // A start page with its pop-ups started, as after its first frame.
    struct Page
    {
        std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
        std::unique_ptr<StartPagePopups> popups;
    };
    Page openPage()
    {
        Page page;
        page.popups = std::make_unique<StartPagePopups>(page.widget.get(), store);
        page.popups->start();
        return page;
    }

    // Lets the preference reads and writes finish; generous, so a loaded machine passes too.
    template <class Done> static bool eventually(Done done)
    {
        QDeadlineTimer deadline(10'000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    static bool noticeHandled() { return startPagePopupFlags().noticePopupHandled; }
    static bool checkinHandled() { return startPagePopupFlags().checkinPopupHandled; }

    QStringList notices;
    QStringList offers;
    Completer<> noticeClosed;
    std::optional<RemoteConfig> config;
    int ensureCalls = 0;

  private:
    StartPagePopupServices m_savedServices;
};

TEST_F(StartPagePopupsTest, NoticePopsUpOncePerSessionAndOncePerDay)
{
    config->checkIn = 0;
    const QString email = QStringLiteral("daily@morvane.test");
    signIn(email, std::nullopt);
    setNotices({Json{{"title", "Maintenance"}, {"content", "Tonight 2-4"}}, Json{{"title", "Older"}}});

    Page first = openPage();
    ASSERT_TRUE(eventually([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices.front(), QStringLiteral("Maintenance | Tonight 2-4"));
    EXPECT_TRUE(noticeHandled());
    // Not read until the dialog is closed.
    EXPECT_FALSE(run(hasReadNoticePopupToday(email)));

    // Another page in the same session asks nothing, even before the dialog is closed.
    Page second = openPage();
    noticeClosed.complete();
    ASSERT_TRUE(eventually([&] { return run(hasReadNoticePopupToday(email)); }));

    // Signing in again the same day: read today, so nothing pops up, and the question is settled.
    resetStartPagePopupFlags();
    Page third = openPage();
    ASSERT_TRUE(eventually(noticeHandled));
    // Another account on this machine has not read it today.
    resetStartPagePopupFlags();
    signIn(QStringLiteral("other@morvane.test"), std::nullopt);
    Page fourth = openPage();
    ASSERT_TRUE(eventually([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.size(), 2);
}

TEST_F(StartPagePopupsTest, NoticeTitleFallsBackAndAnEmptyListShowsNothing)
{
    config->checkIn = 0;
    struct Case
    {
        const char *email;
        NoticeRows rows;
        QStringList shown;
    };
    const Case cases[] = {
        {"empty@morvane.test", {}, {}},
        {"untitled@morvane.test", {Json{{"content", "Body only"}}}, {"Notice center | Body only"}},
        {"bodiless@morvane.test", {Json{{"title", "Title only"}}}, {"Title only | "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        resetStartPagePopupFlags();
        notices.clear();
        signIn(QString::fromLatin1(c.email), std::nullopt);
        setNotices(c.rows);
        Page page = openPage();
        ASSERT_TRUE(eventually(noticeHandled));
        EXPECT_EQ(notices, c.shown);
    }
}

TEST_F(StartPagePopupsTest, CheckinIsOfferedEightHundredMillisecondsAfterTheDecision)
{
    setNotices({});
    signIn(QStringLiteral(" Mixed@Morvane.test"), nowMs / 1000 + daySeconds);
    Page page = openPage();
    ASSERT_TRUE(eventually([&] { return page.popups->isCheckinPending(); }));
    EXPECT_TRUE(checkinHandled());
    advance(799ms);
    EXPECT_TRUE(offers.isEmpty());
    advance(1ms);
    EXPECT_EQ(offers, QStringList{*checkinStampKey(QStringLiteral("Mixed@Morvane.test"))});
}

// Each account keeps its own stamp of the day, under a key that does not name its e-mail: the check-in is
// decided once the account's user record is in (after a sign-in the start page shows before it), an
// account that checked in is not offered it again that day, and a second account on this machine is.
TEST_F(StartPagePopupsTest, TheCheckinStampIsEachAccountsOwn)
{
    setNotices({});
    const qint64 expiry = nowMs / 1000 + daySeconds;
    const QString first = QStringLiteral("own-stamp-1@morvane.test");
    const QString second = QStringLiteral("own-stamp-2@morvane.test");
    // What the check-in dialog writes once the panel granted it.
    const auto checkIn = [](const QString &key) {
        ASSERT_TRUE(run(preferences().setString(key, noticePopupTodayDateString())));
    };
    // Signed in without the user record yet: nothing is decided until it comes.
    signIn(QString(), expiry);
    store.notifier(userInfoProvider).setValue(std::nullopt);
    {
        Page page = openPage();
        advance(2s);
        EXPECT_FALSE(checkinHandled());
        EXPECT_TRUE(offers.isEmpty());
        signIn(first, expiry);
        ASSERT_TRUE(eventually([&] { return page.popups->isCheckinPending(); }));
        advance(StartPagePopups::checkinDelay);
        ASSERT_EQ(offers, QStringList{*checkinStampKey(first)});
        EXPECT_FALSE(offers.front().contains(QStringLiteral("morvane.test")));
        checkIn(offers.front());
    }
    struct Case
    {
        QString email;
        bool offered;
    };
    const Case signIns[] = {{first, false}, {second, true}, {first, false}};
    for (const Case &c : signIns) {
        SCOPED_TRACE(c.email.toStdString());
        resetStartPagePopupFlags();
        offers.clear();
        signIn(c.email, expiry);
        Page page = openPage();
        ASSERT_TRUE(eventually(checkinHandled));
        advance(1s);
        EXPECT_EQ(offers, c.offered ? QStringList{*checkinStampKey(c.email)} : QStringList{});
        if (c.offered)
            checkIn(offers.front());
    }
    EXPECT_FALSE(run(preferences().getString(QStringLiteral("checkin_last_shown_date"))).has_value());

    // A stamp an earlier run kept under the e-mail in clear is carried over to the account's key.
    const QString third = QStringLiteral("own-stamp-3@morvane.test");
    const QString clearKey = QStringLiteral("checkin_last_shown_date_") + third;
    ASSERT_TRUE(run(preferences().setString(clearKey, noticePopupTodayDateString())));
    resetStartPagePopupFlags();
    offers.clear();
    signIn(third, expiry);
    Page page = openPage();
    ASSERT_TRUE(eventually(checkinHandled));
    advance(1s);
    EXPECT_TRUE(offers.isEmpty());
    EXPECT_FALSE(run(preferences().getString(clearKey)).has_value());
    EXPECT_EQ(run(preferences().getString(*checkinStampKey(third))), noticePopupTodayDateString());
}

TEST_F(StartPagePopupsTest, TheCheckinWaitsForTheOpenNoticeToClose)
{
    signIn(QStringLiteral("turns@morvane.test"), nowMs / 1000 + daySeconds);
    setNotices({Json{{"title", "Maintenance"}, {"content", "Tonight"}}});
    Page page = openPage();
    ASSERT_TRUE(eventually([&] { return notices.size() == 1 && checkinHandled(); }));
    ASSERT_TRUE(eventually([&] { return page.popups->isCheckinPending(); }));
    advance(900ms);
    // The notice is still open: the offer waits its turn instead of opening over it.
    EXPECT_TRUE(offers.isEmpty());
    noticeClosed.complete();
    ASSERT_TRUE(eventually([&] { return offers.size() == 1; }));
}

TEST_F(StartPagePopupsTest, LeavingBeforeTheOfferOpensCancelsItForTheSession)
{
    setNotices({});
    signIn(QStringLiteral("leaving@morvane.test"), nowMs / 1000 + daySeconds);
    {
        Page page = openPage();
        ASSERT_TRUE(eventually([&] { return page.popups->isCheckinPending(); }));
        advance(500ms);
    }
    advance(2s);
    EXPECT_TRUE(offers.isEmpty());

    Page again = openPage();
    advance(2s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(offers.isEmpty());
    EXPECT_FALSE(again.popups->isCheckinPending());
}

TEST_F(StartPagePopupsTest, NoOfferWithoutTheSwitchAFutureExpiryOrOnAStampedDay)
{
    setNotices({});
    struct Case
    {
        const char *name;
        int checkIn;
        std::optional<qint64> expiredAt;
        bool stampedToday;
    };
    const Case cases[] = {
        {"switch off", 0, nowMs / 1000 + daySeconds, false},
        {"switch 2", 2, nowMs / 1000 + daySeconds, false},
        {"expired yesterday", 1, nowMs / 1000 - daySeconds, false},
        {"expires this very millisecond", 1, nowMs, false},
        {"zero expiry", 1, 0, false},
        {"checked in today", 1, nowMs / 1000 + daySeconds, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetStartPagePopupFlags();
        config->checkIn = c.checkIn;
        const QString email =
            QStringLiteral("case-%1@morvane.test").arg(QString::fromLatin1(c.name).replace(' ', '-'));
        signIn(email, c.expiredAt);
        ASSERT_TRUE(run(
            preferences().setString(*checkinStampKey(email), c.stampedToday ? noticePopupTodayDateString()
                                                                            : QStringLiteral("2001-01-01"))));
        Page page = openPage();
        ASSERT_TRUE(eventually(checkinHandled));
        advance(1s);
        EXPECT_TRUE(offers.isEmpty());
        EXPECT_FALSE(page.popups->isCheckinPending());
    }
}

// The start page stays while the user signs out and another account signs in: what it began for the
// first account is dropped, and it decides again for the next one once it shows again.
TEST_F(StartPagePopupsTest, TheStartPageOffersTheCheckinAgainAfterASignOutAndAnotherSignIn)
{
    setNotices({});
    const qint64 expiry = nowMs / 1000 + daySeconds;
    signIn(QStringLiteral("first@morvane.test"), expiry);
    DashboardView dashboard(store);
    dashboard.enableStartPopups();
    dashboard.show();
    ASSERT_TRUE(eventually([&] { return dashboard.startPopups()->isCheckinPending(); }));

    // Signed out before the offer opened: the account that left is offered nothing.
    dashboard.hide();
    run(clearLocalPanelSession());
    advance(1s);
    EXPECT_TRUE(offers.isEmpty());

    signIn(QStringLiteral("second@morvane.test"), expiry);
    resetStartPagePopupFlags();
    dashboard.show();
    ASSERT_TRUE(eventually([&] { return dashboard.startPopups()->isCheckinPending(); }));
    advance(StartPagePopups::checkinDelay);
    EXPECT_EQ(offers, QStringList{*checkinStampKey(QStringLiteral("second@morvane.test"))});
}

TEST_F(StartPagePopupsTest, WaitsAtMostFiveSecondsForTheSubscription)
{
    setNotices({});
    signIn(QStringLiteral("late@morvane.test"), std::nullopt);
    {
        Page page = openPage();
        advance(4900ms);
        EXPECT_FALSE(checkinHandled());
        SubscribeInfo info;
        info.expiredAt = nowMs + daySeconds * 1000;
        store.notifier(subscribeInfoProvider).setValue(info);
        ASSERT_TRUE(eventually([&] { return page.popups->isCheckinPending(); }));
        advance(800ms);
        EXPECT_EQ(offers, QStringList{*checkinStampKey(QStringLiteral("late@morvane.test"))});
    }

    // No subscription within the bound counts as none: no offer, and the question is settled.
    resetStartPagePopupFlags();
    offers.clear();
    store.notifier(subscribeInfoProvider).setValue(std::nullopt);
    Page page = openPage();
    advance(4999ms);
    EXPECT_FALSE(checkinHandled());
    advance(1ms);
    EXPECT_TRUE(checkinHandled());
    advance(1s);
    EXPECT_TRUE(offers.isEmpty());
}

TEST_F(StartPagePopupsTest, WithoutARemoteConfigurationTheQuestionStaysOpen)
{
    setNotices({});
    config.reset();
    signIn(QStringLiteral("noconfig@morvane.test"), nowMs / 1000 + daySeconds);
    Page page = openPage();
    ASSERT_TRUE(eventually(noticeHandled));
    EXPECT_EQ(ensureCalls, 1);
    advance(1s);
    EXPECT_FALSE(checkinHandled());
    EXPECT_TRUE(offers.isEmpty());
}

} // namespace
