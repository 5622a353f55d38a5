#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

// What a chat view opens and runs.
struct ChatViewSetup
{
    QUrl url{};
    // Runs at the start of every main-frame document on the chat's own origin.
    QString documentScript{};
    // The "crisp" scheme's fixed resources are served.
    bool crispScheme = false;
};

// The embedded browser of a customer-service chat, locked to the origin of its address (other web
// origins open in the desktop's browser). The real one comes from the web view module, loaded on the
// first chat; tests put a fake in place through setFactory().
class ChatView : public QWidget
{
    Q_OBJECT

  public:
    using Factory = std::function<ChatView *(const ChatViewSetup &setup, QWidget *parent)>;
    static Factory factory();
    // Replaces the factory (an empty one restores the default); gives the previous one.
    static Factory setFactory(Factory factory);
    static ChatView *create(const ChatViewSetup &setup, QWidget *parent);

    using QWidget::QWidget;

    // False when the web view module could not be loaded.
    virtual bool isAvailable() const = 0;
    // Loads the first address again.
    virtual void reload() = 0;
    // Runs a function body in the page and hands its JSON-encoded result to `done` (empty: none).
    virtual void evaluate(const QString &functionBody, std::function<void(const QString &json)> done) = 0;

    // evaluate() awaited, nothing once `bound` has passed (a page that hangs cannot hold up closing).
    QCoro::Task<std::optional<QString>> read(QString functionBody, std::chrono::milliseconds bound);

  Q_SIGNALS:
    void loadFinished();
    void loadFailed(const QString &message);
};

// The scripts the chat pages run at document start. Values go in as JSON made by a JSON writer.
namespace chatscript {
// Replaces XMLHttpRequest and fetch so that form-data uploads carry "X-Requested-With" and the
// credentials; `flag` marks a page already patched.
QString formDataPatch(const QString &flag);
// Gives the page a do-nothing ReactNativeWebView.postMessage when it has none.
QString reactNativeStub();
// Writes the saved entries back into the page's local storage before its own scripts run (entries it
// already has are kept).
QString restoreLocalStorage(const QString &stateJson);
// The function body that reads the page's local storage as one JSON object.
QString readLocalStorage();
// The Crisp hand-over: website id, nickname, e-mail and session data, from one JSON object.
QString crispHandover(const QString &dataJson);
// The function body that reads the Chatwoot conversation token (cookie or local storage).
QString readChatwootConversation();
} // namespace chatscript
