// The development core's delay tests, handed over by the thousand as the program hands them.
#include "core_harness.h"
#include "delay_tester.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace devcore_test;

namespace {

// A test URL that answers nothing until told to: what it holds shows how many measurements are under
// way at once.
class HeldOrigin
{
  public:
    HeldOrigin()
    {
        m_server.setMaxPendingConnections(4096);
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_open.push_back(socket);
                m_most = std::max(m_most, int(m_open.size()));
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    std::erase(m_open, socket);
                    socket->deleteLater();
                });
                if (m_answering)
                    answer(socket);
            }
        });
    }

    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(m_server.serverPort());
    }
    int open() const { return int(m_open.size()); }
    int mostOpenAtOnce() const { return m_most; }

    // Answers those held and every one after.
    void answerAll()
    {
        m_answering = true;
        for (QTcpSocket *socket : std::vector<QTcpSocket *>(m_open))
            answer(socket);
    }

  private:
    static void answer(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::vector<QTcpSocket *> m_open;
    int m_most = 0;
    bool m_answering = false;
};

TEST(DelayTester, RunsABoundedNumberOfTestsAtOnceAndTheRestInTurn)
{
    HeldOrigin origin;
    devcore::DelayTester tester;
    const int handed = devcore::DelayTester::maxRunning + 40;
    std::vector<int> results;
    for (int i = 0; i < handed; ++i)
        tester.test(devcore::Route{}, origin.url(), 20'000,
                    [&results](int delay) { results.push_back(delay); });

    EXPECT_EQ(tester.running(), devcore::DelayTester::maxRunning);
    EXPECT_EQ(tester.waiting(), handed - devcore::DelayTester::maxRunning);
    ASSERT_TRUE(waitFor([&] { return origin.open() == devcore::DelayTester::maxRunning; }, 20'000))
        << origin.open() << " held";

    // Each waiting test starts as one ends, and is measured in full: its time did not run while it waited.
    origin.answerAll();
    ASSERT_TRUE(waitFor([&] { return int(results.size()) == handed; }, 20'000)) << results.size();
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int delay) { return delay >= 1; }));
    EXPECT_LE(origin.mostOpenAtOnce(), devcore::DelayTester::maxRunning);
    EXPECT_EQ(tester.running(), 0);
    EXPECT_EQ(tester.waiting(), 0);
}

} // namespace
