/*
 * Tests the evaluation of user override scripts, from the script text and configuration to the
 * rewritten configuration or an error text. Calls go through capture(), which awaits
 * handleEvaluate() and turns a ScriptError into data, and mostly through evaluate(), which waits
 * for that under a clock that stands still. Two parameterised suites cover scripts that succeed
 * and scripts that fail; single tests cover what a script can reach, the time bound, text and
 * sizes. The last group puts a shell script in the place of the helper program, which shows how
 * broken replies are reported and what the request looks like on the wire.
 */
#include "common/clock.h"
#include "common/script_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

using namespace std::chrono_literals;

namespace {

// One side is filled by capture(): a value with an empty error on success, or no value and the
// error text on failure.
struct Outcome
{
    std::optional<Json> value;
    std::string error;
};

// The arguments are taken by value because a coroutine keeps its parameters in its own frame;
// references could dangle once it suspends.
QCoro::Task<Outcome> capture(QString script, Json config)
{
    // Just ScriptError is turned into an Outcome. An exception of another type leaves the
    // coroutine and surfaces where the task is awaited, so it fails the test instead of passing
    // for a script error.
    try {
        Json value = co_await handleEvaluate(std::move(script), std::move(config));
        co_return Outcome{std::move(value), {}};
    } catch (const ScriptError &error) {
        co_return Outcome{std::nullopt, error.what()};
    }
}

// Runs with the program's clock standing still: the time bound has a test of its own, and a loaded
// machine may take longer than the bound over a large configuration or reply.
Outcome evaluate(const QString &script, const Json &config = Json::object())
{
    // Declared before the override so that it is destroyed after it; the override never outlives
    // the clock it was given.
    FakeClock still;
    ClockOverride useStill(still);
    // waitFor() runs the event loop until the coroutine has finished, which lets a plain
    // synchronous test drive asynchronous code.
    return QCoro::waitFor(capture(script, config));
}

// --- scripts that yield a configuration ---

struct RewriteCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and hold no
    // spaces or punctuation, as GoogleTest requires.
    const char *name;
    const char *script;
    Json input;
    Json expected;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream &operator<<(std::ostream &out, const RewriteCase &c)
{
    return out << c.name;
}

// Holds no state. It gives the suite the name by which TEST_P and INSTANTIATE_TEST_SUITE_P find
// each other.
class Rewrite : public ::testing::TestWithParam<RewriteCase>
{
};

TEST_P(Rewrite, YieldsWhatMainReturned)
{
    const RewriteCase &c = GetParam();
    const Outcome outcome = evaluate(QString::fromUtf8(c.script), c.input);
    ASSERT_TRUE(outcome.value) << outcome.error;
    // This comparison treats 4 and 4.0 as equal. The comparison of the dumped text that follows
    // tells them apart, which matters for the case that returns whole: 4.0 and expects 4.
    EXPECT_EQ(*outcome.value, c.expected);
    // Key order is the engine's property order, which the core configuration keeps.
    EXPECT_EQ(outcome.value->dump(), c.expected.dump());
}

// Has no proxy-providers key, so the map that the runner adds shows up as a difference in the
// cases below.
const Json kProfile = Json::parse(R"({
    "mixed-port": 7890,
    "proxies": [{"name": "hk-1", "type": "ss", "port": 443}, {"name": "jp-1", "type": "vmess", "port": 8443}],
    "proxy-groups": [{"name": "Auto", "type": "url-test", "proxies": ["hk-1", "jp-1"]}],
    "rules": ["MATCH,Auto"]
})");

// Gives the expected form of a configuration that passed through the runner, which adds an empty
// proxy-providers map before main is called. For kProfile that makes five top-level keys out of
// four, hence n is 5 in the arrow function case.
Json withProviders(Json config, Json providers = Json::object())
{
    config["proxy-providers"] = std::move(providers);
    return config;
}

