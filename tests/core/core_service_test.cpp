/*
 * Drives the core service against an in-process fake peer and a hand-moved clock, so that replies,
 * timeouts, disconnects and failed launches happen exactly when a test says so. A command goes out
 * through the peer as a JSON request with an id; the test then delivers a reply, an event or raw
 * bytes and looks at the future or callback, the pending count, the log and the received events.
 * Events need a turn of the event loop to arrive, so tests pump before reading them. The session
 * secret is process-wide state, which the fixture sets before connecting and clears afterwards.
 */
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/core_service.h"
#include "fake_core_peer.h"
#include "support/nested_json.h"
#include "test_await.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

// Each test starts with a connected core, a fresh secret and an empty list of events. Tests that
// need no core disconnect it or shut the service down first.
class CoreServiceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QObject::connect(&events, &CoreEventManager::eventReceived,
                         [this](const CoreEvent &event) { received.push_back(event); });
        // The secret has to exist before any request is built: requests carry it in "auth", and
        // reading it throws when none is set.
        CoreIpcAuth::rotateSessionAuth();
        peer->connectCore();
    }
    void TearDown() override { CoreIpcAuth::clearSessionAuth(); }

    // The id of the latest request of `method`.
    std::string idOf(const std::string &method) const
    {
        return peer->lastRequest(method)["id"].get<std::string>();
    }
    // Builds the answer to the latest request of the method, so an earlier request of the same
    // method can't be answered through it. Passing nullopt for the code leaves "code" out of the
    // reply.
    Json replyTo(const std::string &method, const Json &data, std::optional<int> code = 0) const
    {
        return FakeCorePeer::reply(peer->lastRequest(method), data, code);
    }

    // Member order matters, because destruction runs in reverse. The service goes first, while the
    // events and the peer it was given still exist; then the event manager, whose handler writes
    // to the list declared before it; the clock goes last, after the override that refers to it.
    FakeClock clock;
    ClockOverride useClock{clock};
    LogCapture logs;
    std::shared_ptr<FakeCorePeer> peer = std::make_shared<FakeCorePeer>();
    std::vector<CoreEvent> received;
    CoreEventManager events;
    // The core path names a directory that doesn't exist, so a launch from this fixture fails; the
    // other tests use the peer's connection instead.
    CoreService service{CoreServiceOptions{QStringLiteral("/tmp/unused.sock"),
                                           QStringLiteral("/nonexistent/dir/tarvoCore"), peer, &events}};
};

TEST_F(CoreServiceTest, RepliesCompleteTheRequestWithTheirIdInAnyOrder)
{
    auto isInit = service.isInit();
    auto change = service.changeProxy(ChangeProxyParams{QStringLiteral("G"), QStringLiteral("P")});
    ASSERT_EQ(peer->sent.size(), 2u);

    const Json request = peer->sent[0];
    std::vector<std::string> keys;
    // The expected order isn't alphabetical, so this also checks that the members are written in
    // the order method, data, id, auth.
    for (const auto &[key, value] : request.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"method", "data", "id", "auth"}));
    EXPECT_EQ(request["method"], "getIsInit");
    EXPECT_TRUE(request["data"].is_null());
    EXPECT_EQ(request["auth"], CoreIpcAuth::sessionAuth().toStdString());
    // An id is the method name, "#", at least sixteen digits and eight lowercase letters. The name
    // in front lets a reply be traced to its command by eye.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^getIsInit#\\d{16,}[a-z]{8}$"))
                    .match(QString::fromStdString(request["id"].get<std::string>()))
                    .hasMatch());
    // Structured arguments travel as a string holding JSON, not as a nested object, hence the
    // second parse.
    EXPECT_EQ(Json::parse(peer->sent[1]["data"].get<std::string>()),
              (Json{{"group-name", "G"}, {"proxy-name", "P"}}));

    // The second request is answered first. Matching by arrival order would hand "reason" to
    // getIsInit, which must stay unanswered here.
    peer->deliver(replyTo("changeProxy", "reason"));
    EXPECT_FALSE(isInit.isReady());
    peer->deliver(replyTo("getIsInit", true, std::nullopt)); // no "code": success
    EXPECT_TRUE(await(std::move(isInit)));
    EXPECT_EQ(await(std::move(change)), QStringLiteral("reason"));
    EXPECT_EQ(service.pendingCount(), 0);
}

