#pragma once

#include "common/clock.h"
#include "pages/support/chat_view.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QStackedLayout;

// The frame every customer-service chat runs in: prepares the chat (restoring its saved state), shows
// its view under a loading cover until the page has loaded, turns failures into an error view with a
// retry button, and saves the chat's state (encrypted) when it ends.
class ChatFrame : public QWidget
{
    Q_OBJECT

  public:
    enum class State { initial, loading, error };
    static constexpr int maxRetries = 3;
    // How long the end of a chat waits for the page to hand over its state.
    static constexpr std::chrono::milliseconds stateReadBound{1'500};

    struct Config
    {
        // Reads the saved state and makes the view's set-up; a failure shows "Initialization failed".
        std::function<QCoro::Task<ChatViewSetup>()> prepare;
        // Where and how the state is saved at the end: the secure-preference key, the function body
        // that reads it in the page and the stored text made of its JSON result (nothing: not saved).
        QString stateKey;
        QString readState;
        std::function<std::optional<QString>(const QString &json)> storedForm;
        // Failures are retried after 2, 4 and 6 s, and the retry button counts to 3; otherwise the
        // button is a plain "Retry" without limit.
        bool countedRetries = true;
        bool automaticRetries = true;
    };

    explicit ChatFrame(Config config, QWidget *parent = nullptr);
    ~ChatFrame() override;

    QCoro::Task<> initWebView();
    void handleError(const QString &message);
    QCoro::Task<> retry();

    State state() const { return m_state; }
    bool isPageLoading() const { return m_pageLoading; }
    int retryCount() const { return m_retryCount; }
    const std::optional<QString> &errorText() const { return m_error; }
    ChatView *view() const { return m_view; }
    bool hasPendingRetry() const { return m_retryTimer.isActive(); }
    // The error view's button; null while it shows none.
    QAbstractButton *retryButton() const { return m_retryButton; }

  private:
    void redraw();

    Config m_config;
    State m_state = State::initial;
    bool m_initialised = false;
    bool m_pageLoading = false;
    int m_retryCount = 0;
    std::optional<QString> m_error;
    Timer m_retryTimer;
    QPointer<ChatView> m_view;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_viewBox = nullptr;
    QWidget *m_cover = nullptr;
    QWidget *m_errorBox = nullptr;
    QPointer<QAbstractButton> m_retryButton;
};
