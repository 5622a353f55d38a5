#pragma once

#include "common/clock.h"
#include "common/completer.h"
#include "pages/auth/auth_layout_page.h"
#include "pages/auth/panel_login_success.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace store {
class Store;
}

class AuthFormErrorBanner;
class AuthFormFrame;
class AuthPageBackground;
class AuthPasswordField;
class AuthSpinner;
class LoginPageToolbar;
class OutlinedTextField;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

// The sign-in page of the panel account ("/login"). Besides signing in it drives the bootstrap a
// sign-in needs: a silent load of the remote configuration and a reachable panel host when it opens,
// a manual retry, and after a failed manual retry up to five automatic retries with growing waits and
// a visible count-down. A successful sign-in saves the e-mail and password (encrypted) for the silent
// sign-in of the next start and hands over to completePanelLogin.
class LoginPage : public AuthLayoutPage
{
    Q_OBJECT

  public:
    static constexpr int retryLimit = 5;
    // At most this wide the page uses its mobile layout.

    explicit LoginPage(store::Store &store, QWidget *parent = nullptr);
    ~LoginPage() override;

    // The wait before automatic retry number `count` + 1: 2 × 2^count seconds, within 2 … 32.
    static int retryWaitSeconds(int count);

    // Starts the sign-in as the button does (nothing while one runs). Completes when it has ended.
    QCoro::Task<> login();
    // The retry button: cancels a scheduled automatic retry and starts a manual load.
    void retryNow();

    // State, for the frame and for tests.
    bool isSigningIn() const { return m_signingIn; }
    bool isConfigLoading() const { return m_configLoading; }
    bool isConfigFailed() const { return m_configFailed; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    int retryCount() const { return m_retryCount; }
    bool isAutoRetryActive() const { return m_autoRetryActive; }
    std::optional<int> countdown() const { return m_countdown; }
    // The text of the count-down pill, empty while it is hidden.
    QString countdownText() const;
    // The tooltip of the retry button.
    QString retryTooltip() const;
    // Which form the sign-in button has: "signingIn", "configLoading" or "action".
    QString buttonForm() const;
    // Completes when the configuration load running now (if any) has finished.
    QCoro::Task<> awaitConfigLoad();
    // Completes when the saved credentials have been read into the fields.
    QCoro::Task<> awaitPrefill();
    // Back from a password reset: the address just reset, with the password field empty for the new
    // password. Saved credentials of another address never fill in over it.
    void showResetAccount(const QString &email);

    OutlinedTextField *emailField() const { return m_email; }
    AuthPasswordField *passwordField() const { return m_password; }
    QAbstractButton *loginButton() const { return m_loginButton; }
    QAbstractButton *registerLink() const { return m_registerLink; }
    QAbstractButton *forgotLink() const { return m_forgotLink; }
    QAbstractButton *retryButton() const { return m_retryButton; }
    QWidget *configCluster() const { return m_cluster; }
    QWidget *loadingBadge() const { return m_badge; }
    QWidget *countdownPill() const { return m_pill; }
    AuthFormErrorBanner *errorBanner() const { return m_banner; }
    LoginPageToolbar *toolbar() const { return m_toolbar; }

  Q_SIGNALS:
    // Any change of the state above.
    void stateChanged();

  private:
    void buildForm();
    void buildCluster();
    void arrange(bool mobile) override;
    void applyTexts() override;
    void refresh();
    void placeOverlays() override;
    void setError(std::optional<QString> message);

    void syncOssUiFromService();
    void onRemoteConfigChanged();
    QCoro::Task<> prefillSavedCredentials();
    void initializeApp();
    QCoro::Task<> loadOssConfig(bool isManualRetry = false, bool silent = false);
    QCoro::Task<> loadOssConfigImpl(bool isManualRetry, bool silent);
    QString availabilityErrorMessage() const;
    void scheduleRetry();
    void cancelAutoRetry(bool fromDispose = false);
    QCoro::Task<> saveCredentials(QString email, QString password);

    store::Store &m_store;

    bool m_signingIn = false;
    bool m_configLoading = false;
    bool m_configFailed = false;
    std::shared_ptr<Completer<>> m_inFlight;
    std::shared_ptr<Completer<>> m_prefilled;
    std::optional<QString> m_errorMessage;
    int m_retryCount = 0;
    bool m_autoRetryActive = false;
    std::optional<int> m_countdown;
    std::optional<Timer> m_retryTimer;

    LoginPageToolbar *m_toolbar = nullptr;

    // The form, moved between the two layouts.
    QWidget *m_form = nullptr;
    QVBoxLayout *m_formLayout = nullptr;
    QSpacerItem *m_fieldGap = nullptr;
    QSpacerItem *m_buttonGap = nullptr;
    AuthFormErrorBanner *m_banner = nullptr;
    // The space under the banner: 16 while it shows, none otherwise.
    QSpacerItem *m_bannerGap = nullptr;
    OutlinedTextField *m_email = nullptr;
    AuthPasswordField *m_password = nullptr;
    QAbstractButton *m_loginButton = nullptr;
    QAbstractButton *m_registerLink = nullptr;
    QAbstractButton *m_forgotLink = nullptr;

    // The configuration cluster in the top-right corner.
    QWidget *m_cluster = nullptr;
    QWidget *m_badge = nullptr;
    QWidget *m_pill = nullptr;
    QLabel *m_pillText = nullptr;
    QAbstractButton *m_retryButton = nullptr;
    AuthSpinner *m_retrySpinner = nullptr;
    AuthSpinner *m_badgeSpinner = nullptr;
    AuthSpinner *m_pillSpinner = nullptr;

    QMetaObject::Connection m_remoteConfigConnection;
};