TEST_F(CoreServiceTest, AnErrorReplyIsLoggedAndGivesTheDefault)
{
    auto change = service.changeProxy(ChangeProxyParams{QStringLiteral("G"), QStringLiteral("P")});
    // With code -1 the data is the error text: it goes to the log, and the caller gets an empty
    // string instead of "no such group".
    peer->deliver(replyTo("changeProxy", "no such group", -1));
    EXPECT_EQ(await(std::move(change)), QString());
    EXPECT_TRUE(logs.contains(QStringLiteral("Core changeProxy error: no such group")));
}

TEST_F(CoreServiceTest, EventsReachTheHubOnALaterTurnAndCompleteNothing)
{
    auto isInit = service.isInit();
    const Json event{{"method", "message"},
                     {"data", {{"type", "log"}, {"data", {{"LogLevel", "info"}, {"Payload", "hi"}}}}},
                     {"id", ""}};
    peer->deliver(event);
    // Delivery only queues the event; the handler runs in the next pump, not inside the peer's
    // call.
    EXPECT_TRUE(received.empty());
    pump();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, CoreEventType::log);
    EXPECT_EQ(received[0].data["Payload"], "hi");
    EXPECT_FALSE(isInit.isReady());

    // An event marked as failed is logged and still passed on, so the count rises to two.
    Json failed = event;
    failed["code"] = -1;
    peer->deliver(failed);
    pump();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_TRUE(logs.contains(QStringLiteral("Core message error: ")));

    // Disposing twice must be harmless, and an event delivered afterwards no longer reaches the
    // handler.
    events.dispose();
    events.dispose();
    peer->deliver(event);
    pump();
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(CoreServiceTest, UnreadableMessagesAreLoggedWithoutTheirContentAndDropped)
{
    // One case for each way to be unreadable: not JSON, not an object, an unknown method, a code
    // that isn't accepted, an id that isn't a string, and an unknown event type.
    const QByteArray cases[] = {
        "not json password=hunter2",
        "[1, 2]",
        R"({"method": "noSuchMethod", "data": "hunter2", "id": "x"})",
        R"({"method": "getIsInit", "data": true, "id": "x", "code": 1})",
        R"({"method": "getIsInit", "data": true, "id": 5})",
        R"({"method": "message", "data": {"type": "nope"}, "id": ""})",
    };
    for (const auto &text : cases) {
        SCOPED_TRACE(text.toStdString());
        logs.clear();
        peer->deliverRaw(text);
        pump();
        // The log is cleared before each case, so the count of one means exactly one line for this
        // message, neither silence nor a repeat.
        ASSERT_EQ(logs.count(QStringLiteral("Failed to parse transport data: ")), 1)
            << logs.all().toStdString();
        EXPECT_FALSE(logs.contains(QStringLiteral("hunter2")));
    }
    EXPECT_TRUE(received.empty());
}

