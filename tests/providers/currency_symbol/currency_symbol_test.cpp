/*
 * Checks how cents become text and how the currency symbol is fetched, cached, mirrored in the
 * store and cleared. In the first fixture a refresh runs until it awaits a Completer; the test
 * then calls answer() or moves the fake clock, and reads the symbol, the cache and the number of
 * requests. The service lives as long as the process, so both fixtures clear it when a test ends.
 * The second fixture keeps the service's own links and lets them talk to a fake panel.
 */
#include "api/session/session_fixture.h"
#include "common/clock.h"
#include "common/completer.h"
#include "providers/currency_symbol.h"

#include <QCoreApplication>
#include <memory>

namespace sessiontest {
namespace {

// The process-wide symbol service with its panel link replaced by a fake answer that the test hands
// over, on a fake clock, and a store whose slice mirrors it.
class CurrencySymbolTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The new links capture this fixture, while the service outlives it, so the old ones are
        // kept for TearDown to put back.
        m_savedLinks = service().links();
        run(service().clear());
        service().links().hasToken = [this] { return signedIn; };
        service().links().fetchWithdrawConfig = [this]() -> QCoro::Task<Json> {
            ++requests;
            Completer<Json> answer;
            // Both copies share one result, so completing the copy in pending resumes the
            // coroutine that awaits this one.
            pending = answer;
            Json reply = co_await answer;
            co_return reply;
        };
    }

    void TearDown() override
    {
        service().links() = m_savedLinks;
        // Clearing removes the cached symbol from the preferences, so it runs before the base
        // fixture is torn down.
        run(service().clear());
        SessionTest::TearDown();
    }

    static CurrencySymbolService &service() { return currencySymbolService(); }

    // Starts a refresh; it waits for answer() (or the clock).
    std::shared_ptr<bool> start(bool force = false)
    {
        auto done = std::make_shared<bool>(false);
        // The values are parameters and not captures because the lambda object is gone after this
        // statement, while parameters live in the coroutine's own frame. The task starts at once,
        // so a request is already counted when start() returns.
        [](bool force, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await service().refresh(force);
            *done = true;
        }(force, done);
        return done;
    }

    void answer(const Json &config)
    {
        ASSERT_TRUE(pending.has_value());
        auto completing = *pending;
        // Emptied before completing, because the resumed code may send another request, whose
        // completer must not be wiped afterwards.
        pending.reset();
        completing.complete(config);
        QCoreApplication::processEvents();
    }

    std::optional<QString> cached()
    {
        return run(preferences().getString(QString::fromLatin1(CurrencySymbolKeys::cachedCurrencySymbol)));
    }

    // Declared before the override that refers to it, so it is destroyed after it.
    FakeClock clock{std::chrono::hours(1)};
    ClockOverride useClock{clock};
    bool signedIn = true;
    int requests = 0;
    std::optional<Completer<Json>> pending;

  private:
    CurrencySymbolService::Links m_savedLinks;
};

TEST_F(CurrencySymbolTest, MoneyIsTheSymbolAndTheCentsWithTwoDecimals)
{
    // The minus sign stands between symbol and digits, and small amounts are padded: 5 gives $0.05
    // and -50 gives $-0.50. The smallest qint64 has no positive counterpart, so simply negating it
    // would overflow.
    const struct
    {
        qint64 cents;
        const char *text;
    } cases[] = {{1999, "$19.99"},
                 {0, "$0.00"},
                 {5, "$0.05"},
                 {-50, "$-0.50"},
                 {100000, "$1000.00"},
                 {-123456, "$-1234.56"},
                 {std::numeric_limits<qint64>::min(), "$-92233720368547758.08"}};
    for (const auto &c : cases)
        EXPECT_EQ(formatCents(c.cents, QStringLiteral("$")), QString::fromUtf8(c.text)) << c.cents;
}

TEST_F(CurrencySymbolTest, AFetchedSymbolIsUsedCachedAndMirroredInTheStore)
{
    // The store exists and has been read before the refresh, so the later read shows that the
    // mirror follows a change.
    store::Store store;
    EXPECT_EQ(store.read(currencySymbolProvider), QStringLiteral("¥"));
    auto done = start();
    answer(Json{{"currency_symbol", "$"}, {"withdraw_methods", Json::array()}});
    ASSERT_TRUE(*done);
    EXPECT_EQ(currencySymbol(), QStringLiteral("$"));
    EXPECT_EQ(formatMoney(1999), QStringLiteral("$19.99"));
    EXPECT_EQ(store.read(currencySymbolProvider), QStringLiteral("$"));
    EXPECT_EQ(cached(), QStringLiteral("$"));
}

TEST_F(CurrencySymbolTest, AnEmptyOrNonTextSymbolKeepsTheCurrentOneAndWritesItAgain)
{
    for (const Json &value : {Json(""), Json(36), Json(nullptr)}) {
        run(service().clear());
        // The symbol comes from the cache here so that it differs from the default yen; a wrong
        // reset would otherwise go unnoticed.
        run(preferences().setString(QString::fromLatin1(CurrencySymbolKeys::cachedCurrencySymbol),
                                    QStringLiteral("€")));
        run(service().restoreFromCache());
        ASSERT_EQ(currencySymbol(), QStringLiteral("€"));
        // With the entry removed, a cached euro sign at the end can come from the refresh alone.
        run(preferences().remove(QString::fromLatin1(CurrencySymbolKeys::cachedCurrencySymbol)));
        auto done = start(true);
        answer(Json{{"currency_symbol", value}});
        ASSERT_TRUE(*done);
        EXPECT_EQ(currencySymbol(), QStringLiteral("€")) << value.dump();
        EXPECT_EQ(cached(), QStringLiteral("€")) << value.dump();
    }
}

