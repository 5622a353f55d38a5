#include "manager/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Environment variables changed for a while and put back as they were.
class Environment
{
  public:
    ~Environment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    void set(const char *name, const QString &value)
    {
        remember(name);
        qputenv(name, value.toUtf8());
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }

  private:
    void remember(const char *name)
    {
        for (const auto &saved : m_saved)
            if (qstrcmp(saved.first, name) == 0)
                return;
        m_saved.emplace_back(name,
                             qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// Holds the lock at `path` as a running copy does (until the descriptor is closed).
int holdLock(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
}

bool spinUntil(const std::function<bool()> &done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A thread with an event loop of its own: a copy there answers while the test's thread waits in a start.
// What work run there makes with home() as its parent goes with the thread.
class ServingThread
{
  public:
    ServingThread()
    {
        m_home->moveToThread(&m_thread);
        m_thread.start();
    }
    ~ServingThread()
    {
        run([this] { delete m_home; });
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(m_home, work, Qt::BlockingQueuedConnection);
    }
    QObject *home() const { return m_home; }

    // A copy of the program over `paths`, started there; `shows` counts its show requests.
    SingleInstance::Role start(const QStringList &paths, std::atomic<int> &shows)
    {
        SingleInstance::Role role{};
        run([&] {
            auto *copy = new SingleInstance(paths, m_home);
            role = copy->claim();
            copy->setShowRequested([&shows] { ++shows; });
        });
        return role;
    }

  private:
    QThread m_thread;
    QObject *m_home = new QObject;
};

// Each test has its own socket path: a copy of the program running beside the tests is never asked.
TEST(SingleInstanceTest, TheSecondStartAsksTheFirstToShowAndTheFirstStaysFirstBusyOrNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/morvane.instance"));
    ServingThread thread;
    std::atomic<int> shows = 0;
    ASSERT_EQ(thread.start({path}, shows), SingleInstance::Role::first);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".lock")));

    for (int start = 1; start <= 2; ++start) {
        SingleInstance other(path);
        EXPECT_EQ(other.claim(), SingleInstance::Role::other);
        ASSERT_TRUE(spinUntil([&] { return shows == start; }));
    }
    // Nothing else on the socket is taken for the request.
    EXPECT_EQ(shows, 2);

    // A copy whose window is busy for longer than a start waits (its thread held until the start has
    // ended) still answers; its window is shown once its thread is free again.
    std::atomic<bool> busy = false;
    std::atomic<bool> released = false;
    QMetaObject::invokeMethod(
        thread.home(),
        [&] {
            busy = true;
            while (!released)
                QThread::msleep(5);
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(spinUntil([&] { return busy.load(); }));
    SingleInstance late(path);
    EXPECT_EQ(late.claim(300ms), SingleInstance::Role::other);
    EXPECT_EQ(shows, 2);
    released = true;
    EXPECT_TRUE(spinUntil([&] { return shows == 3; }));
}

TEST(SingleInstanceTest, TheNextStartAfterACopyEndedIsTheFirstAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("morvane.instance"));
    {
        SingleInstance gone(path);
        ASSERT_EQ(gone.claim(), SingleInstance::Role::first);
    }
    SingleInstance next(path);
    EXPECT_EQ(next.claim(), SingleInstance::Role::first);
}

// Whatever stands where the lock is, one copy runs: a start that cannot hold the lock in the runtime folder
// holds it in the data folder; one that finds a copy holding a lock asks it to show itself, and when it
// does not answer, does not run beside it. The lock is never looked for where other accounts write.
TEST(SingleInstanceTest, OneCopyRunsWhateverStandsWhereTheLockIs)
{
    enum class Setup {
        foreignLockInSharedFolder,
        unwritableRuntimeFolder,
        folderAtLock,
        folderAtSocket,
        folderAtEveryLock,
        locksLinkedToOneFile,
        liveCopy,
        liveCopyInDataFolder,
        earlierVersionCopy,
        silentCopy,
        silentCopyInDataFolder,
        frozenCopy,
    };
    enum Place { runtime, data, nowhere };
    const struct
    {
        const char *name;
        Setup setup;
        SingleInstance::Role role;
        // Where a first copy listens.
        Place listens;
    } cases[] = {
        {"no runtime folder, another account's lock in the shared one", Setup::foreignLockInSharedFolder,
         SingleInstance::Role::first, data},
        {"runtime folder not writable", Setup::unwritableRuntimeFolder, SingleInstance::Role::first, data},
        {"a folder at the lock's path", Setup::folderAtLock, SingleInstance::Role::first, data},
        {"a folder at the socket's path", Setup::folderAtSocket, SingleInstance::Role::first, data},
        {"a folder at every lock's path", Setup::folderAtEveryLock, SingleInstance::Role::noLock, nowhere},
        {"both lock paths linked to one file", Setup::locksLinkedToOneFile, SingleInstance::Role::first,
         runtime},
        {"a copy that answers", Setup::liveCopy, SingleInstance::Role::other, nowhere},
        {"a copy that answers from the data folder alone", Setup::liveCopyInDataFolder,
         SingleInstance::Role::other, nowhere},
        {"a copy of an earlier version, which closes without a reply", Setup::earlierVersionCopy,
         SingleInstance::Role::other, nowhere},
        {"a copy holding the lock that does not answer", Setup::silentCopy,
         SingleInstance::Role::notAnswering, nowhere},
        {"a copy holding the data folder's lock that does not answer", Setup::silentCopyInDataFolder,
         SingleInstance::Role::notAnswering, nowhere},
        {"a stopped copy: the system takes the connection, no reply comes", Setup::frozenCopy,
         SingleInstance::Role::notAnswering, nowhere},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Root writes into any folder.
        if (c.setup == Setup::unwritableRuntimeFolder && ::geteuid() == 0)
            continue;
        QTemporaryDir dir;
        const QString runtimeFolder = dir.filePath(QStringLiteral("runtime"));
        const QString shared = dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(runtimeFolder) && QDir().mkpath(shared));
        ::chmod(QFile::encodeName(runtimeFolder).constData(), 0700);
        ::chmod(QFile::encodeName(shared).constData(), 01777);
        Environment environment;
        environment.unset("MORVANE_INSTANCE_PATH");
        environment.set("XDG_RUNTIME_DIR", runtimeFolder);
        environment.set("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")));
        environment.set("TMPDIR", shared);
        const QStringList places = SingleInstance::defaultSocketPaths();
        ASSERT_EQ(places.size(), 2);
        int held = -1;
        ServingThread running;
        QLocalServer frozen;
        std::atomic<int> shows = 0;
        switch (c.setup) {
        case Setup::foreignLockInSharedFolder: {
            environment.unset("XDG_RUNTIME_DIR");
            const QString foreign = shared + QStringLiteral("/morvane-%1.instance.lock").arg(::getuid());
            held = holdLock(foreign);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
            }
            break;
        }
        case Setup::unwritableRuntimeFolder:
            ::chmod(QFile::encodeName(runtimeFolder).constData(), 0500);
            break;
        case Setup::folderAtLock:
            ASSERT_TRUE(QDir().mkpath(places.at(runtime) + QStringLiteral(".lock")));
            break;
        case Setup::folderAtSocket:
            ASSERT_TRUE(QDir().mkpath(places.at(runtime)));
            break;
        case Setup::folderAtEveryLock:
            for (const QString &place : places)
                ASSERT_TRUE(QDir().mkpath(place + QStringLiteral(".lock")));
            break;
        case Setup::locksLinkedToOneFile: {
            QFile lock(places.at(data) + QStringLiteral(".lock"));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            ASSERT_TRUE(lock.link(places.at(runtime) + QStringLiteral(".lock")));
            break;
        }
        case Setup::liveCopy:
        case Setup::liveCopyInDataFolder:
            ASSERT_EQ(
                running.start(c.setup == Setup::liveCopy ? places : QStringList{places.at(data)}, shows),
                SingleInstance::Role::first);
            break;
        case Setup::earlierVersionCopy:
            // Takes the request, shows itself and closes the connection, with no reply.
            held = holdLock(places.at(runtime) + QStringLiteral(".lock"));
            running.run([&] {
                auto *server = new QLocalServer(running.home());
                ASSERT_TRUE(server->listen(places.at(runtime)));
                QObject::connect(server, &QLocalServer::newConnection, server, [server, &shows] {
                    QLocalSocket *socket = server->nextPendingConnection();
                    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &shows] {
                        if (socket->readLine(64) == "show\n")
                            ++shows;
                        socket->disconnectFromServer();
                    });
                });
            });
            break;
        case Setup::frozenCopy:
            // Listening on this thread, which does not run while the start waits.
            held = holdLock(places.at(runtime) + QStringLiteral(".lock"));
            ASSERT_TRUE(frozen.listen(places.at(runtime)));
            break;
        case Setup::silentCopy:
            held = holdLock(places.at(runtime) + QStringLiteral(".lock"));
            break;
        case Setup::silentCopyInDataFolder:
            held = holdLock(places.at(data) + QStringLiteral(".lock"));
            break;
        }

        std::optional<SingleInstance> start(std::in_place);
        EXPECT_FALSE(start->socketPath().startsWith(shared)) << start->socketPath().toStdString();
        EXPECT_EQ(start->claim(300ms), c.role);
        if (c.role == SingleInstance::Role::other) {
            EXPECT_TRUE(spinUntil([&] { return shows == 1; }));
        }
        if (c.role == SingleInstance::Role::first) {
            EXPECT_EQ(start->socketPath(), places.at(c.listens));
            start.reset();
            // The next start finds a copy started so and asks it, wherever it listens.
            ASSERT_EQ(running.start(places, shows), SingleInstance::Role::first);
            SingleInstance next;
            EXPECT_EQ(next.claim(300ms), SingleInstance::Role::other);
            EXPECT_TRUE(spinUntil([&] { return shows == 1; }));
        }
        // A start that does not run leaves the socket's name to the copy that does.
        if (c.role != SingleInstance::Role::first && c.role != SingleInstance::Role::other &&
            c.setup != Setup::frozenCopy) {
            for (const QString &place : places)
                EXPECT_FALSE(QFileInfo::exists(place)) << place.toStdString();
        }
        if (held >= 0)
            ::close(held);
        ::chmod(QFile::encodeName(runtimeFolder).constData(), 0700);
    }
}

TEST(SingleInstanceTest, TheDefaultPathFollowsTheOverrideThenTheRuntimeDirectory)
{
    qputenv("MORVANE_INSTANCE_PATH", "/tmp/elsewhere.instance");
    EXPECT_EQ(SingleInstance::defaultSocketPaths(), QStringList{QStringLiteral("/tmp/elsewhere.instance")});
    qunsetenv("MORVANE_INSTANCE_PATH");
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_TRUE(SingleInstance::defaultSocketPaths().value(0).startsWith(runtime.path() +
                                                                         QStringLiteral("/morvane-")));
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