TEST_F(CoreServiceTest, ABrokenReplyToAWaitingRequestReleasesItAtOnce)
{
    // The message is rejected because of its code, yet its id matches a waiting request. That
    // request ends now with false, without waiting out its timeout.
    auto badCode = service.isInit();
    Json reply = replyTo("getIsInit", true);
    reply["code"] = 1;
    peer->deliver(reply);
    ASSERT_TRUE(badCode.isReady());
    EXPECT_FALSE(await(std::move(badCode)));

    auto wrongType = service.isInit();
    // The envelope is valid here; it's the string "yes" where a boolean is expected that fails, so
    // the log names the method.
    peer->deliver(replyTo("getIsInit", "yes"));
    ASSERT_TRUE(wrongType.isReady());
    EXPECT_FALSE(await(std::move(wrongType)));
    EXPECT_TRUE(logs.contains(QStringLiteral("the reply to getIsInit is not a boolean")));
    EXPECT_EQ(service.pendingCount(), 0);

    // Nested too deep to be read: unreadable, yet its id still names the request.
    auto tooDeep = service.isInit();
    peer->deliverRaw(QByteArray::fromStdString(R"({"id":")" + idOf("getIsInit") + R"(","data":)" +
                                               testsupport::deeplyNestedJson() + "}"));
    EXPECT_FALSE(await(std::move(tooDeep)));
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to parse transport data: invalid JSON at byte")));
    EXPECT_EQ(service.pendingCount(), 0);
}

TEST_F(CoreServiceTest, RepliesForUnknownIdsAreDroppedQuietlyUnlessTheyReportAnError)
{
    // Setup may have logged lines of its own, and the next check needs an empty log.
    logs.clear();
    peer->deliver(Json{{"method", "getIsInit"}, {"data", true}, {"id", "getIsInit#1abc"}});
    EXPECT_TRUE(logs.lines().empty()) << logs.all().toStdString();
    peer->deliver(Json{{"method", "getIsInit"}, {"data", "gone"}, {"id", "getIsInit#1abc"}, {"code", -1}});
    EXPECT_TRUE(logs.contains(QStringLiteral("Core getIsInit error: gone")));
}

TEST_F(CoreServiceTest, RequestsTimeOutAndALateReplyStillFindsItsEntryBriefly)
{
    auto late = service.isInit();
    // The limit is 180 s: one millisecond short of it nothing has happened, and the next one ends
    // the request with false.
    clock.advance(179'999ms);
    EXPECT_FALSE(late.isReady());
    clock.advance(1ms);
    ASSERT_TRUE(late.isReady());
    EXPECT_FALSE(await(std::move(late)));
    // The caller has its answer, but the entry stays for a grace period so that a late reply is
    // still recognised. The reply 100 ms later removes it early.
    EXPECT_EQ(service.pendingCount(), 1);
    clock.advance(100ms);
    peer->deliver(replyTo("getIsInit", true));
    EXPECT_EQ(service.pendingCount(), 0);

    auto silent = service.isInit();
    clock.advance(180'000ms);
    EXPECT_FALSE(await(std::move(silent)));
    // Without a reply the entry goes by itself 300 ms after the timeout: still there at 299, gone
    // at 300.
    clock.advance(299ms);
    EXPECT_EQ(service.pendingCount(), 1);
    clock.advance(1ms);
    EXPECT_EQ(service.pendingCount(), 0);
}

TEST_F(CoreServiceTest, DelayTestsGiveUpAfterSixSeconds)
{
    auto delay = service.asyncTestDelay(QStringLiteral("http://t.test/204"), QStringLiteral("node"));
    const Json data = Json::parse(peer->lastRequest("asyncTestDelay")["data"].get<std::string>());
    // The core is told to give up after 5000 ms, while the service waits 6000, which leaves a
    // second for the core's own result to come back.
    EXPECT_EQ(data, (Json{{"proxy-name", "node"}, {"timeout", 5000}, {"test-url", "http://t.test/204"}}));
    clock.advance(5999ms);
    EXPECT_FALSE(delay.isReady());
    clock.advance(1ms);
    EXPECT_EQ(await(std::move(delay)), QString());
}

// The core runs a few hundred delay tests at once and starts a waiting one whenever one ends: a test's
// six seconds run from the core's latest delay-test answer while it keeps answering, so a large group's
// tests are not given up on while they wait their turn; a core that stops answering still ends them.
TEST_F(CoreServiceTest, DelayTestsWaitingInTheCoresQueueAreTimedFromItsLatestAnswer)
{
    std::vector<std::pair<int, QString>> answers;
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        service.asyncTestDelay(QStringLiteral("http://t.test/204"), QStringLiteral("node-%1").arg(i),
                               [&answers, i](QString text) { answers.emplace_back(i, std::move(text)); });
        // The peer looks up only the latest request of a method, so each id is saved as it is
        // sent.
        ids.push_back(idOf("asyncTestDelay"));
    }
    // Reuses the latest request as a template and swaps in the saved id, which makes it a reply to
    // test i.
    const auto answer = [&](int i) {
        Json request = peer->lastRequest("asyncTestDelay");
        request["id"] = ids[std::size_t(i)];
        peer->deliver(FakeCorePeer::reply(request, std::string(R"({"value":80})")));
    };
    clock.advance(5s);
    answer(0);
    // Six seconds after the sending, but the core answered a second ago.
    clock.advance(1s);
    EXPECT_EQ(answers.size(), 1u);
    // This answer comes at 10.9 s and moves the last test's deadline to 16.9 s. The next step
    // stops at 16.899 s, where only two answers may exist.
    clock.advance(4900ms);
    answer(1);
    clock.advance(5999ms);
    ASSERT_EQ(answers.size(), 2u);
    // Nothing more from the core: the last one ends six seconds after its latest answer.
    clock.advance(1ms);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], std::pair(2, QString()));
    // The timed-out test keeps its entry through the late-reply grace, then it goes.
    EXPECT_EQ(service.pendingCount(), 1);
    clock.advance(CoreService::lateReplyGrace);
    EXPECT_EQ(service.pendingCount(), 0);
}

