/*
 * Runs a real IpcServer on a local socket in a temporary directory, with clients in the same
 * process playing the core. What the server reports is collected in frames, where the first byte
 * gives the kind and the rest is the payload. Socket work happens in the event loop, so each step
 * spins the loop until the expected frame has been counted before it checks results or goes on.
 */
#include "core/ipc_server.h"
#include "test_await.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace core_test;

namespace {

// A client on the other end of the socket, framed like the core.
struct Client
{
    QLocalSocket socket;
    ipc_wire::FrameReader reader;
    std::vector<std::string> messages;

    explicit Client(const QString &path)
    {
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] {
            const QByteArray bytes = socket.readAll();
            reader.feed(bytes.constData(), std::size_t(bytes.size()));
            // One read can hold several messages or only part of one. The reader keeps an
            // incomplete rest for the next read, so this takes out whatever is complete.
            while (auto message = reader.next())
                messages.push_back(*message);
        });
        socket.connectToServer(path);
    }
    void send(std::string_view message)
    {
        socket.write(QByteArray::fromStdString(ipc_wire::encodeFrame(message)));
        socket.flush();
    }
    bool connected() const { return socket.state() == QLocalSocket::ConnectedState; }
};

class IpcServerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Looks up acceptPid at each call instead of passing it on directly, so a test can change
        // the rule after the server has started.
        server.setPeerFilter([this](qint64 pid) { return acceptPid(pid); });
        server.restartIpcServer(socketPath, [this](const QByteArray &frame) { frames.push_back(frame); }, {});
        ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::ready) == 1; }));
    }

    int count(char kind) const
    {
        return int(std::count_if(frames.begin(), frames.end(),
                                 [kind](const QByteArray &f) { return !f.isEmpty() && f[0] == kind; }));
    }
    // Returns the payloads of one kind in order of arrival, without the kind byte.
    std::vector<QByteArray> ofKind(char kind) const
    {
        std::vector<QByteArray> out;
        for (const auto &f : frames)
            if (!f.isEmpty() && f[0] == kind)
                out.push_back(f.mid(1));
        return out;
    }

    QTemporaryDir dir;
    QString socketPath = QDir(dir.path()).filePath(QStringLiteral("core.sock"));
    // Client and server share this process, so the peer's process id is our own.
    std::function<bool(qint64)> acceptPid = [](qint64 pid) { return pid == ::getpid(); };
    IpcServer server;
    std::vector<QByteArray> frames;
};

TEST_F(IpcServerTest, CarriesFramedMessagesBothWaysAndReportsTheConnection)
{
    Client core(socketPath);
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::connected) == 1; }));
    EXPECT_TRUE(server.hasClient());

    core.send(R"({"id":"1"})");
    // Has to be put together from several reads and still arrive as one data frame of full length.
    core.send(std::string(100'000, 'x')); // larger than one read
    // An empty message is still a message: it gives a data frame without a payload, which makes
    // the count below 3.
    core.send("");
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::data) == 3; }));
    const auto data = ofKind(ipc_frame::data);
    EXPECT_EQ(data[0], QByteArray(R"({"id":"1"})"));
    EXPECT_EQ(data[1].size(), 100'000);
    EXPECT_TRUE(data[2].isEmpty());

    EXPECT_EQ(server.sendIpcMessage("hello"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return core.messages.size() == 1; }));
    EXPECT_EQ(core.messages[0], "hello");

    core.socket.disconnectFromServer();
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::disconnected) == 1; }));
    EXPECT_FALSE(server.hasClient());
    // sendIpcMessage returns an error text on failure and nothing on success, so with no client
    // left a value is expected.
    EXPECT_TRUE(server.sendIpcMessage("late").has_value());
}

TEST_F(IpcServerTest, RefusesASecondClientAndProcessesTheFilterRejects)
{
    Client first(socketPath);
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::connected) == 1; }));
    Client second(socketPath);
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::error) == 1; }));
    EXPECT_TRUE(ofKind(ipc_frame::error)[0].contains("a second client"));
    EXPECT_TRUE(spinUntil([&] { return !second.connected(); }));
    EXPECT_TRUE(first.connected());
    EXPECT_EQ(count(ipc_frame::connected), 1);

    first.socket.disconnectFromServer();
    // The first client has to be gone before the next attempt. Otherwise the stranger could be
    // refused for being second and the filter would not be tested.
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::disconnected) == 1; }));
    acceptPid = [](qint64) { return false; };
    Client stranger(socketPath);
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::error) == 2; }));
    EXPECT_TRUE(ofKind(ipc_frame::error)[1].contains("is not the started core"));
    EXPECT_EQ(count(ipc_frame::connected), 1);
}

TEST_F(IpcServerTest, AnOldCoreGivesWayToTheStartedOne)
{
    Client old(socketPath);
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::connected) == 1; }));
    // The connected process is no longer the one expected; a newcomer that is takes its place.
    bool first = true;
    // Both clients have the same process id, so the answers go by order: true for the first call,
    // then false. The newcomer is asked about first and accepted, then the connected client is
    // checked and rejected, which makes it give way.
    acceptPid = [&first](qint64) { return std::exchange(first, !first); };
    Client fresh(socketPath);
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::connected) == 2; }));
    EXPECT_EQ(count(ipc_frame::disconnected), 1);
    EXPECT_TRUE(spinUntil([&] { return !old.connected(); }));
}

TEST_F(IpcServerTest, AnOversizedFrameEndsTheConnection)
{
    Client core(socketPath);
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::connected) == 1; }));
    // Only a header is sent, announcing one byte more than allowed. The server has to give up on
    // the announced length alone, without waiting for a body.
    const auto header = ipc_wire::encodeHeader(ipc_wire::kMaxMessageSize + 1);
    core.socket.write(header.data(), qint64(header.size()));
    core.socket.flush();
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::disconnected) == 1; }));
    EXPECT_TRUE(ofKind(ipc_frame::error)[0].contains("larger than the frame limit"));
    // The end of the connection says why, so what waited for a reply on it can say so too.
    EXPECT_EQ(ofKind(ipc_frame::disconnected)[0], QByteArray(ipc_frame::messageTooLarge));
    EXPECT_EQ(count(ipc_frame::data), 0);
}

TEST_F(IpcServerTest, RestartReplacesAStaleSocketButNeverAnotherFile)
{
    // The path is still occupied by the socket of the first start, which has to be cleared away
    // before the server can listen there again.
    server.restartIpcServer(socketPath, [this](const QByteArray &frame) { frames.push_back(frame); }, {});
    ASSERT_TRUE(spinUntil([&] { return count(ipc_frame::ready) == 2; }));
    EXPECT_TRUE(server.isListening());

    const QString plain = QDir(dir.path()).filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    // An ordinary file at the path is not a leftover socket, so the start fails and the file stays
    // where it is.
    EXPECT_THROW(server.restartIpcServer(plain, [](const QByteArray &) {}, {}), std::runtime_error);
    EXPECT_TRUE(QFile::exists(plain));

    // Runs the event loop until the stop task is done, so the socket file can be checked right
    // after it.
    QCoro::waitFor(server.stopIpcServer());
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(QFile::exists(socketPath));
}

} // namespace
