#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// One running copy per user. The first start holds a lock on a file and listens on a local socket beside it;
// a later start finds the lock taken, asks the running copy to show its window and ends, so two copies
// never drive the core and the desktop proxy at once. Both live in the user's runtime directory;
// MORVANE_INSTANCE_PATH names another socket path (tests, a second profile).
class SingleInstance : public QObject
{
    Q_OBJECT

  public:
    enum class Role { first, other };

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (first), or hands the show request to the running copy (other). When
    // the running copy cannot be reached in `patience` the start counts as the other one all the same:
    // the lock says a copy runs.
    Role claim(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

    // What the first copy does when another start asks it to show itself.
    void setShowRequested(std::function<void()> handler) { m_showRequested = std::move(handler); }

    const QString &socketPath() const { return m_socketPath; }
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
