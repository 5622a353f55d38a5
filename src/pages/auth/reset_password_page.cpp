/*
 * Builds the form and runs its two requests as QCoro coroutines, sendEmailCode for the mailed code
 * and submit for the reset. The constructor lays out the rows, wires Enter, the tab chain and the
 * buttons, then starts a first read of the site's settings. Both requests read the settings again
 * first, since these decide whether a Turnstile answer is needed or the form must refuse.
 * m_submitting and m_sendingCode block a second run, and refresh carries them to the buttons. The
 * page can be deleted during a wait, so the coroutines check a QPointer before touching it again.
 */
#include "pages/auth/reset_password_page.h"

#include "api/api_service.h"
#include "l10n/app_localizations.h"
#include "pages/auth/account_form_rules.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/turnstile.h"
#include "providers/status_manager.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/outlined_text_field.h"

#include <QVBoxLayout>

// retranslate and refresh use the fields without a null check, so both are called only after the
// last row exists.
ResetPasswordPage::ResetPasswordPage(store::Store &store, QWidget *parent)
    : AuthFormPage(store, Icons::lock_reset, 16, parent)
{
    setObjectName(QStringLiteral("resetPasswordPage"));
    const AppLocalizations &l = appLocalizations();
    m_countdown = new EmailCountdownController(this);
    QVBoxLayout *rows = formLayout();
    // Adds a spacer row and returns it. Those kept in m_fieldGaps and m_buttonGap are resized by
    // layoutChanged; the 18 above the footer is not kept and is the same in both layouts.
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
            // Looked up at validation time instead of captured, so the message is in the language
            // current at that moment.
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
        // Dropping the task does not stop the coroutine: QCoro starts it at once and its frame
        // lives until it ends, possibly longer than the page.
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
    // Tab stops at the send button between the code and the password, while Enter in the code
    // field goes straight to the password.
    chainTabStops({m_email->editor(), m_code->field()->editor(), m_code->sendButton(), m_password->field()->editor(),
                   m_password->toggle(), m_submit});
    retranslate();
    finishBuilding();
    refresh();

    // The site's settings say whether a code needs a human check first, or one this program cannot
    // show; the form stays usable while they load.
    m_settingsRead = std::make_shared<Completer<>>();
    // The page and the completer are parameters, not captures: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement, before a suspended read resumes.
    auto reading = [](QPointer<ResetPasswordPage> self, std::shared_ptr<Completer<>> read) -> QCoro::Task<> {
        // Without a known host the read would start a host search of its own: left to the first request.
        const std::optional<QString> &base = ApiService::apiBaseUrl();
        if (!base || base->isEmpty()) {
            // Completed on this path too, or awaitSettings would wait for a read that never
            // started.
            read->complete();
            co_return;
        }
        auto settings = self->readSettings();
        const bool unsupported = (co_await std::move(settings)).unsupportedCheck;
        if (self && unsupported)
            self->setError(appLocalizations().captchaUnsupportedUseWebsite());
        // Reached even when the page is gone or the read failed: the frame shares ownership of the
        // completer, and readSettings swallows its errors.
        read->complete();
    }(QPointer<ResetPasswordPage>(this), m_settingsRead);
    Q_UNUSED(reading);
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
    // The wide values, 16 here and 24 for the button, match the heights the constructor starts
    // with.
    for (QWidget *gap : m_fieldGaps)
        gap->setFixedHeight(mobile ? 14 : 16);
    m_buttonGap->setFixedHeight(mobile ? 12 : 24);
}

// Has to follow a change of m_submitting or m_sendingCode, because the buttons do not watch the
// flags themselves.
void ResetPasswordPage::refresh()
{
    m_submit->setBusy(m_submitting);
    m_code->sendButton()->setSending(m_sendingCode);
    Q_EMIT stateChanged();
}

QCoro::Task<> ResetPasswordPage::awaitSettings()
{
    // A local share of the completer keeps it alive if the page is deleted during the wait.
    auto read = m_settingsRead;
    co_await *read;
}

