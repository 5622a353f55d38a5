#include "manager/single_instance.h"

#include "common/common_print.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char kShowRequest[] = "show\n";

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::defaultSocketPath()
{
    const QString fromEnv = qEnvironmentVariable("MORVANE_INSTANCE_PATH");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    // The user id keeps users apart where the directory is shared (the temporary one).
    return QDir(dir).filePath(QStringLiteral("morvane-%1.instance").arg(::getuid()));
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience)
{
    QDir().mkpath(QFileInfo(m_socketPath).absolutePath());
    // The lock is the kernel's, on the open file: it goes with the process however that ends, so a copy
    // that crashed leaves nothing to take over, and nothing is written or flushed to disk at start. The
    // core and other children do not inherit it.
    const QByteArray lockPath = QFile::encodeName(m_socketPath + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        listen();
        return Role::first;
    }
    if (fd >= 0)
        ::close(fd);
    if (!askRunningCopy(patience))
        commonPrint().log(QStringLiteral("another copy holds the instance lock but did not answer"),
                          LogLevel::warning);
    return Role::other;
}

bool SingleInstance::askRunningCopy(std::chrono::milliseconds patience) const
{
    QElapsedTimer timer;
    timer.start();
    // The running copy may still be starting: its socket comes a moment after its lock.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kShowRequest);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        if (timer.elapsed() >= patience.count())
            return false;
        QThread::msleep(100);
    }
}

void SingleInstance::listen()
{
    // A socket file left by a copy that crashed would keep the name taken.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        commonPrint().log(QStringLiteral("instance socket not available: ") + m_server->errorString(),
                          LogLevel::warning);
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one request is understood; anything else, or more of it, is dropped.
                const QByteArray line = socket->readLine(64);
                if (line == kShowRequest && m_showRequested)
                    m_showRequested();
                socket->disconnectFromServer();
            });
        }
    });
}
