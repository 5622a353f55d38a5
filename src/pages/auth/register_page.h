#pragma once

#include "common/completer.h"
#include "pages/auth/account_form_rules.h"
#include "pages/auth/auth_form_page.h"
#include "widgets/keyboard_focus.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <memory>
#include <optional>

class AuthPasswordField;
class AuthSubmitButton;
class AuthFooterLink;
class AuthVerificationCodeField;
class AuthWhitelistEmailField;
class EmailCountdownController;
class OutlinedTextField;
class PpanelTurnstileInline;
class QLabel;

// The panel's image captcha beside its answer field: 104 × 44, corner radius 12, the image scaled to
// cover the tile, or a refresh icon without one. A tap asks for a new captcha.
class CaptchaImageTile : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    explicit CaptchaImageTile(QWidget *parent = nullptr);

    // The image as the panel sent it; nothing (or bytes that do not decode) shows the refresh icon.
    void setImage(const std::optional<QByteArray> &bytes);
    bool hasImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override { return {104, 44}; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QImage m_image;
};

// The registration page ("/register"). It reads the panel's registration settings and shows the rows
// they ask for (e-mail code, required invitation code, image captcha, the Turnstile check, a whitelist
// of e-mail domains), fills the invitation code from a copied invitation link, registers in the panel's
// dialect and signs the new account in, which leaves the home frame as the only route.
class RegisterPage : public AuthFormPage
{
    Q_OBJECT

  public:
    // The wait before a copied invitation code is filled in.
    static constexpr std::chrono::milliseconds inviteFillDelay{500};
    // How long the message that a code was filled in stays.
    static constexpr std::chrono::milliseconds inviteFilledMessageDuration{2000};

    explicit RegisterPage(store::Store &store, QWidget *parent = nullptr);
    ~RegisterPage() override;

    // Completes once the settings load has ended (whatever its outcome).
    QCoro::Task<> awaitSettings();
    // The Register button (nothing while a registration runs). Completes when it has ended.
    QCoro::Task<> submit();
    // The send button of the e-mail code.
    QCoro::Task<> sendEmailCode();
    // A new captcha (nothing while the captcha is off).
    QCoro::Task<> loadCaptcha();

    const RegistrationSettings &settings() const { return m_settings; }
    bool isSubmitting() const { return m_submitting; }
    bool isSendingCode() const { return m_sendingCode; }
    std::optional<QString> turnstileToken() const { return m_turnstileToken; }
    std::optional<QString> captchaId() const { return m_captchaId; }
    // The address registration sends: the whitelisted field's composition, else the trimmed e-mail text.
    QString resolvedEmail() const;

    OutlinedTextField *emailField() const { return m_email; }
    AuthWhitelistEmailField *whitelistEmailField() const { return m_whitelistEmail; }
    AuthPasswordField *passwordField() const { return m_password; }
    OutlinedTextField *inviteField() const { return m_invite; }
    QWidget *captchaRow() const { return m_captchaRow; }
    OutlinedTextField *captchaField() const { return m_captchaAnswer; }
    CaptchaImageTile *captchaTile() const { return m_captchaTile; }
    PpanelTurnstileInline *turnstileInline() const { return m_turnstile; }
    AuthVerificationCodeField *emailCodeField() const { return m_code; }
    EmailCountdownController *countdown() const { return m_countdown; }
    AuthSubmitButton *registerButton() const { return m_submit; }
    AuthFooterLink *footer() const { return m_footer; }

  protected:
    QString titleText() const override;
    QString subtitleText() const override;
    void retranslate() override;
    void layoutChanged(bool mobile) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void buildForm();
    QCoro::Task<> initConfig();
    void applySettings(const nlohmann::ordered_json &config);
    QCoro::Task<> checkClipboardForInviteCode();
    QCoro::Task<> loginAfterRegister(QString email, QString password);
    // The Turnstile answer for one request: the one the inline check delivered, else one asked for in
    // the dialog (nothing when it was closed without one). An answer is good for one request, so the
    // stored one is forgotten once taken.
    QCoro::Task<std::optional<QString>> takeTurnstileToken();
    void refresh();
    // Enter in a field: the focus goes on to the next field shown, and the last one registers.
    void enterPressedIn(OutlinedTextField *field);
    // Puts the security check's stops in their reading place in the focus chain: after the image captcha,
    // before the e-mail code.
    void placeChallengeInTabOrder();

    RegistrationSettings m_settings;
    bool m_submitting = false;
    bool m_sendingCode = false;
    std::optional<QString> m_turnstileToken;
    std::optional<QString> m_captchaId;
    std::optional<QByteArray> m_captchaImage;
    std::optional<QString> m_initialSuffix;
    std::shared_ptr<Completer<>> m_settingsLoaded;

    EmailCountdownController *m_countdown = nullptr;
    OutlinedTextField *m_email = nullptr;
    AuthWhitelistEmailField *m_whitelistEmail = nullptr;
    AuthPasswordField *m_password = nullptr;
    OutlinedTextField *m_invite = nullptr;
    QWidget *m_captchaRow = nullptr;
    OutlinedTextField *m_captchaAnswer = nullptr;
    CaptchaImageTile *m_captchaTile = nullptr;
    QLabel *m_turnstileLabel = nullptr;
    PpanelTurnstileInline *m_turnstile = nullptr;
    AuthVerificationCodeField *m_code = nullptr;
    AuthSubmitButton *m_submit = nullptr;
    AuthFooterLink *m_footer = nullptr;
    QList<QWidget *> m_gaps;
};