// A command whose answer goes to a callback hears exactly once, however the request ends.
TEST_F(CoreServiceTest, ARequestWithACallbackIsAnsweredOnceHoweverItEnds)
{
    std::vector<CoreAnswer<Json>> answers;
    const auto ask = [&] {
        // The one-second limit is passed in by the caller, so the timeout step below needs only
        // that much clock.
        service.request(ActionMethod::getIsInit, nullptr, ReplyKind::boolean, 1s,
                        [&answers](CoreAnswer<Json> answer) { answers.push_back(std::move(answer)); });
    };
    ask();
    EXPECT_TRUE(answers.empty());
    peer->deliver(replyTo("getIsInit", true));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, Json(true));

    // Timed out: no value, and the late reply adds nothing.
    ask();
    clock.advance(1s);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1].value);
    peer->deliver(replyTo("getIsInit", true));
    EXPECT_EQ(answers.size(), 2u);

    ask();
    EXPECT_TRUE(await(service.shutdown(false)));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2].value);

    // No core attached: answered at once, nothing sent.
    const std::size_t sent = peer->sent.size();
    ask();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_FALSE(answers[3].value);
    EXPECT_EQ(peer->sent.size(), sent);
    EXPECT_EQ(service.pendingCount(), 0);
}

TEST_F(CoreServiceTest, WithoutACoreCommandsWaitTenSecondsAndSendNothing)
{
    peer->disconnectCore();
    // A typed command waits up to ten seconds for a core, unlike the raw callback request, which
    // is answered at once when none is attached.
    auto lost = service.isInit();
    clock.advance(9999ms);
    EXPECT_FALSE(lost.isReady());
    clock.advance(1ms);
    EXPECT_FALSE(await(std::move(lost)));
    EXPECT_TRUE(peer->sent.empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("Invoke pre getIsInit timeout")));

    // A core that connects within the ten seconds gets the request.
    auto waiting = service.isInit();
    clock.advance(5s);
    // The responder has to be in place before the connection, because the waiting request is sent
    // and answered while connecting; the future is ready with no pump in between.
    peer->responder = [](const Json &) { return Json(true); };
    peer->answerAtOnce = true;
    peer->connectCore();
    ASSERT_TRUE(waiting.isReady());
    EXPECT_TRUE(await(std::move(waiting)));
}

