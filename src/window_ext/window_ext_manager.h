#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

// The desktop host's side of window life: requests that reach the program from outside its own
// window (the session ending, a tray host appearing). The window container listens and answers a
// terminate request with the clean exit.
class WindowExtListener
{
  public:
    virtual ~WindowExtListener() = default;
    virtual void onShouldTerminate() = 0;
};

// The "window_ext" channel. The host names each event by a method name; calls arrive on the UI thread.
// On this desktop the host end is the session manager: its request to save state before logging out
// arrives as "shouldTerminate". "taskbarCreated" needs no answer here (the tray re-registers itself).
class WindowExtManager : public QObject
{
    Q_OBJECT

  public:
    static inline const QString channelName = QStringLiteral("window_ext");
    static inline const QString taskbarCreated = QStringLiteral("taskbarCreated");
    static inline const QString shouldTerminate = QStringLiteral("shouldTerminate");

    // A fresh manager with no host attached (the process-wide one attaches the session manager).
    WindowExtManager();
    ~WindowExtManager() override;

    void addListener(WindowExtListener *listener);
    // Removes the first occurrence; nothing when the listener is not registered.
    void removeListener(WindowExtListener *listener);
    qsizetype listenerCount() const { return qsizetype(m_listeners.size()); }

    // One incoming call. "shouldTerminate" reaches every listener in registration order; every other
    // method does nothing. The reply is empty, or an error text when the listener list changed while
    // the listeners ran (the walk stops there, as nobody can tell which listeners are still meant).
    std::optional<QString> handleMethodCall(const QString &method);

    // Feeds the session manager's end-of-session request into the channel.
    void attachSessionHost();

  private:
    std::vector<WindowExtListener *> m_listeners;
    quint64 m_revision = 0;
    bool m_sessionHostAttached = false;
};

// The process-wide channel, created on first use with the session host attached.
WindowExtManager &windowExtManager();