QCoro::Task<RegistrationSettings> ResetPasswordPage::readSettings()
{
    QPointer<ResetPasswordPage> self(this);
    // Starts from the last known settings, held in the frame, so a failed fetch returns those and
    // needs no access to the page.
    RegistrationSettings settings = m_settings;
    try {
        // Kept by the remote-configuration service after the first read: no request after that.
        auto fetching = apiService().fetchEmailWhitelistConfig();
        settings = RegistrationSettings::fromCommConfig(co_await std::move(fetching));
    } catch (...) {
        // Unknown settings ask for nothing more: the panel's own answer to the request will tell.
    }
    if (self)
        self->m_settings = settings;
    co_return settings;
}

QCoro::Task<> ResetPasswordPage::sendEmailCode()
{
    if (m_sendingCode)
        co_return;
    QPointer<ResetPasswordPage> self(this);
    // The button stays off while the settings are read, so a second press sends no second code.
    m_sendingCode = true;
    refresh();
    auto reading = readSettings();
    const RegistrationSettings settings = co_await std::move(reading);
    if (!self)
        co_return;
    // Cleared before the branches below: the refusal returns with the button usable again, and
    // otherwise the sending callback takes the flag over.
    m_sendingCode = false;
    refresh();
    if (settings.unsupportedCheck) {
        setError(appLocalizations().captchaUnsupportedUseWebsite());
        co_return;
    }
    // Stays empty when the settings ask for no check before a code.
    AuthHumanCheck check;
    if (settings.codeTurnstile) {
        // The key is copied and the page held weakly, since the check is run later by the helper;
        // with the page gone the dialog gets no context widget.
        check = [self, key = settings.siteKey] {
            return showPpanelTurnstileDialog(self ? static_cast<QWidget *>(self.data()) : nullptr, key);
        };
    }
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
        std::nullopt, true, std::move(check));
    co_await std::move(sending);
}

QCoro::Task<> ResetPasswordPage::submit()
{
    // One reset at a time, from the button and from the password field's done action alike.
    if (m_submitting)
        co_return;
    // The three results are taken before they are tested. Joined with && in one condition, an
    // empty e-mail would keep the code and the password from being validated at all.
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
        auto reading = readSettings();
        const RegistrationSettings settings = co_await std::move(reading);
        if (!self)
            co_return;
        if (settings.unsupportedCheck) {
            setError(appLocalizations().captchaUnsupportedUseWebsite());
            m_submitting = false;
            refresh();
            co_return;
        }
        // A site that verifies resets refuses them without a Turnstile answer: ask for one first, as
        // sign-in does.
        QString cfToken;
        // Without this setting cfToken stays empty and is passed to resetPassword that way.
        if (settings.resetTurnstile) {
            auto asking = showPpanelTurnstileDialog(this, settings.siteKey);
            const std::optional<QString> token = co_await std::move(asking);
            if (!self)
                co_return;
            // A cancelled dialog and a token of blanks end alike: an error is shown, the busy
            // state is lifted and no reset is requested.
            if (!token || token->trimmed().isEmpty()) {
                setError(appLocalizations().securityVerificationRequired());
                m_submitting = false;
                refresh();
                co_return;
            }
            cfToken = token->trimmed();
        }
        // The e-mail and the code go out as typed, but the password loses its outer blanks: "
        // abc12345 " is sent as "abc12345".
        auto resetting = apiService().resetPassword(m_email->text(), m_code->text(),
                                                    m_password->text().trimmed(), cfToken);
        co_await std::move(resetting);
        if (!self)
            co_return;
        showNotifier(appLocalizations().resetPasswordSuccess());
        // The busy state ends before the signal, so a receiver that looks at the page finds it
        // idle.
        m_submitting = false;
        refresh();
        Q_EMIT passwordReset(m_email->text().trimmed());
        // A slot on passwordReset may have deleted the page, so it is checked once more before
        // requestLeave.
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
    // Only a caught exception leads here, as the other paths return inside the try block. The form
    // becomes usable again for another attempt.
    m_submitting = false;
    refresh();
}
