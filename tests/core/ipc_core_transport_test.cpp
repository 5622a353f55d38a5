/*
 * Runs an IPCCoreTransport against a FakeCorePeer, so the test decides when frames arrive and no
 * real socket is opened. Frames go from the peer through the sinks installed by init into the
 * transport, which updates its ready and connected signals, passes data to the handler or writes a
 * log line. Timeouts run on a FakeClock: a test starts an operation, advances the clock to just
 * before the limit and then over it. init has to finish before the peer can deliver anything,
 * since it is what hands the sinks over.
 */
#include "core/ipc_core_transport.h"
#include "fake_core_peer.h"
#include "test_await.h"

#include <gtest/gtest.h>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

class TransportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Completes without advancing the clock, because the peer sends its ready frame from
        // inside restartIpcServer.
        await(transport.init());
        transport.setDataHandler([this](QByteArray message) { messages.push_back(message); });
    }

    FakeClock clock;
    ClockOverride useClock{clock};
    LogCapture logs;
    std::shared_ptr<FakeCorePeer> peer = std::make_shared<FakeCorePeer>();
    IPCCoreTransport transport{QStringLiteral("/tmp/never-used.sock"), peer};
    std::vector<QByteArray> messages;
};

TEST_F(TransportTest, HandlesEachKindOfFrame)
{
    struct Case
    {
        QByteArray frame;
        const char *logged; // nullptr: no log line
        std::optional<QByteArray> message;
    };
    // An empty frame has no kind byte and is ignored silently, while a data frame with nothing
    // after the kind byte is a valid empty message. Kind 255 must be logged as 255, not as -1,
    // which it would be if read as a signed char.
    const Case cases[] = {
        {QByteArray(), nullptr, std::nullopt},
        {QByteArray(1, ipc_frame::data), nullptr, QByteArray()},
        {ipc_frame::make(ipc_frame::data, "{}"), nullptr, QByteArray("{}")},
        {ipc_frame::make(ipc_frame::error, "socket gone"), "IPC error: socket gone", std::nullopt},
        {QByteArray(1, char(5)), "IPC unknown frame type: 5", std::nullopt},
        {ipc_frame::make(char(255), "x"), "IPC unknown frame type: 255", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame.toHex().toStdString());
        // Cleared for each case so that the line count below belongs to this frame alone. The
        // first pass also drops what init logged.
        logs.clear();
        messages.clear();
        transport.handleFrame(c.frame);
        if (c.logged) {
            ASSERT_EQ(logs.lines().size(), 1u);
            EXPECT_TRUE(logs.contains(QString::fromUtf8(c.logged))) << logs.all().toStdString();
        } else {
            EXPECT_TRUE(logs.lines().empty()) << logs.all().toStdString();
        }
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], *c.message);
        } else {
            EXPECT_TRUE(messages.empty());
        }
        EXPECT_FALSE(transport.isConnected());
    }
}

TEST_F(TransportTest, FailuresOfTheFrameStreamAreLoggedAndTheStreamGoesOn)
{
    peer->streamError(QStringLiteral("read failed"));
    EXPECT_TRUE(logs.contains(QStringLiteral("IPC error: read failed")));
    peer->deliverRaw("after");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QByteArray("after"));
}

TEST_F(TransportTest, RepeatedReadyAndConnectedFramesAreLoggedAndChangeNothing)
{
    peer->frame(ipc_frame::ready);
    peer->connectCore();
    const Completer<> connected = transport.completer();
    peer->connectCore();
    EXPECT_EQ(logs.count(QStringLiteral("IPC Ready")), 2); // the first came with init
    EXPECT_EQ(logs.count(QStringLiteral("IPC Connected")), 2);
    EXPECT_TRUE(transport.isConnected());
    EXPECT_TRUE(transport.readySignal().isCompleted());
    // Still the same signal: a second connected frame does not replace it.
    peer->disconnectCore();
    EXPECT_TRUE(connected.isCompleted());
    EXPECT_FALSE(transport.isConnected());
}

