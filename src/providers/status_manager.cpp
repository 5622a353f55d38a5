/*
 * Shows status messages one at a time from a first-in, first-out queue. message() appends,
 * processQueue() moves the front message on screen and starts its timer, and removeMessage() takes
 * it off and calls processQueue() again, which keeps the chain going. m_showing is the gate
 * between them: while it is set, nothing leaves the queue. The free functions at the end find the
 * newest living manager through a shared list and send their messages to it.
 */
#include "providers/status_manager.h"

#include "common/common_print.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "state.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace {

// The list is created on first use, so a manager can register at any point of the start-up. It
// owns nothing: the QPointer entries turn null when their object is destroyed.
QList<QPointer<StatusManager>> &liveManagers()
{
    static QList<QPointer<StatusManager>> managers;
    return managers;
}

} // namespace

bool CommonMessage::operator==(const CommonMessage &other) const
{
    // The presence test comes first: once it has passed, either both actions exist or both are
    // empty, so the label comparison never dereferences an empty optional. Duration and tone do
    // not take part in equality.
    const bool sameAction = actionState.has_value() == other.actionState.has_value() &&
                            (!actionState || actionState->label == other.actionState->label);
    return id == other.id && text == other.text && sameAction;
}

QString textForm(const CommonMessage &message)
{
    const QString action = message.actionState
                               ? QStringLiteral("(") + message.actionState->label + QStringLiteral(")")
                               : QStringLiteral("null");
    return QStringLiteral("CommonMessage(id: ") + message.id + QStringLiteral(", text: ") + message.text +
           QStringLiteral(", duration: ") + QString::number(message.duration.count()) +
           QStringLiteral(" ms, actionState: ") + action + QStringLiteral(")");
}

StatusManager::StatusManager(QObject *parent) : QObject(parent)
{
    liveManagers().append(this);
}

StatusManager::~StatusManager()
{
    // The timer callbacks capture `this`, so their handles go before the object does.
    m_timers.clear();
    m_queue.clear();
    // The entry still matches `this` here, because a QPointer is cleared only in QObject's own
    // destructor, which runs later.
    liveManagers().removeAll(this);
}

StatusManager *StatusManager::current()
{
    auto &managers = liveManagers();
    // With managers A and then B alive, B is current; once B is destroyed, A becomes current
    // again.
    managers.removeAll(nullptr);
    return managers.isEmpty() ? nullptr : managers.last().data();
}

void StatusManager::message(const QString &text, std::optional<MessageAction> actionState,
                            std::chrono::milliseconds duration, MessageTone tone)
{
    // A fresh id per call keeps two messages with the same text apart in the queue, on screen and
    // in the timer map.
    m_queue.push_back(CommonMessage{
        .id = Utils::uuidV4(),
        .text = text,
        .duration = duration,
        .actionState = std::move(actionState),
        .tone = tone,
    });
    commonPrint().log(QStringLiteral("message: ") + text);
    // A message that waits for the user has been seen; what comes next is not kept waiting behind it.
    if (m_showing && !m_shown.isEmpty() && m_shown.last().duration == untilDismissed) {
        // The new message is already queued, so removeMessage() itself brings up the front of the
        // queue. With a lasting A on screen and nothing waiting, sending B removes A and shows B
        // at once.
        removeMessage(m_shown.last().id);
        return;
    }
    processQueue();
}

void StatusManager::processQueue()
{
    if (m_showing || m_queue.empty())
        return;
    // The gate closes before the signal below, so a slot that sends another message in response
    // only queues it.
    m_showing = true;
    CommonMessage next = std::move(m_queue.front());
    m_queue.pop_front();
    const QString id = next.id;
    const auto duration = next.duration;
    QList<CommonMessage> shown = m_shown;
    shown.append(std::move(next));
    m_shown = std::move(shown);
    // A message shown untilDismissed gets no timer and no entry in m_timers; removeMessage() copes
    // with the missing entry.
    if (duration != untilDismissed)
        m_timers[id] = appClock().start(duration, [this, id] { removeMessage(id); });
    Q_EMIT shownChanged();
}