// The provider cases fix when the map is filled in: before main runs and not again afterwards,
// since a script that deletes the key gets a result without it. A null counts as absent, while an
// existing map is left alone. Among the numbers, 2 ** 40 does not fit into 32 bits and must still
// arrive as an integer; undefined drops its key while null keeps it. The last case holds text that
// would break out of a string literal if the configuration were pasted into program text, and it
// has to come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    ScriptRunner, Rewrite,
    ::testing::Values(
        RewriteCase{"IdentityAddsEmptyProviders", "function main(config) { return config; }", kProfile,
                    withProviders(kProfile)},
        RewriteCase{"NullProvidersBecomeEmptyMapBeforeTheScriptSeesIt",
                    "function main(c) { return {seen: c['proxy-providers']}; }",
                    Json{{"proxy-providers", nullptr}}, Json{{"seen", Json::object()}}},
        RewriteCase{"ExistingProvidersKept", "function main(c) { return c; }",
                    Json{{"proxy-providers", {{"p", {{"type", "http"}}}}}},
                    Json{{"proxy-providers", {{"p", {{"type", "http"}}}}}}},
        RewriteCase{"DeletingProvidersLeavesThemOut",
                    "function main(c) { delete c['proxy-providers']; return c; }", kProfile, kProfile},
        RewriteCase{"RewritesRulesAndGroups",
                    R"(function main(config) {
                           config.rules.unshift('DOMAIN-SUFFIX,example.com,DIRECT');
                           config['proxy-groups'][0].proxies = config.proxies
                               .filter(p => p.type === 'ss').map(p => p.name);
                           config['mixed-port'] += 1;
                           return config;
                       })",
                    kProfile,
                    [] {
                        // Built in a lambda called on the spot because the expectation takes
                        // several edits to a copy, made in step with those of the script.
                        Json expected = withProviders(kProfile);
                        expected["rules"] = {"DOMAIN-SUFFIX,example.com,DIRECT", "MATCH,Auto"};
                        // The filter keeps proxies of type ss, so hk-1 stays and the vmess entry
                        // jp-1 goes. The braces make this an array with one element, not a bare
                        // string.
                        expected["proxy-groups"][0]["proxies"] = {"hk-1"};
                        // 7890 from kProfile plus the 1 that the script adds.
                        expected["mixed-port"] = 7891;
                        return expected;
                    }()},
        RewriteCase{"ArrowFunctionDeclaredWithConst",
                    "const main = (c) => ({ mode: 'rule', n: Object.keys(c).length });", kProfile,
                    Json{{"mode", "rule"}, {"n", 5}}},
        RewriteCase{"NumbersKeepTheirKindAndUndefinedIsDropped",
                    "function main() { return {i: 3, f: 2.5, whole: 4.0, big: 2 ** 40, neg: -1, "
                    "gone: undefined, nil: null, list: [1, 'a', true]}; }",
                    Json::object(),
                    Json{{"i", 3},
                         {"f", 2.5},
                         {"whole", 4},
                         {"big", 1099511627776LL},
                         {"neg", -1},
                         {"nil", nullptr},
                         {"list", {1, "a", true}}}},
        RewriteCase{
            "ConsoleOutputDoesNotDisturbTheReply",
            "function main(c) { console.log('{\"noise\": 1}'); console.error('x'); return {ok: true}; }",
            Json::object(), Json{{"ok", true}}},
        RewriteCase{"ConfigurationIsDataNotProgramText", "function main(c) { return c; }",
                    Json{{"name", "\"}); throw new Error('injected'); ({\""}, {"rules", {"x)//"}}},
                    Json{{"name", "\"}); throw new Error('injected'); ({\""},
                         {"rules", {"x)//"}},
                         {"proxy-providers", Json::object()}}}),
    [](const ::testing::TestParamInfo<RewriteCase> &info) { return std::string(info.param.name); });

// --- scripts that fail ---

struct FailureCase
{
    const char *name;
    const char *script;
    // The error text begins with this.
    const char *prefix;
    // ...and contains this, when set.
    const char *contains = nullptr;
};

std::ostream &operator<<(std::ostream &out, const FailureCase &c)
{
    return out << c.name;
}

class Failure : public ::testing::TestWithParam<FailureCase>
{
};

// Compares the start of the text and, for some cases, one more fragment. The rest may be a stack
// trace or engine wording that the test does not pin down.
TEST_P(Failure, FailsWithTheEngineText)
{
    const FailureCase &c = GetParam();
    const Outcome outcome = evaluate(QString::fromUtf8(c.script), kProfile);
    // The streamed dump() is evaluated just when the assertion fails, which is when there is a
    // value to dereference.
    ASSERT_FALSE(outcome.value) << outcome.value->dump();
    EXPECT_TRUE(outcome.error.starts_with(c.prefix)) << outcome.error;
    if (c.contains != nullptr) {
        EXPECT_NE(outcome.error.find(c.contains), std::string::npos) << outcome.error;
    }
}

