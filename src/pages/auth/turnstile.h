#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QKeyEvent;
class QStackedLayout;

// The Turnstile human check of the panel: a generated page that runs the captcha provider's script
// and hands its token to the program through the bridge handler "cfToken".

namespace turnstile {

// The name of the one handler the page may call.
inline constexpr char tokenHandler[] = "cfToken";
// Longer "tokens" are refused (real ones are a few hundred characters).
inline constexpr int maxTokenLength = 4096;

// Where the provider's script comes from ("/turnstile/v0/api.js" on it); sub-frames may load from
// that host only, over https. MORVANE_TURNSTILE_ORIGIN replaces it (a test or a self-hosted mirror).
QString providerOrigin();

// The page for `siteKey` (trimmed and escaped for a double-quoted attribute).
QString pageHtml(const QString &siteKey, const QString &origin = providerOrigin());

// The address the page is shown under: the panel's origin when a panel base URL is known (the site
// key is bound to the panel's domain), else a local placeholder.
QUrl pageBaseUrl();

// Whether the view may go to `url`. The main frame loads the generated page once (`initialLoadDone`
// false, `url` the page's base URL or a data URL) and never navigates afterwards; sub-frames may load
// only https pages of the provider's host (and the empty about:blank / about:srcdoc frames).
bool navigationAllowed(const QUrl &url, bool isMainFrame, bool initialLoadDone, const QUrl &pageUrl,
                       const QString &origin = providerOrigin());

// Hands on the first acceptable token of a view and nothing after it: a call of another handler, a
// value that is not a string of 1 to 4,096 characters, a second token and anything after close() are
// ignored.
class TokenGate
{
  public:
    // The token when this call is the one accepted.
    std::optional<QString> accept(const QString &handler, const QString &value);
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

  private:
    bool m_closed = false;
};

} // namespace turnstile

// The embedded web view that shows the Turnstile page. The real one (a web engine view with an
// off-the-record profile, locked to the page) lives in its own source; tests put a fake in place
// through setFactory().
class TurnstileView : public QWidget
{
    Q_OBJECT

  public:
    using Factory = std::function<TurnstileView *(QWidget *parent)>;
    // The factory in force; by default it makes the web engine view.
    static Factory factory();
    // Replaces the factory (an empty one restores the default); gives the previous one.
    static Factory setFactory(Factory factory);

    using QWidget::QWidget;

    // Loads the page text under `baseUrl`.
    virtual void loadPage(const QString &html, const QUrl &baseUrl) = 0;
    // Stops delivering calls of the named handler.
    virtual void removeHandler(const QString &name) = 0;

  Q_SIGNALS:
    // The page called a handler with one value (already limited to what the bridge accepts).
    void handlerCalled(const QString &name, const QString &value);
    // The page did not load, or loaded without the provider's challenge: nothing will be shown.
    void loadFailed();
};

// The challenge for a site key, or in its place, when it does not load, "Failed to load captcha. Tap the
// image to refresh" (object name "turnstileLoadFailed"), a tap on which loads it again.
class TurnstileChallenge : public QWidget
{
    Q_OBJECT

  public:
    TurnstileChallenge(const QString &siteKey, QWidget *parent = nullptr);

    TurnstileView *view() const { return m_view; }
    QAbstractButton *failureNotice() const { return m_failure; }
    bool hasFailed() const;
    // Loads the page again in place of the notice.
    void reload();

  private:
    QString m_html;
    QUrl m_baseUrl;
    QPointer<TurnstileView> m_view;
    QAbstractButton *m_failure = nullptr;
    QStackedLayout *m_stack = nullptr;
};

// The dialog: "Security verification" over the challenge, a Cancel action; closes with the token. Cancel
// and Escape close it without one.
class PpanelTurnstileDialog : public QWidget
{
    Q_OBJECT

  public:
    explicit PpanelTurnstileDialog(const QString &siteKey, QWidget *parent = nullptr);
    ~PpanelTurnstileDialog() override;

    TurnstileView *view() const { return m_view; }
    TurnstileChallenge *challenge() const { return m_challenge; }
    QAbstractButton *cancelButton() const { return m_cancel; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void finish(std::optional<QString> token);

    TurnstileChallenge *m_challenge = nullptr;
    QPointer<TurnstileView> m_view;
    QAbstractButton *m_cancel = nullptr;
    turnstile::TokenGate m_gate;
};

// Shows the dialog for the trimmed site key, not closed by a click outside, and completes with the
// token, or nothing when it was closed without one. A blank key completes with nothing at once.
QCoro::Task<std::optional<QString>> showPpanelTurnstileDialog(QWidget *context, QString siteKey);

// The challenge inline in a form, `height` high; every token it delivers goes to `onToken`. A blank
// site key gives an empty view of no size and delivers nothing.
class PpanelTurnstileInline : public QWidget
{
    Q_OBJECT

  public:
    PpanelTurnstileInline(const QString &siteKey, std::function<void(const QString &)> onToken, int height = 72,
                          QWidget *parent = nullptr);
    ~PpanelTurnstileInline() override;

    TurnstileView *view() const { return m_view; }
    TurnstileChallenge *challenge() const { return m_challenge; }
    QSize sizeHint() const override;
    // Whether the focus ring around the challenge shows: the keyboard put the focus inside its view.
    bool focusRingShown() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    TurnstileChallenge *m_challenge = nullptr;
    QPointer<TurnstileView> m_view;
    std::function<void(const QString &)> m_onToken;
    int m_height;
};