// `id` must name the message on screen: m_showing is cleared whatever the id is, so a call for a
// message that is still queued would let a second one appear beside the current one.
// cancelMessage() checks this before it calls.
void StatusManager::removeMessage(const QString &id)
{
    if (const auto it = m_timers.find(id); it != m_timers.end()) {
        // The handle may be the one whose callback is running; moving it out keeps it alive until the
        // end of this scope, and cancelling a timer that already fired does nothing.
        Timer timer = std::move(it->second);
        m_timers.erase(it);
        timer.cancel();
    }
    QList<CommonMessage> shown;
    for (const CommonMessage &message : std::as_const(m_shown)) {
        if (message.id != id)
            shown.append(message);
    }
    // `id` may refer to a string inside the list replaced here, as when message() passes
    // m_shown.last().id, so it must not be read after this point.
    m_shown = std::move(shown);
    m_showing = false;
    // Listeners first see the empty screen and then, if something waits, a second signal for the
    // next message. If a slot already started one by sending a message, processQueue() finds the
    // gate closed and returns.
    Q_EMIT shownChanged();
    processQueue();
}

void StatusManager::cancelMessage(const QString &id)
{
    // A queued message leaves silently, with no signal, since the screen does not change. An
    // unknown id has no effect.
    std::erase_if(m_queue, [&](const CommonMessage &message) { return message.id == id; });
    const bool shown = std::any_of(m_shown.cbegin(), m_shown.cend(),
                                   [&](const CommonMessage &message) { return message.id == id; });
    if (shown)
        removeMessage(id);
}

void StatusManager::dismissLasting()
{
    // The queue is purged first because removeMessage() shows the next waiting message at once,
    // which could otherwise be another lasting one.
    std::erase_if(m_queue, [](const CommonMessage &message) { return message.duration == untilDismissed; });
    const auto shown = std::find_if(m_shown.cbegin(), m_shown.cend(), [](const CommonMessage &message) {
        return message.duration == untilDismissed;
    });
    if (shown != m_shown.cend()) {
        // The id is copied because removeMessage() replaces the list that the iterator points
        // into.
        const QString id = shown->id;
        removeMessage(id);
    }
}

void StatusManager::pressAction(const QString &id)
{
    // The callback is copied out before cancelMessage() destroys the message holding it. A second
    // press with the same id finds no message on screen, so the action does not run again.
    std::function<void()> callback;
    for (const CommonMessage &message : std::as_const(m_shown)) {
        if (message.id == id && message.actionState)
            callback = message.actionState->callback;
    }
    cancelMessage(id);
    if (callback)
        callback();
}

void showNotifier(const QString &text, std::optional<MessageAction> actionState,
                  std::chrono::milliseconds duration, MessageTone tone)
{
    if (StatusManager *manager = StatusManager::current())
        manager->message(text, std::move(actionState), duration, tone);
}

void showUnopenedLink(const QString &link, MessageTone tone)
{
    const AppLocalizations &texts = appLocalizations();
    // Without the status bar of a window the message takes the global state's way, with no action.
    if (!StatusManager::current()) {
        globalState().showNotifier(texts.unableToOpenLink(), tone);
        return;
    }
    const QString scheme = QUrl(link).scheme().toLower();
    // A blank link gets no action. Text without a scheme gives an empty scheme, passes the four
    // comparisons and stays copyable.
    const bool copyable = !link.trimmed().isEmpty() && scheme != QLatin1String("javascript") &&
                          scheme != QLatin1String("vbscript") && scheme != QLatin1String("data") &&
                          scheme != QLatin1String("file");
    std::optional<MessageAction> copy;
    if (copyable) {
        // The link is captured by value, since the button is pressed long after this function has
        // returned.
        copy = MessageAction{texts.copy(), [link] {
                                 if (QClipboard *clipboard = QGuiApplication::clipboard())
                                     clipboard->setText(link);
                             }};
    }
    showNotifier(texts.unableToOpenLink(), std::move(copy), StatusManager::messageDuration, tone);
}

void showErrorNotifier(const QString &text, std::optional<MessageAction> actionState,
                       std::chrono::milliseconds duration)
{
    showNotifier(text, std::move(actionState), duration, MessageTone::error);
}

void showSuccessNotifier(const QString &text)
{
    showNotifier(text, std::nullopt, StatusManager::messageDuration, MessageTone::success);
}