TEST_F(CurrencySymbolTest, RefreshesAreGatedByTheTokenTheTenMinutesAndTheOneInFlight)
{
    // Without a token even a forced refresh finishes at once and sends nothing.
    signedIn = false;
    auto none = start(true);
    EXPECT_TRUE(*none);
    EXPECT_EQ(requests, 0);

    signedIn = true;
    auto first = start();
    // A second caller, forced or not, joins the refresh in flight.
    auto joined = start(true);
    EXPECT_EQ(requests, 1);
    answer(Json{{"currency_symbol", "$"}});
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*joined);

    // Five minutes after a success an unforced refresh completes without a request, while the
    // forced one below gets through.
    clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(*start());
    EXPECT_EQ(requests, 1);

    auto forced = start(true);
    EXPECT_EQ(requests, 2);
    answer(Json{{"currency_symbol", "$"}});
    EXPECT_TRUE(*forced);

    // This is minute 15, exactly ten minutes after the forced success at minute 5, so the limit
    // itself is enough for a new request.
    clock.advance(std::chrono::minutes(10));
    auto later = start();
    EXPECT_EQ(requests, 3);
    answer(Json{{"currency_symbol", "$"}});
    EXPECT_TRUE(*later);
}

TEST_F(CurrencySymbolTest, ASlowAnswerIsAbandonedAfterFiveSecondsAndTheNextRefreshTriesAgain)
{
    auto first = start();
    answer(Json{{"currency_symbol", "$"}});
    ASSERT_TRUE(*first);
    const auto refreshedAt = service().lastRefreshedAt();

    clock.advance(std::chrono::minutes(11));
    auto slow = start();
    ASSERT_EQ(requests, 2);
    // 4.9 seconds leave the refresh waiting; another 0.2 make 5.1 and pass the limit. The time of
    // the last success must not move.
    clock.advance(std::chrono::milliseconds(4'900));
    EXPECT_FALSE(*slow);
    clock.advance(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    EXPECT_TRUE(*slow);
    EXPECT_EQ(currencySymbol(), QStringLiteral("$"));
    EXPECT_EQ(service().lastRefreshedAt(), refreshedAt);

    // Within ten minutes of the last success the failed one does not count: the next call asks again.
    pending.reset();
    auto retry = start();
    EXPECT_EQ(requests, 3);
    answer(Json{{"currency_symbol", "€"}});
    EXPECT_TRUE(*retry);
    EXPECT_EQ(currencySymbol(), QStringLiteral("€"));
}

TEST_F(CurrencySymbolTest, ClearFallsBackToYenAndForgetsTheCache)
{
    auto done = start();
    answer(Json{{"currency_symbol", "$"}});
    ASSERT_TRUE(*done);
    ASSERT_EQ(cached(), QStringLiteral("$"));
    run(service().clear());
    EXPECT_EQ(currencySymbol(), QStringLiteral("¥"));
    EXPECT_FALSE(cached().has_value());
    EXPECT_FALSE(service().lastRefreshedAt().has_value());
    // The cache entry is gone too, so restoring finds nothing and yen stays.
    run(service().restoreFromCache());
    EXPECT_EQ(currencySymbol(), QStringLiteral("¥"));
}

// The real panel client against both dialects: the legacy commission settings and the PPanel site
// configuration's "currency" section.
class CurrencySymbolPanelTest : public SessionTest
{
  protected:
    void TearDown() override
    {
        run(currencySymbolService().clear());
        SessionTest::TearDown();
    }
};

TEST_F(CurrencySymbolPanelTest, BothDialectsDeliverTheirSymbol)
{
    panel.route("GET", "/api/v1/user/comm/config",
                Reply::json(Json{{"data", Json{{"withdraw_methods", Json::array({"Alipay"})},
                                               {"currency_symbol", "$"}}}}));
    // The configuration is read, changed in one field and put back, so its other sections stay as
    // they were.
    Json site = panel.ppanelSiteConfig();
    site["currency"]["currency_symbol"] = "€";
    panel.setPpanelSiteConfig(site);
    for (const auto &[dialect, token, symbol] :
         {std::tuple{Dialect::legacy, FakePanel::legacyDemoToken, "$"},
          std::tuple{Dialect::ppanel, FakePanel::ppanelDemoToken, "€"}}) {
        // Clearing in each round, together with different symbols, keeps the first dialect's
        // result from passing for the second's.
        run(currencySymbolService().clear());
        useDialect(dialect);
        // The token has to be saved first, since a refresh without one does nothing.
        run(api().saveToken(qs(token)));
        run(currencySymbolService().refresh(true));
        EXPECT_EQ(currencySymbol(), QString::fromUtf8(symbol));
        run(api().clearSavedToken());
    }
}

} // namespace
} // namespace sessiontest