TEST_F(CoreServiceTest, MessagesKeepTheirOrderBehindALargeOneAndBadUtf8IsDropped)
{
    const std::string big(60'000, 'x');
    peer->deliver(Json{{"method", "message"}, {"data", {{"type", "loaded"}, {"data", big}}}, {"id", ""}});
    // The length is given explicitly: two bytes that never occur in UTF-8, then a pair of braces.
    // The message is dropped alone, and the one after it still arrives.
    peer->deliverRaw(QByteArray("\xff\xfe{}", 4));
    peer->deliver(Json{{"method", "message"}, {"data", {{"type", "loaded"}, {"data", "small"}}}, {"id", ""}});
    // Waits for both events rather than for a single pump. The large one must come first although
    // the small one is quicker to handle.
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].data.get<std::string>().size(), big.size());
    EXPECT_EQ(received[1].data, "small");
    EXPECT_TRUE(logs.contains(QStringLiteral("Transport data stream error: ")));
}

TEST_F(CoreServiceTest, ShutdownReleasesEveryWaitingRequestAndForgetsTheSecret)
{
    auto isInit = service.isInit();
    auto change = service.changeProxy(ChangeProxyParams{QStringLiteral("G"), QStringLiteral("P")});
    auto listener = service.startListener();
    auto stopping = service.shutdown(false);
    ASSERT_TRUE(stopping.isReady());
    EXPECT_TRUE(await(std::move(stopping)));
    // Three result types, three defaults: false, an empty string, and an answer without a value.
    ASSERT_TRUE(isInit.isReady() && change.isReady() && listener.isReady());
    EXPECT_FALSE(await(std::move(isInit)));
    EXPECT_EQ(await(std::move(change)), QString());
    EXPECT_FALSE(await(std::move(listener)).value);
    EXPECT_FALSE(CoreIpcAuth::hasSessionAuth());
    EXPECT_THROW(CoreIpcAuth::sessionAuth(), std::logic_error);
    // Commands now wait for the next core.
    EXPECT_FALSE(service.isCompleted());
}

TEST_F(CoreServiceTest, ShutdownWithWaitEndsWithTheDisconnectOrAfterFiveSeconds)
{
    auto stopping = service.shutdown(true);
    EXPECT_FALSE(stopping.isReady());
    // The disconnect ends the wait and is also reported as a crash event, even though the stop was
    // asked for.
    peer->disconnectCore();
    ASSERT_TRUE(stopping.isReady());
    EXPECT_TRUE(await(std::move(stopping)));
    pump();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (CoreEvent{CoreEventType::crash, "core done"}));

    peer->connectCore();
    // This time the core never disconnects, so the five-second bound ends the wait, and the result
    // is still true.
    auto bounded = service.shutdown(true);
    clock.advance(4999ms);
    EXPECT_FALSE(bounded.isReady());
    clock.advance(1ms);
    EXPECT_TRUE(await(std::move(bounded)));
}

