#include "pages/auth/reset_password_page.h"

#include "api/api_service.h"
#include "l10n/app_localizations.h"
#include "pages/auth/account_form_rules.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/turnstile.h"
#include "providers/status_manager.h"
#include "widgets/outlined_text_field.h"

#include <QVBoxLayout>

ResetPasswordPage::ResetPasswordPage(store::Store &store, QWidget *parent)
    : AuthFormPage(store, Icons::lock_reset, parent)
{
    setObjectName(QStringLiteral("resetPasswordPage"));
    const AppLocalizations &l = appLocalizations();
    m_countdown = new EmailCountdownController(this);
    QVBoxLayout *rows = formLayout();
    const auto gap = [this, rows](int height) {
        auto *spacer = new QWidget(form());
        spacer->setFixedHeight(height);
        rows->addWidget(spacer);
        return spacer;
    };

    // No format check and nothing trimmed: the panel judges the address as typed.
    m_email = makeAuthFormField(
        l.email(), l.pleaseInputEmail(),
        [](const QString &text) -> std::optional<QString> {
            if (text.isEmpty())
                return appLocalizations().pleaseInputEmail();
            return std::nullopt;
        },
        form());
    m_email->setObjectName(QStringLiteral("emailField"));
    rows->addWidget(m_email);
    m_fieldGaps.append(gap(16));

    m_code = new AuthVerificationCodeField(
        l.emailVerificationCode(), m_countdown,
        [](const QString &text) -> std::optional<QString> {
            if (text.isEmpty())
                return appLocalizations().pleaseInputEmailCode();
            return std::nullopt;
        },
        form());
    rows->addWidget(m_code);
    m_fieldGaps.append(gap(16));
    connect(m_code, &AuthVerificationCodeField::sendRequested, this, [this] {
        auto sending = sendEmailCode();
        Q_UNUSED(sending);
    });

    AuthPasswordField::Options options;
    options.label = l.newPassword();
    options.hint = l.pleaseInputNewPassword();
    options.emptyMessage = l.pleaseInputNewPassword();
    options.validator = [](const QString &text) { return accountforms::validateNewPassword(text); };
    m_password = new AuthPasswordField(options, form());
    m_password->setObjectName(QStringLiteral("passwordField"));
    rows->addWidget(m_password);
    m_buttonGap = gap(24);

    m_submit = new AuthSubmitButton(AuthSubmitButton::Look{.icon = Icons::lock_reset,
                                                           .fontSize = 18,
                                                           .weight = QFont::Bold,
                                                           .letterSpacing = 1.0,
                                                           .iconSize = 20,
                                                           .spinnerSize = 24},
                                    form());
    m_submit->setObjectName(QStringLiteral("resetButton"));
    rows->addWidget(m_submit);
    gap(18);
    m_footer = new AuthFooterLink(form());
    rows->addWidget(m_footer);

    const auto start = [this] {
        auto resetting = submit();
        Q_UNUSED(resetting);
    };
    connect(m_submit, &QAbstractButton::clicked, this, start);
    connect(m_password, &AuthPasswordField::submitted, this, start);
    connect(m_email, &OutlinedTextField::enterPressed, this,
            [this] { m_code->field()->editor()->setFocus(); });
    connect(m_code->field(), &OutlinedTextField::enterPressed, this,
            [this] { m_password->field()->editor()->setFocus(); });
    connect(m_footer, &AuthFooterLink::clicked, this, [this] { requestLeave(); });
    setTabOrder(m_email->editor(), m_code->field()->editor());
    setTabOrder(m_code->field()->editor(), m_code->sendButton());
    setTabOrder(m_code->sendButton(), m_password->field()->editor());
    setTabOrder(m_password->field()->editor(), m_submit);
    retranslate();
    finishBuilding();
    refresh();
}

ResetPasswordPage::~ResetPasswordPage() = default;

