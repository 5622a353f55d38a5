/*
 * Tests the traffic log's text helpers on fixed inputs and then the page itself against a fake
 * panel. The page tests pick a dialect and save a token, build the page, and pump the event loop
 * until its view leaves the loading state before they look at its rows or error. Replacing the log
 * route beforehand makes the panel answer with no rows, a failure or a delayed reply. Page timing
 * that runs on the fake clock moves only when a test advances it.
 */
#include "api/session/session_fixture.h"
#include "common/date_time_ext.h"
#include "l10n/app_localizations.h"
#include "pages/home/traffic_detail_page.h"
#include "state.h"
#include "widgets/icon_button.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QDate>
#include <QElapsedTimer>
#include <QListView>
#include <atomic>
#include <functional>

namespace sessiontest {
namespace {

// Pumps the event loop until the condition holds or ten seconds of real time pass; the fake clock
// plays no part. The condition is checked before any event is handled, so one that already holds
// returns at once.
bool waitUntilDone(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(TrafficLogTexts, BytesKeepThePanelsUnitsWithoutATerabyte)
{
    // The unit is chosen from the raw count before rounding: 1048575 is still below 1024 * 1024,
    // so it stays in KB, and 1023.999 rounds to 1024.00. Five times 1024^4 bytes stays in GB as 5
    // * 1024 = 5120.
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {5LL * 1024 * 1024 * 1024 * 1024, "5120.00 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trafficLogBytesText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(TrafficLogTexts, DayAndRate)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    // Noon local time, passed once in seconds and once in milliseconds: both must give the same
    // day.
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0));
    EXPECT_EQ(trafficLogDateText(noon.toSecsSinceEpoch()), QStringLiteral("2024-05-01"));
    EXPECT_EQ(trafficLogDateText(noon.toMSecsSinceEpoch()), QStringLiteral("2024-05-01"));
    EXPECT_EQ(trafficLogRateText(QStringLiteral("1.5")), QStringLiteral("Magnification:1.5x"));
}

// The traffic page against the fake panel's mixed rows, on a fake clock.
class TrafficDetailTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        style::Theme::current().setData(style::ThemeData{});
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        testpanel::installMoreContent(panel);
        global.presenter().hasNavigator = [] { return true; };
    }

    void signIn(Dialect dialect)
    {
        useDialect(dialect);
        run(api().saveToken(
            qs(dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken)));
    }

    // Brings times in either unit to milliseconds so that they can be compared; the logs
    // themselves are left unchanged.
    static QList<qint64> millisOf(const QList<TrafficLog> &logs)
    {
        QList<qint64> times;
        for (const TrafficLog &log : logs)
            times.append(unixEpochToMillis(log.recordAt));
        return times;
    }

    // Each override refers to the object declared just before it. Members are destroyed in reverse
    // order, so an override ends before its object does.
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    FakeClock clock;
    ClockOverride useClock{clock};
};

TEST_F(TrafficDetailTest, PpanelRowsInSecondsAndMillisecondsShowNewestFirst)
{
    signIn(Dialect::ppanel);
    TrafficDetailPage page;
    EXPECT_EQ(page.view(), TrafficDetailPage::View::loading);
    ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
    ASSERT_EQ(page.view(), TrafficDetailPage::View::list);
    const QList<qint64> times = millisOf(page.logs());
    ASSERT_EQ(times.size(), 4);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end(), std::greater<>())) << "newest first";
    // The stored times stay as the panel sent them.
    EXPECT_EQ(page.logs()[0].recordAt, (1733011200LL + 2 * 86400) * 1000);
    // One day older than row 0 yet stored in seconds, so the two raw numbers differ about a
    // thousandfold.
    EXPECT_EQ(page.logs()[1].recordAt, 1733011200LL + 86400);
    EXPECT_EQ(page.logs()[1].serverRate, QStringLiteral("0.5"));
    EXPECT_EQ(page.listView()->model()->rowCount(), 4);
}

TEST_F(TrafficDetailTest, LegacyRowsKeepTheServersOrder)
{
    signIn(Dialect::legacy);
    TrafficDetailPage page;
    ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
    ASSERT_EQ(page.logs().size(), 4);
    EXPECT_EQ(page.logs()[2].u, 1073741824);
    // With 1 GB up, a total of 5.00 GB leaves 4 GB down.
    EXPECT_EQ(trafficLogBytesText(page.logs()[2].u + page.logs()[2].d), QStringLiteral("5.00 GB"));
}