TEST_F(CoreServiceTest, AFailedLaunchIsReportedAndForgetsTheSecret)
{
    const QString text = await(service.preload());
    EXPECT_EQ(text, QStringLiteral("The core could not be started"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to start core process: ")));
    // Setup had put a secret in place, so this shows that the failed launch removed it.
    EXPECT_FALSE(CoreIpcAuth::hasSessionAuth());
    pump();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, CoreEventType::crash);
}

TEST_F(CoreServiceTest, TheInvokeLineNamesTheCommandButNeverItsArgument)
{
    peer->responder = [](const Json &) { return Json(true); };
    const QString secret = CoreIpcAuth::sessionAuth();
    EXPECT_TRUE(await(service.init(InitParams{QStringLiteral("/home/someone/data"), 0, secret})));
    // Confirms that the secret really was sent; otherwise its absence from the log would prove
    // nothing.
    EXPECT_EQ(Json::parse(peer->lastRequest("initClash")["data"].get<std::string>())["ipc-auth"],
              secret.toStdString());
    EXPECT_TRUE(logs.contains(QStringLiteral("Invoke initClash ")));
    EXPECT_FALSE(logs.contains(secret));
    EXPECT_FALSE(logs.contains(QStringLiteral("ipc-auth")));
    EXPECT_FALSE(logs.contains(QStringLiteral("someone")));
}

// The traffic polls come every two seconds while the proxy runs; their lines are debug lines, which a
// release build keeps off standard error.
TEST_F(CoreServiceTest, TrafficPollsAreDebugLines)
{
    peer->responder = [](const Json &) { return Json(std::string("{}")); };
    // The print setting is shared by the whole process, so it is saved here and put back before
    // the last check.
    const bool before = commonPrint().printsDebugLines();
    commonPrint().setPrintsDebugLines(false);
    await(service.getTraffic(true));
    await(service.getTotalTraffic(true));
    await(service.changeProxy(ChangeProxyParams{QStringLiteral("g"), QStringLiteral("p")}));
    EXPECT_FALSE(logs.contains(QStringLiteral("Invoke getTraffic"))) << logs.all().toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("Invoke getTotalTraffic")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Invoke changeProxy ")));
    commonPrint().setPrintsDebugLines(true);
    await(service.getTraffic(true));
    commonPrint().setPrintsDebugLines(before);
    EXPECT_TRUE(logs.contains(QStringLiteral("Invoke getTraffic ")));
}

TEST_F(CoreServiceTest, ARequestThatCannotBeSentIsReleasedAtOnce)
{
    peer->refuseSends = true;
    auto isInit = service.isInit();
    // Ready without moving the clock: a refused send neither waits for the timeout nor leaves an
    // entry behind.
    ASSERT_TRUE(isInit.isReady());
    EXPECT_FALSE(await(std::move(isInit)));
    EXPECT_EQ(service.pendingCount(), 0);
}

TEST(CoreIpcAuthTest, EachLaunchGetsANewSecretThatIsForgottenOnStop)
{
    const QString first = CoreIpcAuth::rotateSessionAuth();
    const QString second = CoreIpcAuth::rotateSessionAuth();
    EXPECT_NE(first, second);
    EXPECT_EQ(CoreIpcAuth::sessionAuth(), second);
    EXPECT_EQ(second.size(), 44);
    EXPECT_TRUE(second.endsWith(QLatin1Char('=')));
    // 32 bytes are 256 bits, which take 43 characters of six bits each, and one "=" pads them to
    // 44. The alphabet is the URL-safe one, with "-" and "_".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}=$")).match(second).hasMatch());
    CoreIpcAuth::clearSessionAuth();
    // Catches by hand, since the text of the error is checked as well as its type.
    try {
        CoreIpcAuth::sessionAuth();
        FAIL() << "no error";
    } catch (const std::logic_error &error) {
        EXPECT_STREQ(error.what(), "Core IPC auth not initialized");
    }
}

// Set up without the fixture, which would attach a core and a secret. Here the peer refuses to
// start, so the launch reports the same text as a missing executable, and a later command waits
// out the connect timeout and gives false.
TEST(CoreServiceStart, AServerThatCannotStartFailsTheLaunchAndCommandsGiveUp)
{
    FakeClock clock;
    ClockOverride useClock(clock);
    LogCapture logs;
    auto peer = std::make_shared<FakeCorePeer>();
    peer->startFailure = "cannot bind";
    CoreEventManager events;
    CoreService service(CoreServiceOptions{QStringLiteral("/tmp/unused.sock"), QString(), peer, &events});
    EXPECT_EQ(await(service.preload()), QStringLiteral("The core could not be started"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to start IPC server: cannot bind")));
    auto isInit = service.isInit();
    clock.advance(CoreService::connectTimeout);
    EXPECT_FALSE(await(std::move(isInit)));
}

} // namespace
