#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <memory>

class QDeadlineTimer;
class QThread;

// One running copy per user. The first start holds a lock on a file and listens on a local socket beside it;
// a later start finds the lock taken, asks the running copy to show its window and ends, so two copies
// never drive the core and the desktop proxy at once. The lock and the socket lie in the user's runtime
// directory and in the program's data folder, never in a folder other accounts can write to (where one of
// them could take the names first). A copy takes the lock in each of them that can hold one and listens
// beside each, so that a place that cannot hold a lock (none, not private, no room for a file, something
// else at its names) is covered by the other, whatever each start found there; a later start that finds
// any of the locks taken asks through every socket, and does not run beside a copy that does not answer
// (the running copy replies to the request; a copy that is stopped does not). The running copy listens and
// replies on a thread of its own, so a window that is busy for a while does not make it a copy that does
// not answer; the window is shown once its thread is free. When no place can hold a lock, no copy starts:
// nothing would keep a second one off the same data.
// MORVANE_INSTANCE_PATH names the one socket path to use instead (tests, a second profile).
class SingleInstance : public QObject
{
    Q_OBJECT

  public:
    // first: this copy holds the locks; other: a running copy showed itself; notAnswering: a copy holds a
    // lock but did not reply in the time given (this start must not run beside it); noLock: no folder
    // could hold a lock (this start must not run either).
    enum class Role { first, other, notAnswering, noLock };

    // The places from defaultSocketPaths().
    explicit SingleInstance(QObject *parent = nullptr);
    // The places in the order they are tried; with an empty list no start runs (noLock).
    explicit SingleInstance(QStringList socketPaths, QObject *parent = nullptr);
    explicit SingleInstance(const QString &socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the locks and listens (first), or hands the show request to the running copy (other). A copy
    // that holds a lock but does not reply in `patience` gives notAnswering. A lock this copy already
    // holds through another path (two places linked to one file) is its own, not a running copy's. Starts
    // that are not first say why in the log.
    Role claim(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

    // What the first copy does when another start asks it to show itself (on this object's thread).
    void setShowRequested(std::function<void()> handler) { m_showRequested = std::move(handler); }

    // The socket this copy listens on (the first of them) once it is first, as soon as the listening thread
    // has made its servers; before, and for other starts, the first place tried.
    QString socketPath() const;
    // Where the locks and the sockets lie, in the order tried: the override alone, or the runtime
    // directory's place when that directory is private and the data folder's (made when missing) when it
    // is. Empty when neither is.
    static QStringList defaultSocketPaths();
    // The lock files beside the sockets, in the order tried.
    QStringList lockPaths() const;

  private:
    // One pass: takes the lock in every place that can hold one, noting why the others cannot; false
    // when another copy holds one of them (the locks taken are then let go).
    bool takeLocks(QStringList &unusable);
    bool askRunningCopy(const QDeadlineTimer &deadline) const;
    // Whether the open lock file is one this copy already holds the lock of, under another name.
    bool isHeldHere(int fd) const;
    // Starts the listening thread and listens there on the sockets of the locks held.
    void listen();
    void listenOnListenerThread();

    struct Held
    {
        QString socketPath;
        // The open lock file: the lock goes with it.
        int fd = -1;
    };

    QStringList m_socketPaths;
    // The places whose locks this copy holds.
    QList<Held> m_held;
    // The sockets listened on, and the thread that listens and replies on them; m_listened is ready once
    // the listening thread has made its servers (m_listening is written there before).
    QStringList m_listening;
    std::promise<void> m_listenedPromise;
    std::shared_future<void> m_listened;
    QThread *m_listener = nullptr;
    QObject *m_listenerHome = nullptr;
    std::function<void()> m_showRequested;
};
