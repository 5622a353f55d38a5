#pragma once

#include "common/completer.h"
#include "pages/auth/account_form_rules.h"
#include "pages/auth/auth_form_page.h"

#include <QCoro/QCoroTask>
#include <memory>

class AuthFooterLink;
class AuthPasswordField;
class AuthSubmitButton;
class AuthVerificationCodeField;
class EmailCountdownController;
class OutlinedTextField;

// The password reset page ("/reset_password"): the e-mail, a code mailed to it and the new password.
// After a reset it closes with "Password reset successfully, please login again"; the stored sign-in
// credentials stay as they were.
class ResetPasswordPage : public AuthFormPage
{
    Q_OBJECT

  public:
    explicit ResetPasswordPage(store::Store &store, QWidget *parent = nullptr);
    ~ResetPasswordPage() override;

    // The reset button or the done action of the password field; a submit while a reset runs does
    // nothing. Completes when it has ended.
    QCoro::Task<> submit();
    QCoro::Task<> sendEmailCode();

    // Completes once the site's settings, read when the page opens, are in (whatever the outcome).
    QCoro::Task<> awaitSettings();
    const RegistrationSettings &settings() const { return m_settings; }
    bool isSubmitting() const { return m_submitting; }
    bool isSendingCode() const { return m_sendingCode; }
    OutlinedTextField *emailField() const { return m_email; }
    AuthVerificationCodeField *emailCodeField() const { return m_code; }
    AuthPasswordField *passwordField() const { return m_password; }
    AuthSubmitButton *resetButton() const { return m_submit; }
    EmailCountdownController *countdown() const { return m_countdown; }
    AuthFooterLink *footer() const { return m_footer; }

  Q_SIGNALS:
    // The panel took the new password for `email`; sent just before the page asks to leave.
    void passwordReset(const QString &email);

  protected:
    QString titleText() const override;
    QString subtitleText() const override;
    void retranslate() override;
    void layoutChanged(bool mobile) override;

  private:
    void refresh();
    // The site's settings as the panel gives them now (kept from the last read when that fails).
    QCoro::Task<RegistrationSettings> readSettings();

    RegistrationSettings m_settings;
    std::shared_ptr<Completer<>> m_settingsRead;
    bool m_submitting = false;
    bool m_sendingCode = false;
    EmailCountdownController *m_countdown = nullptr;
    OutlinedTextField *m_email = nullptr;
    AuthVerificationCodeField *m_code = nullptr;
    AuthPasswordField *m_password = nullptr;
    AuthSubmitButton *m_submit = nullptr;
    AuthFooterLink *m_footer = nullptr;
    QList<QWidget *> m_fieldGaps;
    QWidget *m_buttonGap = nullptr;
};
