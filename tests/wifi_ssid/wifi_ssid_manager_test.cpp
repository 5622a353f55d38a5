/*
 * Tests reading the active Wi-Fi name in two layers. The parameterised cases feed listing bytes
 * straight to parseActiveSsid, while the fixture tests run a whole lookup against a small shell
 * script that plays the command-line tool. Lookups are coroutines, so each goes through lookup(),
 * which folds a name, no name or an error into one comparable value that waitFor can return. The
 * fixture also captures log lines, so a test can count them.
 */
#include "common/common_print.h"
#include "wifi_ssid/wifi_ssid_manager.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <variant>

namespace {

using Outcome = std::variant<std::optional<QString>, std::string>;

// QCoro::waitFor never returns for a task that throws, so the error is caught inside.
QCoro::Task<Outcome> lookup(WifiSsidManager &manager)
{
    try {
        auto task = manager.getSsid();
        std::optional<QString> ssid = co_await task;
        co_return Outcome(ssid);
    } catch (const WifiSsidError &error) {
        // The error becomes the string alternative, which keeps a failed lookup distinct from one
        // that found no network.
        co_return Outcome(std::string(error.what()));
    }
}

struct ParseCase
{
    const char *name;
    QByteArray output;
    std::optional<QString> expected;
};

class WifiSsidParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(WifiSsidParseTest, FindsTheActiveNetwork)
{
    EXPECT_EQ(WifiSsidManager::parseActiveSsid(GetParam().output), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, WifiSsidParseTest,
    ::testing::Values(ParseCase{"active_second", "no:Neighbour\nyes:Home\n", QStringLiteral("Home")},
                      ParseCase{"none_active", "no:Neighbour\nno:Cafe\n", std::nullopt},
                      ParseCase{"empty", "", std::nullopt},
                      ParseCase{"escaped_colon_and_backslash", "yes:Lab\\:5G\\\\x\n",
                                QStringLiteral("Lab:5G\\x")},
                      ParseCase{"hidden_network", "yes:\n", std::nullopt},
                      ParseCase{"utf8_name", "yes:Caf\xC3\xA9 \xE5\xAE\xB6\n", QStringLiteral("Café 家")},
                      ParseCase{"crlf", "yes:Home\r\n", QStringLiteral("Home")}),
    [](const auto &info) { return std::string(info.param.name); });

class WifiSsidToolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        commonPrint().setOutput([this](const QString &line) { lines.append(line); });
    }
    // The installed function captures this fixture, so it has to be replaced before the fixture is
    // destroyed.
    void TearDown() override { commonPrint().setOutput({}); }

    // A stand-in for the tool: prints `output` and exits with `status`.
    QString fakeTool(const QByteArray &output, int status)
    {
        const QString path = dir.filePath(QStringLiteral("nmcli"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The output lands inside single quotes, so it must not contain one. Passing it through %s
        // keeps backslashes and percent signs as they are.
        file.write("#!/bin/sh\nprintf '%s' '" + output + "'\nexit " + QByteArray::number(status) + "\n");
        // Closed before use, because Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    QStringList lines;
};

TEST_F(WifiSsidToolTest, AnswersWithTheActiveNetworkName)
{
    WifiSsidManager manager(fakeTool("no:Other\nyes:Home Net\n", 0));
    EXPECT_EQ(QCoro::waitFor(lookup(manager)), Outcome(std::optional<QString>(QStringLiteral("Home Net"))));
}

TEST_F(WifiSsidToolTest, NoNetworkToolOrServiceGivesNoneAndOneLogLine)
{
    WifiSsidManager missing(dir.filePath(QStringLiteral("absent-nmcli")));
    EXPECT_EQ(QCoro::waitFor(lookup(missing)), Outcome(std::optional<QString>()));
    // The second lookup on the same manager gives the same answer but adds no log line, so the
    // count stays at 1.
    EXPECT_EQ(QCoro::waitFor(lookup(missing)), Outcome(std::optional<QString>()));
    EXPECT_EQ(lines.size(), 1);

    // A new manager with a different cause logs its own line, taking the total from 1 to 2.
    WifiSsidManager serviceDown(fakeTool("", WifiSsidManager::exitServiceNotRunning));
    EXPECT_EQ(QCoro::waitFor(lookup(serviceDown)), Outcome(std::optional<QString>()));
    EXPECT_EQ(lines.size(), 2);
}

TEST_F(WifiSsidToolTest, NoWifiDeviceGivesNone)
{
    WifiSsidManager manager(fakeTool("", WifiSsidManager::exitNoSuchDevice));
    EXPECT_EQ(QCoro::waitFor(lookup(manager)), Outcome(std::optional<QString>()));
}

TEST_F(WifiSsidToolTest, AToolFailureReachesTheCaller)
{
    WifiSsidManager manager(fakeTool("", 1));
    const Outcome outcome = QCoro::waitFor(lookup(manager));
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
}

} // namespace