// Thrown values come first: an Error, or an object with name and message, is reported under its
// own name, whereas a bare 'boom' or 42 becomes a TypeError that quotes the value. Next come
// scripts without a callable main, then main returning something that is not a plain map. The
// toJSON case is an object until it is serialised, when it turns into 7, so a check of the
// returned type alone would let it through. Endless recursion has to end as a reported RangeError
// and not take the helper down.
INSTANTIATE_TEST_SUITE_P(
    ScriptRunner, Failure,
    ::testing::Values(
        // The error, a line break, then the engine's stack trace pointing into the script.
        FailureCase{"ThrownError", "function main(c) {\n  throw new Error('x');\n}", "Error: x\n",
                    "main@script.js:2"},
        FailureCase{"ThrownTypedErrorAtTopLevel", "throw new TypeError('top');", "TypeError: top\n"},
        FailureCase{"ThrownErrorLikeObject",
                    "function main() { throw {name: 'HttpError', message: 'nope'}; }", "HttpError: nope"},
        FailureCase{"ThrownBareText", "function main() { throw 'boom'; }", "TypeError: ", "boom"},
        FailureCase{"ThrownNumber", "function main() { throw 42; }", "TypeError: ", "42"},
        FailureCase{"SyntaxError", "function main(c) { return c;", "SyntaxError: "},
        FailureCase{"ModuleSyntaxIsNotAvailable", "import fs from 'fs';\nfunction main(c) { return c; }",
                    "SyntaxError: "},
        FailureCase{"NoMain", "function mian(c) { return c; }", "ReferenceError: ", "main"},
        FailureCase{"MainNotAFunction", "var main = 5;", "TypeError: main is not a function"},
        FailureCase{"AsyncMain", "async function main(c) { return c; }", "TypeError: ", "Promise"},
        FailureCase{"ReturnsPromise", "function main(c) { return Promise.resolve(c); }",
                    "TypeError: ", "Promise"},
        FailureCase{"ReturnsNothing", "function main(c) { c.x = 1; }", "TypeError: ", "undefined"},
        FailureCase{"ReturnsNull", "function main(c) { return null; }", "TypeError: ", "null"},
        FailureCase{"ReturnsNumber", "function main(c) { return 1; }", "TypeError: ", "number"},
        FailureCase{"ReturnsText", "function main(c) { return 'c'; }", "TypeError: ", "string"},
        FailureCase{"ReturnsArray", "function main(c) { return [c]; }", "TypeError: ", "array"},
        FailureCase{"ReturnsObjectWhoseJsonIsNotAMap",
                    "function main(c) { return {toJSON() { return 7; }}; }", "TypeError: "},
        FailureCase{"ReturnsCyclicObject", "function main(c) { c.self = c; return c; }",
                    "TypeError: ", "cyclic"},
        FailureCase{"RunawayRecursion", "function main(c) { return main(c); }",
                    "RangeError: Maximum call stack size exceeded"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// --- what the script can reach ---

TEST(ScriptRunner, ScriptFindsNoNetworkFileOrTimerAccess)
{
    // typeof gives 'undefined' for a missing global instead of throwing, so the filter can go
    // through all the names. Calling require does throw, and the name of that error is returned to
    // show that the global is absent, not merely refusing the call.
    const Outcome outcome = evaluate(QStringLiteral(R"(
        function main() {
            const names = ['fetch', 'require', 'XMLHttpRequest', 'WebSocket', 'setTimeout', 'setInterval',
                           'process', 'Deno', 'std', 'os', 'load', 'read', 'readFile', 'readline',
                           'importScripts', 'print', 'quit'];
            const reachable = names.filter(n => typeof globalThis[n] !== 'undefined');
            let requireError = '';
            try { require('fs'); } catch (e) { requireError = e.name; }
            return {reachable, requireError};
        })"));
    ASSERT_TRUE(outcome.value) << outcome.error;
    EXPECT_EQ((*outcome.value)["reachable"], Json::array());
    EXPECT_EQ((*outcome.value)["requireError"], "ReferenceError");
}

TEST(ScriptRunner, EveryCallStartsFromAFreshEngine)
{
    // The counter lives on the global object. A fresh engine starts it at 0 and returns 1; an
    // engine kept from the first call would return 2 on the second.
    const QString script =
        QStringLiteral("globalThis.count = (globalThis.count || 0) + 1; function main() { return {count}; }");
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = evaluate(script);
        ASSERT_TRUE(outcome.value) << outcome.error;
        EXPECT_EQ((*outcome.value)["count"], 1);
    }
}

// --- the time bound ---

TEST(ScriptRunner, LoopingScriptIsStoppedAfterTheBoundWhileTheEventLoopRuns)
{
    FakeClock clock;
    ClockOverride useClock(clock);

    // Ticks can be counted just while the event loop runs, so this number shows whether the loop
    // kept turning during the endless script.
    int ticks = 0;
    std::optional<std::chrono::milliseconds> finishedAt;
    QTimer tick;
    // Every tick of the real event loop moves the program's clock one second on.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        clock.advance(1s);
    });
    // Started before the script: the clock moves on these ticks alone, so without them the bound
    // would never be reached. One tick is 5 ms of real time and 1 s of program time, which keeps
    // the test short.
    tick.start(5);

    // The closure is kept in a named variable because a lambda coroutine reaches its captures
    // through the closure object, which must live until the coroutine ends.
    auto run = [&]() -> QCoro::Task<Outcome> {
        Outcome outcome = co_await capture(QStringLiteral("function main(c) { for (;;) {} }"), kProfile);
        // Taken inside the coroutine, as soon as the evaluation ends, so ticks that come later
        // cannot make the stop look later than it was.
        finishedAt = clock.now();
        co_return outcome;
    };
    const Outcome outcome = QCoro::waitFor(run());
    tick.stop();

    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.error, "script timed out");
    ASSERT_TRUE(finishedAt);
    EXPECT_GE(*finishedAt, kScriptTimeLimit);
    // Had the evaluation blocked this thread, no timer event would have been delivered and the
    // count would be 0.
    EXPECT_GE(ticks, 10);
}

