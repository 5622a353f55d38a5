#include "manager/single_instance.h"

#include "common/app_path.h"
#include "common/common_print.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kShowRequest[] = "show\n";
// The running copy's reply once it has handled the request.
constexpr char kShownReply[] = "shown\n";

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
    if (m_listener) {
        // The servers close on their own thread, before the locks go.
        QMetaObject::invokeMethod(
            m_listenerHome, [home = m_listenerHome] { delete home; }, Qt::BlockingQueuedConnection);
        m_listener->quit();
        m_listener->wait();
        delete m_listener;
    }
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
    if (m_listened.valid())
        m_listened.wait();
    return m_listening.isEmpty() ? m_socketPaths.value(0) : m_listening.first();
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    QStringList unusable;
    while (!takeLocks(unusable)) {
        if (askRunningCopy(deadline))
            return Role::other;
        if (deadline.hasExpired()) {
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
        // Without a lock nothing keeps a second copy from running on the same data.
        commonPrint().log(QStringLiteral("not starting: no folder of this account's own can hold the "
                                         "one-instance lock (%1)")
                              .arg(lockPaths().join(QStringLiteral(", "))),
                          LogLevel::warning);
        return Role::noLock;
    }
    listen();
    return Role::first;
}

QStringList SingleInstance::lockPaths() const
{
    QStringList paths;
    for (const QString &path : m_socketPaths)
        paths << lockPathOf(path);
    return paths;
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
        // Two places linked to one file: the lock is the one this copy took through the other name.
        if (error == EWOULDBLOCK && isHeldHere(fd)) {
            m_held.append({path, fd});
            continue;
        }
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

bool SingleInstance::isHeldHere(int fd) const
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return false;
    for (const Held &held : m_held) {
        struct stat heldSt
        {
        };
        if (::fstat(held.fd, &heldSt) == 0 && heldSt.st_dev == st.st_dev && heldSt.st_ino == st.st_ino)
            return true;
    }
    return false;
}

bool SingleInstance::askRunningCopy(const QDeadlineTimer &deadline) const
{
    const auto remaining = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    for (const QString &path : m_socketPaths) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(std::min(500, std::max(remaining(), 100))))
            continue;
        socket.write(kShowRequest);
        if (!socket.waitForBytesWritten(std::max(remaining(), 100)))
            continue;
        // A connection is taken by the system even while the copy is stopped or frozen: only its reply
        // counts. A copy of an earlier version closes the connection once it has handled the request,
        // without a reply.
        QByteArray reply;
        while (!reply.contains('\n') && reply.size() < 64 &&
               socket.waitForReadyRead(std::max(remaining(), 1)))
            reply += socket.readAll();
        reply += socket.readAll();
        if (reply == kShownReply)
            return true;
        if (reply.isEmpty() && socket.error() == QLocalSocket::PeerClosedError)
            return true;
    }
    return false;
}

void SingleInstance::listen()
{
    m_listener = new QThread;
    m_listener->setObjectName(QStringLiteral("instance listener"));
    m_listenerHome = new QObject;
    m_listenerHome->moveToThread(m_listener);
    m_listener->start();
    // The servers are made on the listening thread, whose loop nothing else holds up. Start-up goes on
    // meanwhile: a later start that finds the lock taken before the socket is there asks again.
    m_listened = m_listenedPromise.get_future().share();
    QMetaObject::invokeMethod(
        m_listenerHome,
        [this] {
            listenOnListenerThread();
            if (m_listening.isEmpty())
                commonPrint().log(QStringLiteral("no instance socket: later starts cannot reach this copy and "
                                                 "will not run beside it"),
                                  LogLevel::warning);
            m_listenedPromise.set_value();
        },
        Qt::QueuedConnection);
}

void SingleInstance::listenOnListenerThread()
{
    for (const Held &held : std::as_const(m_held)) {
        // A socket file left by a copy that crashed would keep the name taken.
        QLocalServer::removeServer(held.socketPath);
        auto *server = new QLocalServer(m_listenerHome);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(held.socketPath)) {
            commonPrint().log(QStringLiteral("instance socket %1 not available: %2")
                                  .arg(held.socketPath, server->errorString()),
                              LogLevel::warning);
            delete server;
            continue;
        }
        // This object outlives the servers: its destructor ends them first.
        QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
            while (QLocalSocket *socket = server->nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine() && socket->bytesAvailable() < 64)
                        return;
                    // Only the one request is understood; anything else, or more of it, is dropped.
                    const QByteArray line = socket->readLine(64);
                    if (line == kShowRequest) {
                        socket->write(kShownReply);
                        // The window is shown on this object's thread, whenever that is free.
                        QMetaObject::invokeMethod(
                            this,
                            [this] {
                                if (m_showRequested)
                                    m_showRequested();
                            },
                            Qt::QueuedConnection);
                    }
                    // Sends what is written first.
                    socket->disconnectFromServer();
                });
            }
        });
        m_listening << server->fullServerName();
    }
}