TEST_F(TransportTest, ADisconnectStrandsHoldersOfTheOldSignalButNotWaiters)
{
    // The disconnect arrives while nothing is connected, and it still replaces the signal and
    // calls the callback.
    int disconnects = 0;
    transport.setDisconnectCallback([&](QByteArrayView) { ++disconnects; });
    const Completer<> old = transport.completer();
    // The wait starts on the old signal, which is never completed. It succeeds only because it
    // moves on to the new signal after the disconnect. The clock is not advanced, so its 10 s
    // limit plays no part.
    auto waiting = transport.waitConnected(10s);

    peer->disconnectCore();
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("IPC Disconnected")));
    const Completer<> current = transport.completer();
    peer->connectCore();

    EXPECT_FALSE(old.isCompleted());
    EXPECT_TRUE(current.isCompleted());
    ASSERT_TRUE(waiting.isReady());
    EXPECT_TRUE(await(std::move(waiting)));

    // disconnected() opens a new signal without any frame.
    transport.disconnected();
    EXPECT_FALSE(transport.isConnected());
    // Still 1: the callback belongs to the frame sent by the peer, not to a direct call of
    // disconnected().
    EXPECT_EQ(disconnects, 1);
}

TEST_F(TransportTest, WaitingForAConnectionIsBounded)
{
    auto waiting = transport.waitConnected(10s);
    clock.advance(9999ms);
    EXPECT_FALSE(waiting.isReady());
    clock.advance(1ms);
    ASSERT_TRUE(waiting.isReady());
    // Running out of time is reported as false and not as an exception.
    EXPECT_FALSE(await(std::move(waiting)));
}

TEST_F(TransportTest, MessagesBeforeTheListenerAreKeptInOrder)
{
    // Its init replaces the sinks held by the shared peer, so the frames below go to this
    // transport and no longer to the one from the fixture.
    IPCCoreTransport fresh(QStringLiteral("/tmp/never-used.sock"), peer);
    await(fresh.init());
    peer->connectCore();
    peer->deliverRaw("a");
    peer->deliverRaw("b");
    std::vector<QByteArray> received;
    // Setting the handler hands over "a" and "b" first. If they stayed queued, "c" would overtake
    // them.
    fresh.setDataHandler([&](QByteArray message) { received.push_back(message); });
    peer->deliverRaw("c");
    EXPECT_EQ(received, (std::vector<QByteArray>{"a", "b", "c"}));
}

TEST_F(TransportTest, CloseGivesUpOnAServerThatNeverStops)
{
    peer->connectCore();
    peer->stopHangs = true;
    // The stop task never finishes, so close can end only through its own limit of 500 ms,
    // approached here as 499 + 1.
    auto closing = transport.close();
    clock.advance(499ms);
    EXPECT_FALSE(closing.isReady());
    clock.advance(1ms);
    ASSERT_TRUE(closing.isReady());
    await(std::move(closing));

    EXPECT_EQ(peer->stops, 1);
    EXPECT_FALSE(transport.isConnected());
    // Both signals are open again after close, although ready had been completed by init.
    EXPECT_FALSE(transport.readySignal().isCompleted());
    EXPECT_TRUE(transport.isClosed());
    // Nothing more arrives after close.
    peer->deliverRaw("late");
    peer->connectCore();
    // The peer keeps its frame sink after a stop and still calls it, so it is the transport's side
    // that has to drop these frames.
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(transport.isConnected());
}

TEST_F(TransportTest, SendReportsAServerThatCannotTakeTheMessage)
{
    EXPECT_TRUE(transport.send("{}"));
    peer->refuseSends = true;
    EXPECT_FALSE(transport.send("{}"));
    EXPECT_TRUE(logs.contains(QStringLiteral("IPC error: no core is connected")));
}

// Does without the fixture, whose SetUp needs an init that succeeds.
TEST(TransportInit, FailsWhenTheServerCannotStartOrNeverReportsReady)
{
    FakeClock clock;
    ClockOverride useClock(clock);
    LogCapture logs;

    auto failing = std::make_shared<FakeCorePeer>();
    failing->startFailure = "address in use";
    IPCCoreTransport broken(QStringLiteral("/tmp/a.sock"), failing);
    EXPECT_THROW(await(broken.init()), std::runtime_error);
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to start IPC server: address in use")));

    auto silent = std::make_shared<FakeCorePeer>();
    // The server starts without an error but sends no ready frame, so only the time limit can end
    // init.
    silent->autoReady = false;
    IPCCoreTransport mute(QStringLiteral("/tmp/b.sock"), silent);
    auto init = mute.init();
    clock.advance(IPCCoreTransport::readyTimeout);
    ASSERT_TRUE(init.isReady());
    // The failure is held in the finished task and is thrown when the task is awaited.
    EXPECT_THROW(await(std::move(init)), std::runtime_error);
    EXPECT_TRUE(logs.contains(QStringLiteral("did not report ready within 5 s")));
}

} // namespace