TEST_F(TrafficDetailTest, EmptyAndFailingLogs)
{
    signIn(Dialect::legacy);
    panel.route("GET", "/api/v1/user/stat/getTrafficLog", Reply::json(Json{{"data", Json::array()}}));
    {
        TrafficDetailPage page;
        ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
        EXPECT_EQ(page.view(), TrafficDetailPage::View::empty);
    }
    panel.route("GET", "/api/v1/user/stat/getTrafficLog", Reply::json(400, Json{{"message", "Exception: Try later "}}));
    TrafficDetailPage page;
    ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
    ASSERT_EQ(page.view(), TrafficDetailPage::View::error);
    // The panel's message loses its "Exception: " prefix and its trailing space.
    EXPECT_EQ(page.errorText(), QStringLiteral("Try later"));
    ASSERT_NE(page.retryButton(), nullptr);

    testpanel::installMoreContent(panel);
    page.retryButton()->click();
    // This relies on the click putting the page back into loading at once; if the error view were
    // still up, the wait would end before the retry had answered.
    ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
    EXPECT_EQ(page.view(), TrafficDetailPage::View::list);
    EXPECT_FALSE(page.errorText());
}

TEST_F(TrafficDetailTest, TitleBarRefreshRunsOnceAndShowsItsIndicatorHalfASecond)
{
    signIn(Dialect::legacy);
    TrafficDetailPage page;
    ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
    // Counted after the page's own first load, so the difference below comes from the refreshes
    // alone.
    const std::size_t before = panel.requestCount("GET", "/api/v1/user/stat/getTrafficLog");

    auto refreshing = page.handleRefresh();
    auto again = page.handleRefresh();
    EXPECT_TRUE(page.isRefreshing());
    EXPECT_FALSE(page.refreshButton()->isVisibleTo(&page));
    ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
    // The second call finishes although the clock has not moved, and the count below shows that it
    // sent no request.
    run(std::move(again));
    EXPECT_EQ(panel.requestCount("GET", "/api/v1/user/stat/getTrafficLog"), before + 1);
    // The answer is in; the indicator stays until half a second has passed on the clock.
    QCoreApplication::processEvents();
    clock.advance(499ms);
    EXPECT_TRUE(page.isRefreshing());
    clock.advance(1ms);
    run(std::move(refreshing));
    EXPECT_FALSE(page.isRefreshing());
    EXPECT_TRUE(page.refreshButton()->isVisibleTo(&page));
}

TEST_F(TrafficDetailTest, TheLatestStartedLoadWins)
{
    signIn(Dialect::legacy);
    std::atomic<int> served{0};
    panel.route("GET", "/api/v1/user/stat/getTrafficLog", [&served](const testpanel::RecordedRequest &) {
        // fetch_add returns the count before this request, so 1 means the second one: the page's
        // first load and the third request are answered without delay.
        if (served.fetch_add(1) == 1)
            return Reply::json(Json{{"data", Json::array({Json{{"u", 1}, {"record_at", 1}}})}}).withDelay(1500ms);
        return Reply::json(Json{{"data", Json::array({Json{{"u", 2}, {"record_at", 2}}, Json{{"u", 3}}})}});
    });
    TrafficDetailPage page;
    ASSERT_TRUE(waitUntilDone([&] { return page.view() != TrafficDetailPage::View::loading; }));
    auto slow = page.fetchTrafficLogs();
    // The slow request must have reached the panel before the next load starts, or the later load
    // could be the one that is delayed.
    ASSERT_TRUE(waitUntilDone([&] { return served.load() == 2; }));
    run(page.fetchTrafficLogs());
    EXPECT_EQ(page.logs().size(), 2);
    // Lets the delayed answer arrive. It holds one row and the newer one two, so a size of 2 shows
    // which was kept.
    run(std::move(slow));
    EXPECT_EQ(page.logs().size(), 2) << "the older answer is dropped";
    EXPECT_EQ(page.view(), TrafficDetailPage::View::list);
}

} // namespace
} // namespace sessiontest
