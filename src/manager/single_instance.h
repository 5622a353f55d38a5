#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// One running copy per user. The first start holds a lock on a file and listens on a local socket beside it;
// a later start finds the lock taken, asks the running copy to show its window and ends, so two copies
// never drive the core and the desktop proxy at once. Both live in the user's runtime directory, or
// without one in the program's data folder: never in a folder other accounts can write to, where one of
// them could take the names first. MORVANE_INSTANCE_PATH names another socket path (tests, a second
// profile).
class SingleInstance : public QObject
{
    Q_OBJECT

  public:
    // first: this copy holds the lock; other: a running copy was asked to show itself; unchecked: no
    // check was possible (no lock to open, or a lock holder that does not answer), and this copy starts
    // without one.
    enum class Role { first, other, unchecked };

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (first), or hands the show request to the running copy (other). A copy
    // that holds the lock but cannot be reached in `patience` is not counted as running: only a copy
    // that took the request is. Unchecked starts say why in the log.
    Role claim(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

    // What the first copy does when another start asks it to show itself.
    void setShowRequested(std::function<void()> handler) { m_showRequested = std::move(handler); }

    const QString &socketPath() const { return m_socketPath; }
    // Empty when no private folder could be found or made.
    static QString defaultSocketPath();

  private:
    bool askRunningCopy(std::chrono::milliseconds patience) const;
    void listen();

    QString m_socketPath;
    // The open lock file while this copy holds the lock, else -1.
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_showRequested;
};
