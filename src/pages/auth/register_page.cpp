/*
 * Shows the registration form and takes a new user from empty fields to the signed-in home page.
 * The form is built first with its optional rows hidden; the site's settings arrive later and
 * decide which checks are shown, validated and sent. State is kept in members and refresh() copies
 * it into the widgets, so a change of state needs a call to it. The network steps are coroutines
 * that hold a QPointer to the page and test it after a wait before touching members again.
 * Submitting validates, registers, stores the credentials and signs in.
 */
#include "pages/auth/register_page.h"

#include "api/api_service.h"
#include "api/captcha_challenge.h"
#include "common/common_print.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/turnstile.h"
#include "providers/status_manager.h"
#include "remote_config/config_service.h"
#include "widgets/keyboard_focus.h"
#include "widgets/outlined_text_field.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <typeinfo>
#include <vector>

namespace {

bool registerPageHasBaseUrl()
{
    const std::optional<QString> &base = ApiService::apiBaseUrl();
    return base && !base->isEmpty();
}

// An already finished task without an answer. sendEmailCode() returns it from its check when the
// page has gone, where takeTurnstileToken() can no longer be called.
QCoro::Task<std::optional<QString>> noTurnstileAnswer()
{
    co_return std::nullopt;
}

// The kind of a failure, for log lines that must not quote what failed.
QString failureKind(std::exception_ptr error)
{
    // An exception_ptr can be inspected only by throwing it again. It must not be null here, which
    // holds when it is taken inside a catch block.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // typeid on the reference gives the class that was really thrown, not std::exception,
        // because that base is polymorphic.
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

} // namespace

// ---- CaptchaImageTile --------------------------------------------------------------------------------

CaptchaImageTile::CaptchaImageTile(QWidget *parent) : KeyboardFocusShown(parent)
{
    setObjectName(QStringLiteral("captchaTile"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(104, 44);
    // A press loads a new picture.
    applyWithLanguage(this, [this] { setAccessibleName(appLocalizations().registerCaptcha()); });
    // update() has several overloads; this picks the one without arguments.
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void CaptchaImageTile::setImage(const std::optional<QByteArray> &bytes)
{
    // Cleared first, so that missing, empty, refused or undecodable bytes leave a null image,
    // which paintEvent() shows as the refresh icon.
    m_image = QImage();
    if (bytes && !bytes->isEmpty()) {
        // The panel client has checked the size already; the reader's own limit stays as a second bound.
        QBuffer buffer;
        buffer.setData(*bytes);
        QImageReader reader(&buffer);
        // Asked before read(), so a picture that declares too large a side is turned away before
        // its pixels are decoded. A picture whose size is not reported goes on to read().
        const QSize size = reader.size();
        // Never a drawing (it could name a local file for the renderer to read).
        const bool drawing = reader.format().startsWith("svg");
        if (!drawing && (!size.isValid() || (size.width() <= PpanelCaptcha::maxImageSide &&
                                             size.height() <= PpanelCaptcha::maxImageSide)))
            m_image = reader.read();
    }
    update();
}

void CaptchaImageTile::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel in on each side puts the 1-wide border on whole pixels: the 104 by 44 tile
    // gives a box of 103 by 43 starting at 0.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 12, 12);
    painter.fillPath(outline, style::withOpacity(theme.colors().surfaceContainerHighest, 0.45));
    if (!m_image.isNull()) {
        // The clip is for the picture alone; restore() lifts it again before the hover layer and
        // the border are drawn.
        painter.save();
        painter.setClipPath(outline);
        // Cover: the image fills the tile, cut at the longer side.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so the overflow is cut evenly. A 200 by 100 picture in the 103 by 43 box scales
        // by 0.515 to 103 by 51.5; its top lies at 22 - 25.75 = -3.75, which cuts 4.25 off above
        // and below.
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, m_image);
        painter.restore();
    } else {
        paintIcon(painter, Icons::refresh,
                      QRectF(box.center().x() - 11, box.center().y() - 11, 22, 22), theme.colors().primary);
    }
    if (underMouse() || isDown())
        painter.fillPath(outline, style::withOpacity(theme.colors().onSurface, style::stateLayer::hover));
    painter.setPen(
        QPen(focusShown() ? theme.colors().primary : style::withOpacity(theme.colors().outlineVariant, 0.55),
             focusShown() ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

// ---- RegisterPage ------------------------------------------------------------------------------------

RegisterPage::RegisterPage(store::Store &store, QWidget *parent)
    : AuthFormPage(store, Icons::person_add, 12, parent)
{
    setObjectName(QStringLiteral("registerPage"));
    // Must exist before initConfig() starts, which takes its own reference to it; likewise the
    // countdown below must exist before buildForm() hands it to the code field.
    m_settingsLoaded = std::make_shared<Completer<>>();
    m_countdown = new EmailCountdownController(this);
    buildForm();
    setLoading(true);
    finishBuilding();
    // Opening: the settings and the copied invitation code, side by side.
    auto loading = initConfig();
    Q_UNUSED(loading);
    auto checking = checkClipboardForInviteCode();
    Q_UNUSED(checking);
}

RegisterPage::~RegisterPage() = default;

QString RegisterPage::titleText() const
{
    return appLocalizations().createAccount();
}

QString RegisterPage::subtitleText() const
{
    return appLocalizations().joinUs();
}

// Creates every row that does not depend on the settings, top to bottom, and wires its signals.
// The whitelist e-mail field and the challenge are put in between later by applySettings(), which
// finds their places by the rows made here.
void RegisterPage::buildForm()
{
    const AppLocalizations &l = appLocalizations();
    QVBoxLayout *rows = formLayout();
    const auto addRow = [this, rows](QWidget *row, int gap) {
        if (gap > 0) {
            // The gap is a widget, not a layout spacing, so that it can be hidden with its row.
            // The property names that row for refresh() and layoutChanged(), which would otherwise
            // not know which gap belongs to which row.
            auto *spacer = new QWidget(form());
            spacer->setFixedHeight(gap);
            spacer->setProperty("gapBefore", QVariant::fromValue<QObject *>(row));
            m_gaps.append(spacer);
            rows->addWidget(spacer);
        }
        rows->addWidget(row);
    };

    m_email = makeAuthFormField(
        l.email(), l.pleaseInputFullEmail(),
        [](const QString &text) { return validateRegistrationEmail(text, false, std::nullopt); }, form());
    m_email->setObjectName(QStringLiteral("emailField"));
    addRow(m_email, 0);

    AuthPasswordField::Options passwordOptions;
    passwordOptions.minLength = 8;
    passwordOptions.validator = [](const QString &text) {
        return accountforms::validateRegistrationPassword(text);
    };
    m_password = new AuthPasswordField(passwordOptions, form());
    m_password->setObjectName(QStringLiteral("passwordField"));
    addRow(m_password, 16);

    m_invite = makeAuthFormField(
        l.inviteCodeInput(), l.inviteCodeInputDesc(),
        [this](const QString &text) -> std::optional<QString> {
            // Reads the settings when it runs, so the rule changes as soon as applySettings() has
            // stored new ones; until then the code is optional unless the default says otherwise.
            if (m_settings.inviteForce && text.isEmpty())
                return appLocalizations().inviteCodeInputRequiredDesc();
            return std::nullopt;
        },
        form());
    m_invite->setObjectName(QStringLiteral("inviteField"));
    addRow(m_invite, 16);

    m_captchaRow = new QWidget(form());
    m_captchaRow->setObjectName(QStringLiteral("captchaRow"));
    auto *captchaLayout = new QHBoxLayout(m_captchaRow);
    captchaLayout->setContentsMargins(0, 0, 0, 0);
    captchaLayout->setSpacing(8);
    m_captchaAnswer = makeAuthFormField(
        l.registerCaptcha(), l.registerCaptchaHint(),
        [](const QString &text) -> std::optional<QString> {
            if (text.trimmed().isEmpty())
                return appLocalizations().pleaseInputRegisterCaptcha();
            return std::nullopt;
        },
        m_captchaRow);
    m_captchaAnswer->setObjectName(QStringLiteral("captchaField"));
    captchaLayout->addWidget(m_captchaAnswer, 1, Qt::AlignTop);
    m_captchaTile = new CaptchaImageTile(m_captchaRow);
    // The tile sits centred on the answer's box, below its floating label.
    auto *tileColumn = new QVBoxLayout;
    tileColumn->setContentsMargins(0, 0, 0, 0);
    // Owned by the column layout once added. placeTile keeps the bare pointer and adjusts the
    // spacer whenever the answer field's height changes, so the spacer must stay in that layout as
    // long as the field lives.
    auto *tileOffset = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    tileColumn->addItem(tileOffset);
    tileColumn->addWidget(m_captchaTile);
    tileColumn->addStretch(1);
    captchaLayout->addLayout(tileColumn);
    const auto placeTile = [this, tileOffset] {
        centreBesideFieldBox(m_captchaAnswer, tileOffset, m_captchaTile->height());
    };
    placeTile();
    connect(m_captchaAnswer, &OutlinedTextField::heightChanged, this, placeTile);
    connect(m_captchaTile, &QAbstractButton::clicked, this, [this] {
        auto loading = loadCaptcha();
        Q_UNUSED(loading);
    });
    // Hidden until the settings ask for it; the same goes for the challenge label and the code
    // row.
    m_captchaRow->hide();
    addRow(m_captchaRow, 16);

    m_turnstileLabel = new QLabel(form());
    m_turnstileLabel->setTextFormat(Qt::PlainText);
    m_turnstileLabel->hide();
    addRow(m_turnstileLabel, 16);

    m_code = new AuthVerificationCodeField(
        l.emailVerificationCode(), m_countdown,
        [](const QString &text) -> std::optional<QString> {
            if (text.isEmpty())
                return appLocalizations().pleaseInputEmailCode();
            return std::nullopt;
        },
        form());
    m_code->hide();
    connect(m_code, &AuthVerificationCodeField::sendRequested, this, [this] {
        auto sending = sendEmailCode();
        Q_UNUSED(sending);
    });
    addRow(m_code, 16);

    m_submit = new AuthSubmitButton(
        AuthSubmitButton::Look{.icon = Icons::person_add, .fontSize = 16, .weight = QFont::DemiBold},
        form());
    m_submit->setObjectName(QStringLiteral("registerButton"));
    connect(m_submit, &QAbstractButton::clicked, this, [this] {
        auto registering = submit();
        Q_UNUSED(registering);
    });
    addRow(m_submit, 24);

    m_footer = new AuthFooterLink(form());
    connect(m_footer, &AuthFooterLink::clicked, this, [this] { requestLeave(); });
    addRow(m_footer, 12);
    // Runs after all rows have been hidden or left shown, since each gap takes its state from its
    // row.
    for (QWidget *gap : m_gaps) {
        auto *row = qobject_cast<QWidget *>(gap->property("gapBefore").value<QObject *>());
        gap->setVisible(row && !row->isHidden());
    }
    // The whitelist e-mail field does not exist yet; applySettings() connects it to the same
    // handler when it makes it.
    for (OutlinedTextField *field : {m_email, m_invite, m_captchaAnswer, m_code->field()})
        connect(field, &OutlinedTextField::enterPressed, this, [this, field] { enterPressedIn(field); });
    connect(m_password, &AuthPasswordField::submitted, this, [this] { enterPressedIn(m_password->field()); });
    retranslate();
}

// Enter moves to the next field on show and submits from the last one. The list is made anew at
// each press, because the settings can change the rows after the form was built.
void RegisterPage::enterPressedIn(OutlinedTextField *field)
{
    // In reading order; which rows show depends on the site's settings.
    QList<OutlinedTextField *> shown;
    // The whitelist field is null until the settings bring suffixes, and from then on the plain
    // e-mail field is hidden, so one of the two takes part at a time.
    for (QWidget *row : std::initializer_list<QWidget *>{m_whitelistEmail, m_email, m_password, m_invite,
                                                         m_captchaRow, m_code}) {
        if (!row || row->isHidden())
            continue;
        // Rows made of several widgets are replaced by the text field inside them, as that is what
        // the caller passes and what takes the focus. The cast at the end is right only for the
        // rows that are text fields themselves: the plain e-mail and the invitation code.
        if (row == m_whitelistEmail)
            shown.append(m_whitelistEmail->field());
        else if (row == m_password)
            shown.append(m_password->field());
        else if (row == m_captchaRow)
            shown.append(m_captchaAnswer);
        else if (row == m_code)
            shown.append(m_code->field());
        else
            shown.append(static_cast<OutlinedTextField *>(row));
    }
    // With e-mail, password and invitation code on show, Enter in the password (1 of 0 to 2) moves
    // to index 2; there 3 < 3 fails and the form is submitted. A field not in the list gives -1
    // and submits too.
    const qsizetype at = shown.indexOf(field);
    if (at >= 0 && at + 1 < shown.size()) {
        shown[at + 1]->editor()->setFocus(Qt::TabFocusReason);
        return;
    }
    auto registering = submit();
    Q_UNUSED(registering);
}

void RegisterPage::placeChallengeInTabOrder()
{
    if (!m_turnstile)
        return;
    // The chain starts at the captcha tile, the last stop above the challenge, even while the tile
    // is hidden: hidden widgets keep their place in the focus chain and are passed over.
    std::vector<QWidget *> stops{m_captchaTile};
    for (QWidget *widget : m_turnstile->findChildren<QWidget *>()) {
        // A widget with a focus proxy hands its focus on, so it would be no stop of its own.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            stops.push_back(widget);
    }
    // Links the stops pair by pair: with tile, A and B that is tile to A, then A to B. If the
    // challenge has no stop yet, the loop does nothing.
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

bool RegisterPage::focusNextPrevChild(bool next)
{
    // The check's web view makes the widget that takes its keys only once its page is up, and that one
    // joins the focus chain at its end.
    placeChallengeInTabOrder();
    return AuthFormPage::focusNextPrevChild(next);
}

void RegisterPage::layoutChanged(bool mobile)
{
    for (QWidget *gap : m_gaps) {
        QObject *row = gap->property("gapBefore").value<QObject *>();
        // The submit row gets the wider gap and the footer keeps the 12 it was built with; the
        // rest go from 16 on the desktop to 14 on the mobile layout.
        if (row == m_submit)
            gap->setFixedHeight(mobile ? 12 : 24);
        else if (row != m_footer)
            gap->setFixedHeight(mobile ? 14 : 16);
    }
    // The label above the challenge belongs to the desktop layout only.
    refresh();
}

// Sets the texts in the current language and the label's theme font and colour. It also runs at
// the end of buildForm(), before any settings exist, and again from applySettings(), because the
// invitation field's wording depends on whether a code is required.
void RegisterPage::retranslate()
{
    const AppLocalizations &l = appLocalizations();
    const style::Theme &theme = style::Theme::current();
    m_email->setTexts(l.email(), l.pleaseInputFullEmail());
    if (m_whitelistEmail)
        m_whitelistEmail->setTexts(l.email(), l.emailInput());
    if (m_settings.inviteForce)
        m_invite->setTexts(l.inviteCodeInputRequired(), l.inviteCodeInputRequiredDesc());
    else
        m_invite->setTexts(l.inviteCodeInput(), l.inviteCodeInputDesc());
    m_captchaAnswer->setTexts(l.registerCaptcha(), l.registerCaptchaHint());
    m_code->setLabel(l.emailVerificationCode());
    // The trailing underscore is there because register is a reserved word in C++.
    m_submit->setText(l.register_());
    m_footer->setTexts(l.alreadyHaveAccount(), l.backToLogin());
    // The PC layout's label above the challenge (AuthFormFieldStyle.pcLabel).
    m_turnstileLabel->setText(l.securityVerification());
    QFont label = theme.font(style::TextRole::bodyLarge);
    style::setTextPixelSize(label, 15);
    style::setTextWeight(label, QFont::Medium);
    m_turnstileLabel->setFont(label);
    QPalette palette = m_turnstileLabel->palette();
    palette.setColor(QPalette::WindowText, style::withOpacity(theme.colors().onSurface, 0.9));
    m_turnstileLabel->setPalette(palette);
    m_turnstileLabel->setContentsMargins(0, 0, 0, 6);
}

// The one place where the page's state reaches the widgets. It can be called at any time after
// buildForm() and as often as needed, since it only sets what the members say.
void RegisterPage::refresh()
{
    m_submit->setBusy(m_submitting);
    m_code->sendButton()->setSending(m_sendingCode);
    m_captchaTile->setImage(m_captchaImage);
    // Without a site key the challenge widget is not created, so its label must stay away as well.
    const bool turnstileShown = m_settings.turnstile && !m_settings.siteKey.isEmpty();
    // Labelled in both layouts: on the narrow card an unlabelled challenge (or the room it keeps while
    // loading) reads as a gap.
    m_turnstileLabel->setVisible(turnstileShown);
    if (m_turnstile)
        m_turnstile->setVisible(turnstileShown);
    m_captchaRow->setVisible(m_settings.captcha);
    m_code->setVisible(m_settings.emailVerify);
    m_email->setVisible(!m_whitelistEmail);
    for (QWidget *gap : m_gaps) {
        auto *row = qobject_cast<QWidget *>(gap->property("gapBefore").value<QObject *>());
        // isHidden() tells whether the row itself was hidden. isVisible() would also be false for
        // every row while the page is not on screen yet, and all gaps would collapse. The rows
        // must have been set above first.
        gap->setVisible(row && !row->isHidden());
    }
    Q_EMIT stateChanged();
}

QString RegisterPage::resolvedEmail() const
{
    if (m_whitelistEmail && !m_settings.whitelist.isEmpty())
        return m_whitelistEmail->resolvedEmail();
    return m_email->text().trimmed();
}

// ---- Settings ----------------------------------------------------------------------------------------

QCoro::Task<> RegisterPage::awaitSettings()
{
    // The local reference keeps the completer alive during the wait, even if the page is destroyed
    // meanwhile. initConfig() completes it after a failure too, so a waiter learns that loading
    // has ended, not that it succeeded.
    auto loaded = m_settingsLoaded;
    co_await *loaded;
}

QCoro::Task<> RegisterPage::initConfig()
{
    // The pointer tells after each wait whether the page still exists, and the reference to the
    // completer lets its waiters be released when it does not.
    QPointer<RegisterPage> self(this);
    auto loaded = m_settingsLoaded;
    try {
        if (!registerPageHasBaseUrl()) {
            auto ensuring = configService().ensureOssConfigLoaded();
            co_await std::move(ensuring);
        }
        if (!self) {
            loaded->complete();
            co_return;
        }
        // Asked again because the configuration load can end without yielding an address. Its last
        // error is then shown if there is one, else a general message.
        if (!registerPageHasBaseUrl()) {
            const std::optional<QString> &last = configService().lastHostError();
            setError(last && !last->isEmpty() ? *last : appLocalizations().cannotConnectApiHost());
        } else {
            auto fetching = apiService().fetchEmailWhitelistConfig();
            const nlohmann::ordered_json config = co_await std::move(fetching);
            if (self)
                self->applySettings(config);
        }
    } catch (...) {
        if (self)
            self->setError(formatPanelError(std::current_exception()));
    }
    // Reached after success and failure alike, so the loading state ends either way.
    if (self) {
        self->setLoading(false);
        self->refresh();
    }
    // Comes last, so that waiters find the settings applied and the loading state over.
    loaded->complete();
}

// Turns the fetched configuration into form state: it adds the rows that depend on it, then
// updates texts and visibility. The order matters, since retranslate() and refresh() read the
// settings and the widgets made here.
void RegisterPage::applySettings(const nlohmann::ordered_json &config)
{
    m_settings = RegistrationSettings::fromCommConfig(config);
    // A token gained before these settings is not carried over to them.
    m_turnstileToken.reset();
    // The first allowed suffix is the preselected one; no whitelist means no suffix.
    m_initialSuffix =
        m_settings.whitelist.isEmpty() ? std::nullopt : std::optional<QString>(m_settings.whitelist.first());
    const AppLocalizations &l = appLocalizations();
    if (!m_settings.whitelist.isEmpty()) {
        if (!m_whitelistEmail) {
            const std::optional<QString> initial = m_initialSuffix;
            m_whitelistEmail = new AuthWhitelistEmailField(
                l.email(), l.emailInput(),
                [initial](const QString &text) { return validateRegistrationEmail(text, true, initial); },
                form());
            m_whitelistEmail->setObjectName(QStringLiteral("whitelistEmailField"));
            connect(m_whitelistEmail, &AuthWhitelistEmailField::enterPressed, this,
                    [this] { enterPressedIn(m_whitelistEmail->field()); });
            // Placed directly after the plain e-mail field, which refresh() then hides, so the new
            // field appears in the same spot and the password's gap still follows it.
            formLayout()->insertWidget(formLayout()->indexOf(m_email) + 1, m_whitelistEmail);
        }
        m_whitelistEmail->setSuffixes(m_settings.whitelist, m_initialSuffix);
        // Made after the rest of the form (its field anew with each set of suffixes): Tab reaches it
        // where it is shown, in place of the plain e-mail field.
        chainTabStops({m_email->editor(), m_whitelistEmail->field()->editor(), m_whitelistEmail->suffixButton()});
    }
    // The web view of the challenge is made only when the challenge is shown.
    if (m_settings.turnstile && !m_settings.siteKey.isEmpty() && !m_turnstile) {
        QPointer<RegisterPage> self(this);
        // The challenge reports its token at a time of its own choosing, hence the guarded pointer
        // in the callback. The token waits in the member until takeTurnstileToken() uses it up.
        m_turnstile = new PpanelTurnstileInline(
            m_settings.siteKey,
            [self](const QString &token) {
                if (self)
                    self->m_turnstileToken = token;
            },
            72, form());
        m_turnstile->setObjectName(QStringLiteral("turnstileInline"));
        formLayout()->insertWidget(formLayout()->indexOf(m_turnstileLabel) + 1, m_turnstile);
        placeChallengeInTabOrder();
    }
    // Said before anything is typed: every code request and registration would be refused.
    if (m_settings.unsupportedCheck)
        setError(l.captchaUnsupportedUseWebsite());
    retranslate();
    refresh();
    if (m_settings.captcha) {
        // After the form has been laid out once.
        QPointer<RegisterPage> self(this);
        // Queued, so it runs from the event loop after the current call has returned.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                auto loading = self->loadCaptcha();
                Q_UNUSED(loading);
            },
            Qt::QueuedConnection);
    }
}

// Fetches a new captcha, at the start, on a press of the tile and after a failed registration. It
// does nothing when the site has no captcha.
QCoro::Task<> RegisterPage::loadCaptcha()
{
    if (!m_settings.captcha)
        co_return;
    QPointer<RegisterPage> self(this);
    try {
        auto generating = apiService().fetchPpanelCaptchaGenerate();
        CaptchaChallenge challenge = co_await std::move(generating);
        if (!self)
            co_return;
        // Identifier and picture are replaced together, with no wait between them, because the
        // answer is sent along with the identifier and has to match the picture on show. After a
        // failed fetch both keep their earlier values.
        m_captchaId = challenge.id;
        m_captchaImage = challenge.imageBytes;
    } catch (...) {
        if (!self)
            co_return;
        setError(formatPanelError(std::current_exception()));
    }
    refresh();
}

// ---- Invitation code from the clipboard --------------------------------------------------------------

QCoro::Task<> RegisterPage::checkClipboardForInviteCode()
{
    QPointer<RegisterPage> self(this);
    try {
        // Read once; only the code found in it is kept.
        std::optional<QString> code;
        {
            // The inner scope drops the copied text before the delay; as a local of the coroutine
            // it would otherwise stay in memory through the wait.
            const QString copied = QGuiApplication::clipboard()->text().trimmed();
            if (copied.isEmpty())
                co_return;
            code = extractInviteCode(copied);
        }
        if (!code)
            co_return;
        co_await appClock().delay(inviteFillDelay);
        if (!self)
            co_return;
        // The user may have typed a code during the delay, and that one is kept.
        if (!m_invite->text().trimmed().isEmpty())
            co_return;
        m_invite->setText(*code);
        showNotifier(appLocalizations().inviteCodeAutoFilled() + QStringLiteral(": ") + *code, std::nullopt,
                     inviteFilledMessageDuration, MessageTone::themePrimary);
    } catch (...) {
        // The log text says that checking the clipboard failed; the kind of the exception stands
        // in for its message.
        commonPrint().log(QStringLiteral("检查剪贴板失败: ") + failureKind(std::current_exception()),
                          LogLevel::warning);
    }
}

// ---- E-mail code -------------------------------------------------------------------------------------

QCoro::Task<> RegisterPage::sendEmailCode()
{
    if (m_settings.unsupportedCheck) {
        setError(appLocalizations().captchaUnsupportedUseWebsite());
        co_return;
    }
    QPointer<RegisterPage> self(this);
    AuthHumanCheck check;
    // The check stays empty when the site wants no challenge for codes. Otherwise it is asked for
    // a token when needed, and its two branches return the same task type so that the conditional
    // compiles.
    if (m_settings.codeTurnstile)
        check = [self] { return self ? self->takeTurnstileToken() : noTurnstileAnswer(); };
    // The shared routine reports through the two callbacks, which may be called after the page has
    // gone and so test the pointer first. The sending flag reaches the button through refresh().
    auto sending = sendAuthEmailVerificationCode(
        this, m_countdown, resolvedEmail(),
        [self](std::optional<QString> error) {
            if (!self)
                return;
            self->setError(std::move(error));
        },
        [self](bool sending) {
            if (!self)
                return;
            self->m_sendingCode = sending;
            self->refresh();
        },
        appLocalizations().emailInput(), false, std::move(check));
    co_await std::move(sending);
}

// ---- Registering -------------------------------------------------------------------------------------

QCoro::Task<> RegisterPage::submit()
{
    // The button and the Enter key both lead here; a second call during a running attempt is
    // dropped.
    if (m_submitting)
        co_return;
    if (m_settings.unsupportedCheck) {
        setError(appLocalizations().captchaUnsupportedUseWebsite());
        co_return;
    }
    // Every field shows its message at once.
    bool valid = true;
    // validate() stands to the left of && on purpose: the other way round, the first invalid field
    // would short-circuit the calls for the rest and their messages would not show.
    if (m_whitelistEmail && !m_whitelistEmail->isHidden())
        valid = m_whitelistEmail->validate() && valid;
    else
        valid = m_email->validate() && valid;
    valid = m_password->validate() && valid;
    valid = m_invite->validate() && valid;
    if (m_settings.captcha)
        valid = m_captchaAnswer->validate() && valid;
    if (m_settings.emailVerify)
        valid = m_code->validate() && valid;
    if (!valid)
        co_return;
    // Without an identifier no captcha has been loaded, so the typed answer could not be matched
    // to a picture.
    if (m_settings.captcha && (!m_captchaId || m_captchaId->isEmpty())) {
        setError(appLocalizations().captchaLoadFailedRefresh());
        co_return;
    }

    QPointer<RegisterPage> self(this);
    // Set before the first wait, otherwise a second press could start another registration.
    m_submitting = true;
    setError(std::nullopt);
    refresh();

    // All inputs are copied before the waits, so that edits made meanwhile cannot mix into the
    // request and the stored login matches the registered one. Checks that are switched off are
    // sent as empty strings.
    const QString email = resolvedEmail();
    // Sign-in sends the password trimmed, so the account is made (and stored) with that one.
    const QString password = m_password->text().trimmed();
    const QString invite = m_invite->text();
    const QString emailCode = m_settings.emailVerify ? m_code->text() : QString();
    const QString captchaId = m_settings.captcha ? m_captchaId.value_or(QString()) : QString();
    const QString captcha = m_settings.captcha ? m_captchaAnswer->text().trimmed() : QString();
    bool registered = false;
    // The exception is kept for later because co_await is not allowed inside a catch block, and
    // the handling below has to wait for a new captcha.
    std::exception_ptr failure;
    try {
        QString token;
        if (m_settings.turnstile) {
            auto taking = takeTurnstileToken();
            const std::optional<QString> answer = co_await std::move(taking);
            if (!self)
                co_return;
            // The challenge was left without an answer. This path returns before the end of the
            // method, so it has to clear the busy state itself.
            if (!answer || answer->trimmed().isEmpty()) {
                m_submitting = false;
                setError(appLocalizations().securityVerificationRequired());
                refresh();
                co_return;
            }
            token = answer->trimmed();
        }
        auto registering =
            apiService().registerAccount(captcha, captchaId, token, email, emailCode, invite, password);
        co_await std::move(registering);
        // Stored only once the registration has gone through, so a refused attempt leaves the
        // saved login as it was. No page member is used from here to the end of the block, so the
        // saving goes on even if the page closes.
        auto savingEmail = securePreferences().setString(QStringLiteral("email"), email);
        co_await std::move(savingEmail);
        auto savingPassword = securePreferences().setString(QStringLiteral("password"), password);
        co_await std::move(savingPassword);
        registered = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self)
            co_return;
        setError(formatPanelError(failure));
        // A fresh challenge for the next attempt: the answered captcha and the used token are spent.
        if (m_settings.captcha) {
            auto reloading = loadCaptcha();
            // Awaited, so the button stays busy until the new picture is there or its loading has
            // failed.
            co_await std::move(reloading);
            if (!self)
                co_return;
        }
        if (m_settings.turnstile)
            m_turnstileToken.reset();
    }
    // Signing in needs the page for its messages and its route, so it is skipped if the page has
    // gone; the account and the stored login remain.
    if (registered && self) {
        auto signingIn = loginAfterRegister(email, password);
        co_await std::move(signingIn);
    }
    if (!self)
        co_return;
    m_submitting = false;
    refresh();
}

// Hands out a token for one use. The inline challenge's token is taken and cleared at once: a
// stored " abc " returns "abc", and the next call finds nothing and opens the dialog unless the
// inline challenge has reported again. Both sendEmailCode() and submit() draw on it, so a token
// used for the code is not sent again with the registration.
QCoro::Task<std::optional<QString>> RegisterPage::takeTurnstileToken()
{
    const QString stored = m_turnstileToken.value_or(QString()).trimmed();
    m_turnstileToken.reset();
    if (!stored.isEmpty())
        co_return stored;
    auto asking = showPpanelTurnstileDialog(this, m_settings.siteKey);
    co_return co_await std::move(asking);
}

// The strings are taken by value so that the coroutine holds its own copies across the waits.
// Failures are caught here and shown on the page, which lets submit() go on to clear its busy
// state.
QCoro::Task<> RegisterPage::loginAfterRegister(QString email, QString password)
{
    QPointer<RegisterPage> self(this);
    try {
        auto signingIn = apiService().login(email, password);
        co_await std::move(signingIn);
        if (!self)
            co_return;
        // Opens the home page as the only route, so that going back does not lead to this form or
        // the sign-in page below it.
        auto handOff = completePanelLogin(this, m_store, PanelLoginNavigation::resetStack);
        co_await std::move(handOff);
    } catch (...) {
        if (self)
            self->setError(formatPanelError(std::current_exception()));
    }
}
