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

QString socketPathIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("morvane-%1.instance").arg(::getuid()));
}

QString lockPathOf(const QString &socketPath)
{
    return socketPath + QStringLiteral(".lock");
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(defaultSocketPaths(), parent) {}

SingleInstance::SingleInstance(QStringList socketPaths, QObject *parent)
    : QObject(parent), m_socketPaths(std::move(socketPaths))
{
}

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : SingleInstance(QStringList{socketPath}, parent)
{
}

SingleInstance::~SingleInstance()
{
    for (QLocalServer *server : std::as_const(m_servers))
        server->close();
    for (const Held &held : std::as_const(m_held))
        ::close(held.fd);
}

QStringList SingleInstance::defaultSocketPaths()
{
    const QString fromEnv = qEnvironmentVariable("MORVANE_INSTANCE_PATH");
    if (!fromEnv.isEmpty())
        return {fromEnv};
    QStringList paths;
    // su, ssh and some containers leave the runtime folder unnamed; the program's data folder is the
    // account's own as well, and the same on every display of it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        paths << socketPathIn(runtime);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    try {
        FileExt::makeDirectories(data);
    } catch (const std::exception &) {
    }
    if (isPrivateFolder(data))
        paths << socketPathIn(data);
    paths.removeDuplicates();
    return paths;
}

QString SingleInstance::socketPath() const
{
    return m_servers.isEmpty() ? m_socketPaths.value(0) : m_servers.first()->fullServerName();
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience)
{
    QElapsedTimer timer;
    timer.start();
    QStringList unusable;
    while (!takeLocks(unusable)) {
        if (askRunningCopy())
            return Role::other;
        if (timer.elapsed() >= patience.count()) {
            commonPrint().log(QStringLiteral("a running copy holds the lock but does not answer on %1")
                                  .arg(m_socketPaths.join(QStringLiteral(", "))),
                              LogLevel::warning);
            return Role::notAnswering;
        }
        // The running copy may still be starting (its socket comes a moment after its lock), or ending
        // (and its lock goes with it).
        QThread::msleep(100);
    }
    for (const QString &why : std::as_const(unusable))
        commonPrint().log(QStringLiteral("no one-instance lock here: ") + why, LogLevel::warning);
    if (m_held.isEmpty()) {
        commonPrint().log(QStringLiteral("starting without the one-instance check: no folder of this "
                                         "account's own can hold the lock"),
                          LogLevel::warning);
        return Role::unchecked;
    }
    listen();
    return Role::first;
}

bool SingleInstance::takeLocks(QStringList &unusable)
{
    unusable.clear();
    for (const QString &path : std::as_const(m_socketPaths)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The lock is the kernel's, on the open file: it goes with the process however that ends, so a
        // copy that crashed leaves nothing to take over, and nothing is written or flushed to disk at
        // start. The core and other children do not inherit it.
        const QString lockPath = lockPathOf(path);
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            unusable << QStringLiteral("cannot open %1: %2").arg(lockPath, errorText(error));
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_held.append({path, fd});
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            for (const Held &held : std::as_const(m_held))
                ::close(held.fd);
            m_held.clear();
            return false;
        }
        unusable << QStringLiteral("cannot lock %1: %2").arg(lockPath, errorText(error));
    }
    return true;
}

bool SingleInstance::askRunningCopy() const
{
    for (const QString &path : m_socketPaths) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(500))
            continue;
        socket.write(kShowRequest);
        const bool sent = socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
        if (sent)
            return true;
    }
    return false;
}

void SingleInstance::listen()
{
    for (const Held &held : std::as_const(m_held)) {
        // A socket file left by a copy that crashed would keep the name taken.
        QLocalServer::removeServer(held.socketPath);
        auto *server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(held.socketPath)) {
            commonPrint().log(QStringLiteral("instance socket %1 not available: %2")
                                  .arg(held.socketPath, server->errorString()),
                              LogLevel::warning);
            delete server;
            continue;
        }
        connect(server, &QLocalServer::newConnection, this, [this, server] {
            while (QLocalSocket *socket = server->nextPendingConnection()) {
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
        m_servers << server;
    }
    if (m_servers.isEmpty())
        commonPrint().log(QStringLiteral("no instance socket: later starts cannot reach this copy and will "
                                         "not run beside it"),
                          LogLevel::warning);
}
