/*
 * Runs a core process under scripted scenarios and checks what a client sees of each. A test
 * builds a JSON scenario, hands it to a CoreHarness and calls launch(). After that send() returns
 * an id by which waitReply() and replyCount() find the answer, while call() sends and waits in one
 * step. Text that cannot be read as a reply turns up in unreadable(). The scenario goes in through
 * the constructor, so it has to be complete before launch().
 */
#include "core_harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace devcore_test;

namespace {

// Wraps one hook in the scenario layout: hookOn("getIsInit", {"delayMs": 400}) gives {"methods":
// {"getIsInit": {"delayMs": 400}}}.
Json hookOn(const std::string &method, const Json &hook)
{
    return Json{{"methods", Json{{method, hook}}}};
}

TEST(Scenario, ShapesTheReplyOfAHookedMethod)
{
    struct Case
    {
        const char *name;
        Json hook;
        // Takes the harness as well as the reply, because a case without a readable reply has to
        // be judged by unreadable() or isConnected().
        std::function<void(CoreHarness &, const std::optional<Json> &reply)> check;
    };
    const Case cases[] = {
        {"error",
         {{"action", "error"}, {"error", "boom"}},
         [](CoreHarness &, const std::optional<Json> &r) {
             // A failed ASSERT leaves only this lambda: the empty reply is not dereferenced, and
             // the loop still makes its last check.
             ASSERT_TRUE(r);
             EXPECT_EQ((*r)["code"], -1);
             EXPECT_EQ((*r)["data"], "boom");
         }},
        {"wrong type",
         {{"action", "wrongType"}},
         [](CoreHarness &, const std::optional<Json> &r) {
             ASSERT_TRUE(r);
             EXPECT_TRUE((*r)["data"].is_string());
         }},
        {"bad code",
         {{"action", "badCode"}},
         [](CoreHarness &, const std::optional<Json> &r) {
             ASSERT_TRUE(r);
             EXPECT_EQ((*r)["code"], 7);
         }},
        {"unknown method",
         {{"action", "unknownMethod"}},
         [](CoreHarness &, const std::optional<Json> &r) {
             ASSERT_TRUE(r);
             EXPECT_EQ((*r)["method"], "noSuchMethod");
         }},
        {"data",
         {{"data", "custom"}},
         [](CoreHarness &, const std::optional<Json> &r) {
             ASSERT_TRUE(r);
             EXPECT_EQ((*r)["data"], "custom");
             EXPECT_EQ((*r)["code"], 0);
         }},
        {"malformed",
         {{"action", "malformed"}},
         [](CoreHarness &core, const std::optional<Json> &r) {
             EXPECT_FALSE(r);
             ASSERT_EQ(core.unreadable().size(), 1u);
             // rfind with position 0 is a prefix test, so only the start of the broken text is
             // pinned, not where it breaks off.
             EXPECT_EQ(core.unreadable()[0].rfind(R"({"method": "getIsInit")", 0), 0u);
         }},
        {"invalid UTF-8",
         {{"action", "invalidUtf8"}},
         [](CoreHarness &core, const std::optional<Json> &r) {
             EXPECT_FALSE(r);
             ASSERT_EQ(core.unreadable().size(), 1u);
             // The cast matters where char is signed: there the byte 0xFF would read as -1 and not
             // equal 0xFF.
             EXPECT_EQ(static_cast<unsigned char>(core.unreadable()[0][0]), 0xFF);
         }},
        {"no reply",
         {{"action", "noReply"}},
         [](CoreHarness &core, const std::optional<Json> &r) {
             EXPECT_FALSE(r);
             // Tells a reply that was held back from one lost with the connection.
             EXPECT_TRUE(core.isConnected());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the limit is added to a copy.
        Json hook = c.hook;
        hook["times"] = 1;
        // A new core for each case, so that unreadable() starts empty and the size of 1 counts
        // this case alone.
        CoreHarness core(hookOn("getIsInit", hook));
        ASSERT_TRUE(core.launch());
        const std::string id = core.send("getIsInit");
        const std::string after = core.send("getProxies");
        ASSERT_TRUE(core.waitReply(after)); // replies are in order, so a hooked reply would be here by now
        // The three cases without a reply use up this whole wait, hence the short limit.
        c.check(core, core.waitReply(id, 200));
        // The hook was for one request only.
        EXPECT_EQ(core.call("getIsInit"), Json(false));
    }
}

TEST(Scenario, DelaysOneMethodWithoutHoldingBackOthers)
{
    CoreHarness core(hookOn("getIsInit", {{"delayMs", 400}}));
    ASSERT_TRUE(core.launch());
    QElapsedTimer timer;
    // Started before the slow request goes out, so the measured time covers the whole delay. Only
    // a lower bound is checked, which a busy machine cannot break.
    timer.start();
    // The delayed request goes first; without the delay the replies would come back in the order
    // sent and the check below would fail.
    const std::string slow = core.send("getIsInit");
    const std::string fast = core.send("getProxies");
    ASSERT_TRUE(core.waitReply(fast));
    ASSERT_TRUE(core.waitReply(slow));
    // Arrival order, not what has arrived at some moment: a busy machine may hold this process back
    // until both replies are waiting.
    EXPECT_EQ(core.replyOrder(), (std::vector<std::string>{fast, slow}));
    EXPECT_GE(timer.elapsed(), 400);
}

TEST(Scenario, EndsTheConnectionOrTheProcess)
{
    struct Case
    {
        const char *action;
        int exitCode;
        bool oversized;
    };
    const Case cases[] = {
        {"drop", 0, false},
        {"crash", 3, false},
        {"oversized", 0, true}, // the program closes on the frame; the core then ends
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        CoreHarness core(hookOn("getProxies", {{"action", c.action}}));
        ASSERT_TRUE(core.launch());
        const std::string id = core.send("getProxies");
        // The exit code means something only after the process has ended, so this wait comes
        // first.
        ASSERT_TRUE(core.waitExit());
        EXPECT_EQ(core.process().exitCode(), c.exitCode);
        EXPECT_EQ(core.replyCount(id), 0);
        EXPECT_EQ(core.sawOversizedFrame(), c.oversized);
        // Polled, because the harness may notice the closed connection later than the exit.
        EXPECT_TRUE(waitFor([&] { return core.connectionClosed(); }));
    }
}

TEST(Scenario, RecordsArgumentsAndRequests)
{
    // Declared before the harness and so destroyed after it.
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record.jsonl"));
    CoreHarness core(Json{{"record", record.toStdString()}});
    ASSERT_TRUE(core.launch());
    // The file is read while the core still runs, so the test relies on each request being on
    // record by the time its reply is back.
    core.call("getIsInit");
    core.call("getProxies");

    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Without trimmed() a newline at the end would add an empty last element, and three records
    // would count as four.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // The first record holds the arguments, which pins their order: socket path, then secret.
    EXPECT_EQ(Json::parse(lines[0].toStdString()),
              Json({{"argv", {core.socketPath().toStdString(), core.secret()}}}));
    EXPECT_EQ(Json::parse(lines[1].toStdString())["request"]["method"], "getIsInit");
    EXPECT_EQ(Json::parse(lines[2].toStdString())["request"]["method"], "getProxies");
}

TEST(Scenario, PushesMessagesOnConnect)
{
    const Json log{{"method", "message"},
                   {"data", {{"type", "log"}, {"data", {{"LogLevel", "error"}, {"Payload", "scripted"}}}}},
                   {"id", ""},
                   {"code", 0}};
    // An entry may be an object or a string; the string arrives exactly as written, which lets a
    // scenario push text that is not JSON.
    CoreHarness core(Json{{"onConnect", {log, "{not json"}}});
    ASSERT_TRUE(core.launch());
    // The predicate gets the inner "data" object, the one with Payload, not the whole message.
    EXPECT_TRUE(core.waitEvent("log", [](const Json &d) { return d["Payload"] == "scripted"; }));
    EXPECT_TRUE(waitFor([&] { return core.unreadable().size() == 1; }));
    EXPECT_EQ(core.unreadable()[0], "{not json");
}

TEST(Scenario, ControlsConnectingAndTermination)
{
    {
        CoreHarness core(Json{{"connectDelayMs", 300}});
        QElapsedTimer timer;
        // Started before launch(), so the 300 ms delay falls inside the measured time.
        timer.start();
        ASSERT_TRUE(core.launch());
        EXPECT_GE(timer.elapsed(), 300);
    }
    {
        // The record's first line is written once the core handles SIGTERM; a signal sent before that
        // would end the process by default action, whatever the core does with it.
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("record.jsonl"));
        CoreHarness core(Json{{"noConnect", true}, {"record", record.toStdString()}});
        ASSERT_TRUE(core.launch(false));
        ASSERT_TRUE(waitFor([&] { return QFileInfo(record).size() > 0; }));
        // Here the wait is meant to run out: the condition must stay false for the whole period.
        EXPECT_FALSE(waitFor([&] { return core.isConnected(); }, 300));
        core.terminate();
        ASSERT_TRUE(core.waitExit());
        EXPECT_EQ(core.process().exitCode(), 0);
    }
    {
        CoreHarness core(Json{{"ignoreSigterm", true}});
        ASSERT_TRUE(core.launch());
        core.terminate();
        EXPECT_FALSE(core.waitExit(300));
        // An answer after the signal shows that the core still works, not merely that its process
        // has not ended yet.
        EXPECT_EQ(core.call("getIsInit"), Json(false));
        // SIGKILL cannot be ignored, so this ends the process that SIGTERM did not.
        core.process().kill();
        EXPECT_TRUE(core.waitExit());
    }
}

} // namespace
