#include "manager/single_instance.h"

#include "common/app_path.h"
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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kShowRequest[] = "show\n";

// A real folder (not a link) of this account that no other account can write to.
bool isPrivateFolder(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void logUnchecked(const QString &why)
{
    commonPrint().log(QStringLiteral("starting without the one-instance check: ") + why, LogLevel::warning);
}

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
    // su, ssh and some containers leave the runtime folder unnamed; the program's data folder is the
    // account's own as well, and the same on every display of it.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !isPrivateFolder(dir)) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        try {
            FileExt::makeDirectories(dir);
        } catch (const std::exception &) {
            return {};
        }
        if (!isPrivateFolder(dir))
            return {};
    }
    return QDir(dir).filePath(QStringLiteral("morvane-%1.instance").arg(::getuid()));
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience)
{
    if (m_socketPath.isEmpty()) {
        logUnchecked(QStringLiteral("no folder of this account's own for the lock"));
        return Role::unchecked;
    }
    QDir().mkpath(QFileInfo(m_socketPath).absolutePath());
    // The lock is the kernel's, on the open file: it goes with the process however that ends, so a copy
    // that crashed leaves nothing to take over, and nothing is written or flushed to disk at start. The
    // core and other children do not inherit it.
    const QString lockPath = m_socketPath + QStringLiteral(".lock");
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        logUnchecked(
            QStringLiteral("cannot open %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
        return Role::unchecked;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        listen();
        return Role::first;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
        logUnchecked(
            QStringLiteral("cannot lock %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(error))));
        return Role::unchecked;
    }
    if (askRunningCopy(patience))
        return Role::other;
    // Its socket is gone, or never came: nothing would show a window for this start.
    logUnchecked(QStringLiteral("the copy holding %1 does not answer").arg(lockPath));
    return Role::unchecked;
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
