/*
 * Checks what the shared logger behind commonPrint() does to a line before it reaches its two
 * receivers. A logged line is masked, prefixed with "[APP] " and passed straight to the output
 * function, while an attached list callback gets it later, on a turn of the event loop. The logger
 * outlives each test, so the fixture redirects its output on the way in and clears both receivers
 * on the way out. Tests that look at the list must attach first and then process events.
 */
#include "common/common_print.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct UrlCase
{
    const char *input;
    const char *expected;
};

class FilterUrls : public ::testing::TestWithParam<UrlCase>
{
};

// Calls the static filter directly, so neither the "[APP] " prefix nor the host and address
// masking plays a part in the expected text.
TEST_P(FilterUrls, MasksUpToTheFirstDelimiter)
{
    EXPECT_EQ(CommonPrint::filterUrls(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterUrls,
    ::testing::Values(UrlCase{"get http://a.example/x?y=1 done", "get **** done"},
                      UrlCase{"(https://a.example/p) <http://b.example/q>", "(****) <****>"},
                      UrlCase{"say \"http://a.example/\" now", "say \"****\" now"},
                      UrlCase{"mixed Https://a.example/x and http://b", "mixed **** and ****"},
                      // The step only runs when the text holds "http" in lower case.
                      UrlCase{"HTTP://A.EXAMPLE/X", "HTTP://A.EXAMPLE/X"},
                      UrlCase{"no address here", "no address here"}));

class CommonPrintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        commonPrint().setOutput([this](const QString &line) { printed.push_back(line); });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture, so they must be gone before it is destroyed. Tests
        // that attach rely on this detach.
        commonPrint().detach();
        commonPrint().setOutput({});
    }

    // Filled during log() itself, so tests read it without turning the event loop.
    std::vector<QString> printed;
    std::vector<Log> listed;
};

TEST_F(CommonPrintTest, CapitalSchemeIsStillMaskedByTheDomainFilter)
{
    commonPrint().log(QStringLiteral("fetch HTTPS://SUB.EXAMPLE.ORG/path failed"));
    ASSERT_EQ(printed.size(), 1u);
    // filterUrls leaves this line alone because it has no lower-case "http", so the host has to be
    // caught by a separate step.
    EXPECT_TRUE(printed[0].startsWith(QStringLiteral("[APP] fetch ")));
    EXPECT_FALSE(printed[0].contains(QStringLiteral("EXAMPLE")));
}

TEST_F(CommonPrintTest, PrivateAddressesStayPublicOnesAreMasked)
{
    commonPrint().log(QStringLiteral("lan 192.168.1.20 wan 8.8.8.8"));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("192.168.1.20")));
    EXPECT_FALSE(printed[0].contains(QStringLiteral("8.8.8.8")));
}

TEST_F(CommonPrintTest, ValueNamesStayHostsAndUrlsGo)
{
    // "AppLifecycleState.resumed" has a dot like a host name, yet it must survive while
    // "api.example.org" does not.
    commonPrint().log(QStringLiteral("AppLifecycleState.resumed after api.example.org and http://a.example/x"));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], QStringLiteral("[APP] AppLifecycleState.resumed after **** and ****"));
}

TEST_F(CommonPrintTest, LinesBeforeTheAttachReachTheOutputOnly)
{
    commonPrint().log(QStringLiteral("early"));
    commonPrint().attach([this](const Log &log) { listed.push_back(log); });
    // Gives a wrongly queued line the chance to arrive; without this turn the list would be empty
    // in any case.
    QCoreApplication::processEvents();
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_TRUE(listed.empty());
}

TEST_F(CommonPrintTest, AttachedLinesReachTheListAfterTheEventLoopTurn)
{
    commonPrint().attach([this](const Log &log) { listed.push_back(log); });
    commonPrint().log(QStringLiteral("first"), LogLevel::warning);
    commonPrint().log(QStringLiteral("second"));
    // Delivery is queued, so log() must return before the callback has seen anything.
    EXPECT_TRUE(listed.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].payload, QStringLiteral("[APP] first"));
    EXPECT_EQ(listed[0].logLevel, LogLevel::warning);
    EXPECT_EQ(listed[1].payload, QStringLiteral("[APP] second"));
    EXPECT_EQ(listed[1].logLevel, LogLevel::info);
    EXPECT_EQ(listed[0].dateTime.size(), 19);
}

// A release build keeps debug lines out of standard error unless MORVANE_DEBUG_LOG asks for them; the
// log list gets them either way.
TEST_F(CommonPrintTest, DebugLinesReachStandardErrorOnlyWhenAskedFor)
{
    // An unset variable comes back as a null array, which differs from one set to empty. The check
    // below uses this to put back exactly the earlier state.
    const QByteArray saved = qgetenv("MORVANE_DEBUG_LOG");
    qunsetenv("MORVANE_DEBUG_LOG");
    EXPECT_FALSE(CommonPrint::debugLinesAskedFor());
    for (const char *asked : {"1", "yes"}) {
        qputenv("MORVANE_DEBUG_LOG", asked);
        EXPECT_TRUE(CommonPrint::debugLinesAskedFor()) << asked;
    }
    for (const char *declined : {"0", ""}) {
        qputenv("MORVANE_DEBUG_LOG", declined);
        EXPECT_FALSE(CommonPrint::debugLinesAskedFor()) << declined;
    }
    if (saved.isNull())
        qunsetenv("MORVANE_DEBUG_LOG");
    else
        qputenv("MORVANE_DEBUG_LOG", saved);

    // The flag lives on the shared logger, so its earlier value is restored for the tests that
    // follow.
    const bool before = commonPrint().printsDebugLines();
    commonPrint().attach([this](const Log &log) { listed.push_back(log); });
    commonPrint().setPrintsDebugLines(false);
    commonPrint().log(QStringLiteral("poll"), LogLevel::debug);
    commonPrint().log(QStringLiteral("said"));
    commonPrint().setPrintsDebugLines(true);
    commonPrint().log(QStringLiteral("asked"), LogLevel::debug);
    commonPrint().setPrintsDebugLines(before);
    // "poll" was logged while the flag was off and is missing here, but it still comes first among
    // the three listed lines.
    EXPECT_EQ(printed, (std::vector<QString>{QStringLiteral("[APP] said"), QStringLiteral("[APP] asked")}));
    QCoreApplication::processEvents();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].payload, QStringLiteral("[APP] poll"));
    EXPECT_EQ(listed[0].logLevel, LogLevel::debug);
}

TEST_F(CommonPrintTest, LinesQueuedBeforeADetachAreDropped)
{
    commonPrint().attach([this](const Log &log) { listed.push_back(log); });
    commonPrint().log(QStringLiteral("late"));
    // The line is already queued but not yet delivered, so the detach has to cancel what is
    // pending as well as what comes later.
    commonPrint().detach();
    QCoreApplication::processEvents();
    EXPECT_TRUE(listed.empty());
}

} // namespace
