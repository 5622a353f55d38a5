#pragma once

#include "common/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

// An action offered beside a status message: its label and what pressing it does.
struct MessageAction
{
    QString label{};
    std::function<void()> callback{};
};

// The card a message is shown on. Every message has the one card (plain: surface-container-high with
// on-surface-variant text), but for the few whose page gives them a colour of their own: the fixed green
// (success) or red (error) of a snack bar, or the theme's error or primary colour.
enum class MessageTone { plain, success, error, themeError, themePrimary };

// One status message. Equal when the id, the text and the action's label agree (the callback cannot
// be compared).
struct CommonMessage
{
    QString id{};
    QString text{};
    std::chrono::milliseconds duration{3000};
    std::optional<MessageAction> actionState{};
    MessageTone tone = MessageTone::plain;

    bool operator==(const CommonMessage &other) const;
};

// "CommonMessage(id: …, text: …, duration: …, actionState: …)".
QString textForm(const CommonMessage &message);

// Every status message of the program comes here and is shown one at a time, each for three seconds
// unless dismissed earlier, in the order sent; none is dropped. A message shown untilDismissed stays until
// the user swipes it away or presses its action, or until the next message takes its place. The view
// (ToastOverlay) watches shownChanged. Timers come from appClock().
class StatusManager : public QObject
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds messageDuration{3000};
    static constexpr std::chrono::milliseconds untilDismissed = std::chrono::milliseconds::max();

    explicit StatusManager(QObject *parent = nullptr);
    // Cancels every timer and forgets the waiting messages.
    ~StatusManager() override;

    // The manager of the running frame: the last one created that still exists.
    static StatusManager *current();

    // Queues a message shown for `duration`; logs "message: " and the text.
    void message(const QString &text, std::optional<MessageAction> actionState = std::nullopt,
                 std::chrono::milliseconds duration = messageDuration, MessageTone tone = MessageTone::plain);

    // The message on screen (at most one).
    const QList<CommonMessage> &shown() const { return m_shown; }
    qsizetype waitingCount() const { return qsizetype(m_queue.size()); }
    bool isShowing() const { return m_showing; }

    // The user swiped the message away: it leaves the queue and the screen, and the next one shows.
    void cancelMessage(const QString &id);
    // The user pressed the message's action: the message goes first, then the action runs once.
    void pressAction(const QString &id);
    // Takes away every message that waits for the user (shown untilDismissed), on screen or queued: what it
    // offers belongs to a moment that has passed, such as the account that showed it having left.
    void dismissLasting();

  Q_SIGNALS:
    void shownChanged();

  private:
    void processQueue();
    void removeMessage(const QString &id);

    QList<CommonMessage> m_shown;
    std::deque<CommonMessage> m_queue;
    std::map<QString, Timer> m_timers;
    bool m_showing = false;
};

// Queues a status message on the running frame's manager; nothing without one.
void showNotifier(const QString &text, std::optional<MessageAction> actionState = std::nullopt,
                  std::chrono::milliseconds duration = StatusManager::messageDuration,
                  MessageTone tone = MessageTone::plain);
// The same on the green card.
void showSuccessNotifier(const QString &text);
// "Unable to open link" on the card of `tone`, with a "Copy" action that puts the link on the clipboard to
// be opened elsewhere (not for a script, data or file link, which is no address to hand on).
void showUnopenedLink(const QString &link, MessageTone tone = MessageTone::plain);
// The same on the red card.
void showErrorNotifier(const QString &text, std::optional<MessageAction> actionState = std::nullopt,
                       std::chrono::milliseconds duration = StatusManager::messageDuration);