// --- sizes and text ---

TEST(ScriptRunner, UnicodeRoundTrips)
{
    // Covers characters outside the basic plane, non-Latin keys, an embedded NUL and the usual
    // escapes; a conversion that stops at NUL would cut the note to "a".
    const Json config = Json::parse(R"({
        "proxies": [{"name": "🇭🇰 香港 01", "server": "hk.example"}, {"name": "Москва — ✓", "note": "a\u0000b"}],
        "ключ": "値",
        "escaped": "quote \" backslash \\ tab \t newline \n"
    })");
    // The first name counts 4 for the flag, 1 for the space, 2 for the ideographs, 1 for the space
    // and 2 for the digits, which gives 10.
    const Outcome outcome = evaluate(QStringLiteral("function main(c) { c.proxies.push({name: 'Größe 🚀'}); "
                                                    "c.length = c.proxies[0].name.length; return c; }"),
                                     config);
    ASSERT_TRUE(outcome.value) << outcome.error;
    Json expected = withProviders(config);
    expected["proxies"].push_back({{"name", "Größe 🚀"}});
    expected["length"] = 10; // UTF-16 code units: a flag is two surrogate pairs
    EXPECT_EQ(*outcome.value, expected);
}

TEST(ScriptRunner, LargeConfigurationRoundTrips)
{
    // Ports run from 10000 to 29999, and adding i to 100000000000 keeps the last uuid group at
    // twelve digits, so each entry is distinct and regular in shape.
    Json proxies = Json::array();
    for (int i = 0; i < 20000; ++i)
        proxies.push_back({{"name", "node-" + std::to_string(i)},
                           {"type", "vless"},
                           {"server", "s" + std::to_string(i) + ".example.net"},
                           {"port", 10000 + i},
                           {"uuid", "6f1e3c0a-8d2b-4c7e-9f10-" + std::to_string(100000000000 + i)},
                           {"tls", i % 2 == 0}});
    Json config = {{"proxies", proxies}, {"rules", Json::array({"MATCH,DIRECT"})}};
    const Outcome outcome =
        evaluate(QStringLiteral("function main(c) { c.count = c.proxies.length; return c; }"), config);
    ASSERT_TRUE(outcome.value) << outcome.error;
    // The providers go in before count because the runner adds its map before main sets count.
    Json expected = withProviders(config);
    expected["count"] = 20000;
    EXPECT_EQ(*outcome.value, expected);
}

