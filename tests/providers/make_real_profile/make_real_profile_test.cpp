/*
 * Follows a profile on its way to the core: a landing proxy is chained into the raw configuration,
 * the builder state is merged into the final map, and the map is written as encrypted YAML. The
 * merge is tested both directly and through the worker task, which must agree. Injection changes
 * its argument in place and throws on malformed input, while `withLandingProxy` returns a
 * configuration and turns such a failure into one log line. Many checks compare dumped JSON, so
 * that a changed key order is noticed as well.
 */
#include "support/log_capture.h"
#include "common/common_print.h"
#include "common/config_encrypt.h"
#include "common/yaml.h"
#include "providers/core_config_file.h"
#include "providers/landing_proxy.h"
#include "providers/make_real_profile.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <exception>
#include <functional>
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using testsupport::run;

// Only the raw profile varies between tests; whatever is not set here keeps its default, so a test
// has to switch on each override it needs.
MakeRealProfileState stateWith(Json raw)
{
    MakeRealProfileState state;
    state.profilesPath = QStringLiteral("/data/profiles");
    state.profileId = 1;
    state.rawConfig = std::move(raw);
    state.defaultUA = QStringLiteral("ua");
    return state;
}

// The smallest profile an injection can act on: group G refers to proxy A by name, and A sits at
// index 0.
Json profileWithProxies()
{
    return Json{
        {"proxies", Json::array({Json{{"name", "A"}, {"type", "ss"}}})},
        {"proxy-groups", Json::array({Json{{"name", "G"}, {"type", "select"}, {"proxies", {"A"}}}})},
    };
}

using testsupport::LogCapture;

TEST(MakeRealProfile, ShapeErrorsOfTheProfileReachTheAwaitingCallerWithTheirType)
{
    // Each entry breaks a single section: rules as text, a number inside the rules, tun as text,
    // dns as a list, profile as a boolean, hosts as a list.
    const std::vector<Json> broken = {
        Json{{"rules", "MATCH,DIRECT"}},
        Json{{"rules", Json::array({"MATCH,DIRECT", 5})}},
        Json{{"tun", "on"}},
        Json{{"dns", Json::array()}},
        Json{{"profile", true}},
        Json{{"hosts", Json::array({"a"})}},
    };
    for (const Json &raw : broken) {
        SCOPED_TRACE(raw.dump());
        // Through the worker: the error keeps its type instead of arriving as an anonymous one.
        EXPECT_THROW(run(makeRealProfileTask(stateWith(raw))), ProfileShapeError);
    }
}

TEST(MakeRealProfile, WorkerGivesTheSameMapAsTheBlockingMerge)
{
    MakeRealProfileState state = stateWith(profileWithProxies());
    state.addedRules = {Rule::parse(QStringLiteral("DOMAIN,a.example,MATCH"), 1)};
    const Json expected = makeRealProfile(state);
    const Json built = run(makeRealProfileTask(state));
    EXPECT_EQ(built.dump(), expected.dump());
}

TEST(MakeRealProfile, CustomRulesWinOverAProfileWhoseRulesAreBroken)
{
    // With custom rules the profile's own list is dropped unread, so its shape does not matter.
    MakeRealProfileState state = stateWith(Json{{"rules", "not a list"}});
    state.rules = {Rule{.ruleAction = RuleAction::MATCH, .ruleTarget = QStringLiteral("DIRECT")}};
    EXPECT_EQ(makeRealProfile(state)["rules"], Json::array({"MATCH,DIRECT"}));
}

TEST(MakeRealProfile, ProfileDnsThatIsOnStaysAsItIsWithoutTheOverride)
{
    // The "custom" key stands for content the merge does not know; it has to come through
    // untouched.
    const Json dns = Json::parse(R"({"enable": true, "nameserver": ["1.1.1.1"], "custom": [1]})");
    MakeRealProfileState state = stateWith(Json{{"dns", dns}});
    EXPECT_EQ(makeRealProfile(state)["dns"], dns);

    state.appendSystemDns = true;
    EXPECT_EQ(makeRealProfile(state)["dns"]["nameserver"], Json::array({"1.1.1.1", "system://"}));
}