QString ResetPasswordPage::titleText() const
{
    return appLocalizations().retrievePassword();
}

QString ResetPasswordPage::subtitleText() const
{
    return appLocalizations().resetPasswordDesc();
}

void ResetPasswordPage::retranslate()
{
    const AppLocalizations &l = appLocalizations();
    m_email->setTexts(l.email(), l.pleaseInputEmail());
    m_code->setLabel(l.emailVerificationCode());
    m_password->field()->setTexts(l.newPassword(), l.pleaseInputNewPassword());
    m_submit->setText(l.resetPassword());
    m_footer->setTexts(l.rememberPassword(), l.backToLogin());
}

void ResetPasswordPage::layoutChanged(bool mobile)
{
    for (QWidget *gap : m_fieldGaps)
        gap->setFixedHeight(mobile ? 14 : 16);
    m_buttonGap->setFixedHeight(mobile ? 12 : 24);
}

void ResetPasswordPage::refresh()
{
    m_submit->setBusy(m_submitting);
    m_code->sendButton()->setSending(m_sendingCode);
    Q_EMIT stateChanged();
}

QCoro::Task<> ResetPasswordPage::sendEmailCode()
{
    QPointer<ResetPasswordPage> self(this);
    auto sending = sendAuthEmailVerificationCode(
        this, m_countdown, m_email->text(),
        [self](std::optional<QString> error) {
            if (self)
                self->setError(std::move(error));
        },
        [self](bool sending) {
            if (!self)
                return;
            self->m_sendingCode = sending;
            self->refresh();
        },
        std::nullopt, true);
    co_await std::move(sending);
}

QCoro::Task<> ResetPasswordPage::submit()
{
    // One reset at a time, from the button and from the password field's done action alike.
    if (m_submitting)
        co_return;
    const bool emailValid = m_email->validate();
    const bool codeValid = m_code->validate();
    const bool passwordValid = m_password->validate();
    if (!emailValid || !codeValid || !passwordValid)
        co_return;

    QPointer<ResetPasswordPage> self(this);
    m_submitting = true;
    setError(std::nullopt);
    refresh();
    try {
        QString cfToken;
        if (apiService()._isPpanel()) {
            // A PPanel site that verifies resets refuses them without a Turnstile answer: ask for one
            // first, as sign-in does.
            auto fetching = apiService().fetchEmailWhitelistConfig();
            const nlohmann::ordered_json settings = co_await std::move(fetching);
            if (!self)
                co_return;
            const auto flag = settings.find("enable_reset_turnstile");
            const bool wanted = flag != settings.end() && isRegistrationSwitchOn(*flag);
            QString siteKey;
            if (const auto key = settings.find("turnstile_site_key"); key != settings.end() && key->is_string())
                siteKey = QString::fromStdString(key->get<std::string>()).trimmed();
            if (wanted && !siteKey.isEmpty()) {
                auto asking = showPpanelTurnstileDialog(this, siteKey);
                const std::optional<QString> token = co_await std::move(asking);
                if (!self)
                    co_return;
                if (!token || token->trimmed().isEmpty()) {
                    setError(appLocalizations().securityVerificationRequired());
                    m_submitting = false;
                    refresh();
                    co_return;
                }
                cfToken = token->trimmed();
            }
        }
        auto resetting = apiService().resetPassword(m_email->text(), m_code->text(),
                                                    m_password->text().trimmed(), cfToken);
        co_await std::move(resetting);
        if (!self)
            co_return;
        showSuccessNotifier(appLocalizations().resetPasswordSuccess());
        m_submitting = false;
        refresh();
        Q_EMIT passwordReset(m_email->text().trimmed());
        if (!self)
            co_return;
        requestLeave();
        co_return;
    } catch (...) {
        if (self)
            self->setError(formatPanelError(std::current_exception()));
    }
    if (!self)
        co_return;
    m_submitting = false;
    refresh();
}