TEST(ScriptRunner, OversizedConfigurationIsRefused)
{
    // 65 << 20 is 68157440 bytes, which is above the 64 MiB bound of 67108864 even before the rest
    // of the JSON is counted.
    const Outcome outcome = evaluate(QStringLiteral("function main(c) { return c; }"),
                                     Json{{"blob", std::string(65 << 20, 'a')}});
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.error, "the configuration is too large for an override script (over 64 MiB)");
}

// --- a helper that misbehaves ---

class FakeScriptHost : public ::testing::Test
{
  protected:
    // Points the runner's search for its helper at a temporary directory. The variable belongs to
    // the whole process, so the old value is kept for TearDown().
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        previous_ = qgetenv("MORVANE_BIN_DIR");
        qputenv("MORVANE_BIN_DIR", QFile::encodeName(dir_.path()));
    }
    void TearDown() override { qputenv("MORVANE_BIN_DIR", previous_); }

    // Writes an executable shell script under the helper's file name, replacing what an earlier
    // case left there.
    void install(const QByteArray &body)
    {
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("morvaneScriptHost")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Closing flushes the script to disk and must come before it is run: Linux can refuse to
        // execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir_;
    QByteArray previous_;
};

TEST_F(FakeScriptHost, FailuresOfTheHelperAreReportedAsErrors)
{
    struct Case
    {
        const char *body; // nullptr: no helper at all
        const char *expected;
    };
    // Most bodies first drain their input with cat, so the request is fully taken and the failure
    // under test is the one that follows. A good reply is the line ok followed by JSON: hello
    // lacks that line, [1] is valid JSON but not a map, and {"a": breaks off early. The last body
    // sends 80000000 bytes, above the bound of 67108864.
    const Case cases[] = {
        {nullptr, "the script runner could not be started"},
        {"cat >/dev/null; kill -SEGV $$\n", "the script runner stopped unexpectedly"},
        {"cat >/dev/null; exit 3\n", "the script runner stopped unexpectedly (exit code 3)"},
        {"cat >/dev/null; printf 'hello'\n", "the script runner sent an unreadable reply"},
        {"cat >/dev/null; printf 'ok\\n[1]'\n", "TypeError: main must return the configuration object"},
        {"cat >/dev/null; printf 'ok\\n{\"a\":'\n", "TypeError: the configuration returned by main cannot"},
        // A reply past the bound is cut off rather than read into memory.
        {"cat >/dev/null; printf 'ok\\n'; head -c 80000000 /dev/zero\n",
         "the configuration returned by main is too large (over 64 MiB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body ? c.body : "missing");
        // Clears the script of the previous case, so that a case with a null body finds no helper.
        QFile::remove(QDir(dir_.path()).filePath(QStringLiteral("morvaneScriptHost")));
        if (c.body != nullptr)
            install(c.body);
        const Outcome outcome = evaluate(QStringLiteral("function main(c) { return c; }"), Json{{"a", 1}});
        EXPECT_FALSE(outcome.value);
        EXPECT_TRUE(outcome.error.starts_with(c.expected)) << outcome.error;
    }
}

TEST_F(FakeScriptHost, RequestCarriesTheScriptAndTheConfigurationAsData)
{
    // This helper answers with the request it was sent.
    install("printf 'error\\n'; cat\n");
    const std::string script = "function main(c) { return c; } // ü";
    const std::string json = R"({"a":"é","proxy-providers":{}})";
    const Outcome outcome = evaluate(QString::fromStdString(script), Json{{"a", "é"}});
    // The reply status error makes the runner hand the rest back as error text, which is how the
    // test gets to see the request. The header gives both lengths in bytes, not characters: ü and
    // é take two each, so the script counts 36 and the JSON 31, and the first line reads MVSH1 36
    // 31. Script and JSON follow with nothing between them, so a reader needs those lengths to
    // split them.
    EXPECT_EQ(outcome.error, "MVSH1 " + std::to_string(script.size()) + " " + std::to_string(json.size()) +
                                 "\n" + script + json);
}

} // namespace