TEST(MakeRealProfileState, EqualityAndHashIgnoreTheOrderOfObjectKeysButNotOfLists)
{
    // `a` and `b` differ in key order and in 2.0 against 2, yet count as equal, so their hashes
    // have to agree too. `c` differs from `a` by value only in the list [2, 1], and that is enough
    // to make it unequal.
    const MakeRealProfileState a = stateWith(Json::parse(R"({"a": 1, "b": {"x": [1, 2], "y": 2.0}})"));
    const MakeRealProfileState b = stateWith(Json::parse(R"({"b": {"y": 2, "x": [1, 2]}, "a": 1})"));
    const MakeRealProfileState c = stateWith(Json::parse(R"({"a": 1, "b": {"x": [2, 1], "y": 2}})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);

    MakeRealProfileState d = a;
    d.addedRules.append(Rule::parse(QStringLiteral("MATCH,DIRECT"), 1));
    EXPECT_NE(a, d);
}

TEST(MakeRealProfileState, JsonFormRoundTripsAndTheDebugTextKeepsSecretsOut)
{
    MakeRealProfileState state = stateWith(
        Json::parse(R"({"proxies": [{"name": "A", "password": "hunter2"}], "rules": ["MATCH,DIRECT"]})"));
    state.realPatchConfig.mode = Mode::global;
    state.overrideDns = true;
    state.proxyGroups = {
        ProxyGroup{.id = 3, .name = QStringLiteral("G"), .proxies = QList<QString>{QStringLiteral("A")}}};
    state.rules = {Rule::parse(QStringLiteral("DOMAIN,a.example,G"), 2)};
    state.externalControllerSecret = QStringLiteral("topsecret");

    // Fields left out of either JSON direction would show here once they hold something other than
    // their default, which is why the state above sets so many.
    EXPECT_EQ(fromJson<MakeRealProfileState>(toJson(state)), state);

    const QString text = textForm(state);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("MakeRealProfileState(profilesPath: /data/profiles, profileId: 1, ")))
        << text.toStdString();
    // The first secret lies deep inside the raw profile, the second in a field of the state. The
    // debug text has to cover both, and for the field it tells only that a value is set.
    EXPECT_FALSE(text.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(text.contains(QStringLiteral("topsecret")));
    EXPECT_TRUE(text.contains(QStringLiteral("externalControllerSecret: set")));
}

TEST(LandingProxy, InactiveOrIncompleteEntriesChangeNothing)
{
    // None of these is an error. Two of them would match by plain comparison, "" with "" and 1
    // with 1, but an active id has to be a non-empty text before any item is looked up.
    const struct
    {
        const char *name;
        const char *stored;
    } cases[] = {
        {"no active id", R"({"items": [{"id": "a", "ip": "1.2.3.4"}]})"},
        {"empty active id", R"({"activeId": "", "items": [{"id": "", "ip": "1.2.3.4"}]})"},
        {"active id not a text", R"({"activeId": 1, "items": [{"id": 1, "ip": "1.2.3.4"}]})"},
        {"no items", R"({"activeId": "a"})"},
        {"active entry missing", R"({"activeId": "b", "items": [{"id": "a", "ip": "1.2.3.4"}]})"},
        {"empty server", R"({"activeId": "a", "items": [{"id": "a", "ip": ""}]})"},
        {"no server", R"({"activeId": "a", "items": [{"id": "a", "port": 1080}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json config = profileWithProxies();
        const Json before = config;
        injectLandingProxy(config, QString::fromUtf8(c.stored));
        EXPECT_EQ(config.dump(), before.dump());
    }
}

TEST(LandingProxy, MalformedInputFailsWithoutTouchingTheConfiguration)
{
    // Missing items are harmless, but items of the wrong type throw. In the groups case the
    // proxies are valid, so an injection that added its proxy before checking the groups would
    // leave a half-changed configuration.
    const struct
    {
        const char *name;
        Json config;
        const char *stored;
    } cases[] = {
        {"not JSON", profileWithProxies(), "{activeId: a"},
        {"not an object", profileWithProxies(), R"(["a"])"},
        {"items not a list", profileWithProxies(), R"({"activeId": "a", "items": {"id": "a"}})"},
        {"groups not a list", Json{{"proxies", Json::array({Json{{"name", "A"}}})}, {"proxy-groups", "G"}},
         R"({"activeId": "a", "items": [{"id": "a", "ip": "1.2.3.4"}]})"},
        {"proxies not a list", Json{{"proxies", Json{{"name", "A"}}}},
         R"({"activeId": "a", "items": [{"id": "a", "ip": "1.2.3.4"}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy because injection edits its argument; the untouched case is what the
        // result is compared with.
        Json config = c.config;
        EXPECT_THROW(injectLandingProxy(config, QString::fromUtf8(c.stored)), LandingProxyError);
        EXPECT_EQ(config.dump(), c.config.dump());
    }
}

TEST(LandingProxy, SetUpLogsOnlyTheKindOfAFailureAndKeepsTheConfiguration)
{
    LogCapture log;
    // The text ends after a key with no value, behind the password. Parser messages can quote
    // their input, so the log may carry only the kind of failure.
    const QString stored = QStringLiteral(R"({"activeId": "a", "items": [{"id": "a", "ip": "1.2.3.4", )"
                                          R"("password": "s3cret-pass"}], "broken")");
    const Json config = profileWithProxies();
    const Json result = withLandingProxy(config, stored);

    EXPECT_EQ(result.dump(), config.dump());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("landing proxy inject error: ")))
        << log.lines()[0].toStdString();
    EXPECT_FALSE(log.lines()[0].contains(QStringLiteral("s3cret"))) << log.lines()[0].toStdString();

    // Cleared so that the next check counts from zero: having no stored list, or an empty text, is
    // normal and logs nothing.
    log.clear();
    EXPECT_EQ(withLandingProxy(config, std::nullopt).dump(), config.dump());
    EXPECT_EQ(withLandingProxy(config, QString()).dump(), config.dump());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(LandingProxy, PortForms)
{
    // The port is a JSON fragment pasted into the text, so `"\"8080\""` is a string and `8080` a
    // number. 8080.9 is cut to 8080 and " 9000 " is trimmed, while "80x", null and true fall back
    // to 1080. Loading the stored list is stricter: there an item with port "abc" is skipped.
    const struct
    {
        const char *port;
        qint64 expected;
    } cases[] = {
        {"8080", 8080}, {"\"8080\"", 8080}, {"8080.9", 8080},     {"\"80x\"", 1080},
        {"null", 1080}, {"true", 1080},     {"\" 9000 \"", 9000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        Json config = profileWithProxies();
        injectLandingProxy(
            config, QStringLiteral(R"({"activeId": "a", "items": [{"id": "a", "ip": "h", "port": %1}]})")
                        .arg(QString::fromUtf8(c.port)));
        // Index 0 is still the original A; the chained proxy is added behind it and carries A's
        // name in its own.
        EXPECT_EQ(config["proxies"][1]["port"], c.expected);
        EXPECT_EQ(config["proxies"][1]["name"], "A \u2192 落地代理");
        // With no username stored the key is left out, not written as an empty text.
        EXPECT_FALSE(config["proxies"][1].contains("username"));
    }
}

class CoreConfigFile : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    // The "home" folder does not exist at first, so a successful write shows that the writer
    // creates it.
    QString path() const { return dir.filePath(QStringLiteral("home/config.yaml")); }
};

TEST_F(CoreConfigFile, WritesTheEncryptedYamlOfTheMap)
{
    const Json config = makeRealProfile(stateWith(profileWithProxies()));
    EXPECT_EQ(run(writeCoreConfigFile(config, path())), path());

    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string stored = file.readAll().toStdString();
    EXPECT_EQ(decryptConfig(stored), Yaml::encode(config));
    // Neither the group nor others may read the file.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A second write replaces the whole content.
    const Json smaller = Json{{"mode", "direct"}};
    // The new content is shorter than the first, so a write without truncation would leave old
    // bytes at the end. It is read through a new QFile because `file` was opened on the earlier
    // content.
    run(writeCoreConfigFile(smaller, path()));
    QFile again(path());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(decryptConfig(again.readAll().toStdString()), Yaml::encode(smaller));
}

TEST_F(CoreConfigFile, AFailedWriteReachesTheCaller)
{
    // The folder the file should go in is a plain file.
    QFile blocker(dir.filePath(QStringLiteral("home")));
    // With a file named "home" in place, the folder cannot be created. The error has to come out
    // of the awaited task as a `std::runtime_error` and not be lost on the way.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(run(writeCoreConfigFile(Json{{"mode", "global"}}, path())), std::runtime_error);
}

} // namespace
