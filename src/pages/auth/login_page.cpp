/*
 * Shows the sign-in form and, in the top right corner, a cluster that reports on loading the
 * remote configuration. The constructor builds the widgets, then starts two coroutines: one
 * prefills the saved credentials, the other loads the configuration silently. Loads, retries and
 * sign-in change a few flags and the error text, and refresh() turns these into what is visible,
 * so a change shows only once refresh() has run. A failed load that is not silent starts a
 * countdown, whose last tick starts the next load. Coroutines that go on after an await check a
 * QPointer before they touch the page again.
 */
#include "pages/auth/login_page.h"

#include "api/api_service.h"
#include "common/common_print.h"
#include "common/secure_preferences.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/auth/auth_form_frame.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_toolbar.h"
#include "pages/auth/turnstile.h"
#include "providers/shell_state.h"
#include "remote_config/config_service.h"
#include "widgets/busy_button.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr char kBrand[] = "Morvane";

// The content of everything filled with the primary colour: in a dark scheme the primary colour is
// light, so white on it would not read.
QColor onPrimary()
{
    return style::Theme::current().colors().onPrimary;
}

void setColor(QWidget *widget, const QColor &color)
{
    // Both roles are set so that one helper serves labels, which paint with WindowText, and
    // buttons, which paint with ButtonText.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Without this QLabel guesses the format and would render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The full-width sign-in button: primary, 52 high, corner radius 12, content in the on-primary colour. It has exactly one
// of three forms: a spinner while signing in, a small spinner with "Loading config..." while the
// configuration loads without a panel base URL, else "Login" with a log-in icon.
class SubmitButton : public BusyButton<KeyboardFocusShown<QAbstractButton>>
{
  public:
    enum class Form { action, configLoading, signingIn };

    explicit SubmitButton(QWidget *parent) : BusyButton(parent)
    {
        setObjectName(QStringLiteral("loginButton"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Full width down to the narrowest card: its width hint is no minimum, or the form would be laid
        // out wider than the card and its fields measured at a width they are not given.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(52);
        m_spinner = new AuthSpinner(24, onPrimary(), this);
        m_spinner->hide();
        // The spinner holds a colour of its own, so a theme change has to hand it the new one; the
        // button reads its colours afresh in paintEvent.
        connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
            m_spinner->setColor(onPrimary());
            update();
        });
        connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { setText(label()); });
        setText(label());
    }

    Form form() const { return m_form; }
    void setForm(Form form)
    {
        // The order matters: label() reads m_form, and placeSpinner() needs the new text and the
        // new spinner size to work out the position.
        m_form = form;
        setText(label());
        // Signing in, it keeps the focus; until the configuration has loaded there is nothing to press.
        setEnabled(form != Form::configLoading);
        setWorking(form == Form::signingIn);
        const int diameter = form == Form::signingIn ? 24 : 16;
        m_spinner->setFixedSize(diameter, diameter);
        m_spinner->setVisible(form != Form::action);
        placeSpinner();
        update();
    }
    QSize sizeHint() const override { return {320, 52}; }

  protected:
    void resizeEvent(QResizeEvent *) override { placeSpinner(); }
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor content = theme.colors().onPrimary;
        QColor fill = theme.colors().primary;
        // The two busy forms share a faded fill and ignore hover and press, so the button does not
        // look as if it would react.
        if (m_form != Form::action)
            fill = style::withOpacity(fill, 0.7);
        else if (isDown())
            fill = style::blend(fill, content, style::stateLayer::pressed);
        else if (underMouse())
            fill = style::blend(fill, content, style::stateLayer::hover);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        // The ring lies 3 inside the edge, and its radius of 9 is the outer 12 less those 3, which
        // keeps the two curves parallel.
        if (focusShown() && m_form == Form::action) {
            painter.setPen(QPen(style::withOpacity(content, 0.8), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 9, 9);
        }
        painter.setPen(content);
        // The spinner child is the whole content here, though text() still holds the sign-in
        // label.
        if (m_form == Form::signingIn)
            return;
        QFont font = theme.font(style::TextRole::titleMedium);
        if (m_form == Form::configLoading) {
            style::setTextPixelSize(font, 15);
            painter.setFont(font);
            const QString text = this->text();
            const int textWidth = QFontMetrics(font).horizontalAdvance(text);
            // Spinner (16), gap (8) and text are centred as one block, and the text starts after
            // the first two. At a width of 320 with text 120 wide the block is 144 wide and begins
            // at 88, so the text begins at 112. placeSpinner() puts the spinner at the same 88.
            const int left = (width() - (16 + 8 + textWidth)) / 2 + 16 + 8;
            painter.drawText(QRect(left, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
            return;
        }
        style::setTextPixelSize(font, 18);
        style::setTextWeight(font, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        painter.setFont(font);
        const QString text = this->text();
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        // Text, gap (8) and icon (20) are centred together. At a width of 320 with text 60 wide
        // the block is 88 wide: the text begins at 116 and the icon at 184, ending at 204, which
        // leaves 116 free on the right as well.
        const int left = (width() - (textWidth + 8 + 20)) / 2;
        painter.drawText(QRect(left, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        paintIcon(painter, Icons::login, QRectF(left + textWidth + 8, (height() - 20) / 2.0, 20, 20), content);
    }
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

  private:
    // The words painted on the button, which are also its name: while signing in it shows only a spinner
    // and is still the sign-in button.
    QString label() const
    {
        return m_form == Form::configLoading ? appLocalizations().loadingConfig()
                                             : appLocalizations().login();
    }

    void placeSpinner()
    {
        // Repeats the font and the sums of paintEvent for the loading form. If one changes, the
        // other must follow, or spinner and words drift apart.
        const QSize s = m_spinner->size();
        if (m_form == Form::configLoading) {
            QFont font = style::Theme::current().font(style::TextRole::titleMedium);
            style::setTextPixelSize(font, 15);
            const int textWidth = QFontMetrics(font).horizontalAdvance(text());
            m_spinner->move((width() - (16 + 8 + textWidth)) / 2, (height() - s.height()) / 2);
        } else {
            m_spinner->move((width() - s.width()) / 2, (height() - s.height()) / 2);
        }
    }

    Form m_form = Form::action;
    AuthSpinner *m_spinner = nullptr;
};

// A text link in the primary colour, semi-bold, after an 18-point icon.
class LinkButton : public KeyboardFocusShown<QAbstractButton>
{
  public:
    LinkButton(IconName icon, QWidget *parent) : KeyboardFocusShown(parent), m_icon(icon)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override
    {
        // Left margin, icon, gap, text and right margin. The text width is rounded up, as a
        // fraction cut off could make the label end in an ellipsis at its own preferred size: 70.3
        // becomes 71 and the hint 111.
        return {8 + 18 + 6 + int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text()))) + 8, 40};
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || focusShown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::withOpacity(theme.colors().primary, style::stateLayer::hover));
            painter.drawRoundedRect(QRectF(rect()), 20, 20);
        }
        paintIcon(painter, m_icon, QRectF(8, (height() - 18) / 2.0, 18, 18), theme.colors().primary);
        painter.setFont(labelFont());
        painter.setPen(theme.colors().primary);
        // Two links share a narrow card's row: a long label ends in an ellipsis rather than at the edge.
        const QRect label(8 + 18 + 6, 0, std::max(0, width() - (8 + 18 + 6)), height());
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
    }
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

  private:
    static QFont labelFont()
    {
        QFont font = style::Theme::current().font(style::TextRole::labelLarge);
        style::setTextWeight(font, QFont::DemiBold);
        return font;
    }
    IconName m_icon;
};

// A rounded box in the primary colour (the loading badge and the count-down pill).
class PrimaryBox : public QWidget
{
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::Theme::current().colors().primary);
        // Half the height caps the radius, so a low box gets round ends: 40 high gives 12, 20 high
        // gives 10.
        const qreal radius = std::min<qreal>(12, height() / 2.0);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// The retry button of the cluster: a refresh icon, or a spinner while loading.
class RetryButton : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit RetryButton(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setObjectName(QStringLiteral("retryButton"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
    }
    // A plain flag that does not repaint by itself; refresh() sets it and calls update()
    // afterwards.
    bool loading = false;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = style::Theme::current().colors().primary;
        if (underMouse() && isEnabled())
            fill = style::blend(fill, onPrimary(), style::stateLayer::hover);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        if (focusShown() && isEnabled())
            paintFocusLook(painter, QRectF(rect()), 12, onPrimary());
        // While loading the icon is left out, since the spinner child that buildCluster() places
        // takes up the same 20 by 20 square.
        if (!loading)
            paintIcon(painter, Icons::refresh, QRectF(10, 10, 20, 20), onPrimary());
    }
};

QString trimmedOrEmpty(const std::optional<QString> &value)
{
    return value ? value->trimmed() : QString();
}

bool hasBaseUrl()
{
    // The base URL is static in ApiService, not kept by the page. A blank one counts as missing,
    // which makes refresh() show the loading form and login() check availability first.
    const std::optional<QString> &base = ApiService::apiBaseUrl();
    return base && !base->trimmed().isEmpty();
}

QString footerText()
{
    return QString::fromLatin1(kBrand);
}

} // namespace

LoginPage::LoginPage(store::Store &store, QWidget *parent) : AuthLayoutPage(parent), m_store(store)
{
    setObjectName(QStringLiteral("loginPage"));
    // Created before the prefill starts, and shared with it, so awaitPrefill() has something to
    // wait on from the beginning.
    m_prefilled = std::make_shared<Completer<>>();
    m_background = new AuthPageBackground(this);
    m_background->setSeed(m_store.read(effectivePrimaryColorProvider));
    // The brand on the left of the desktop layout and above the card of the mobile one, with a footer.
    m_frame = new AuthFormFrame(
        {.icon = Icons::security, .desktopMargin = 32, .wrapTitles = false, .mobileHeading = true, .footers = true},
        this);
    buildForm();
    buildCluster();
    m_toolbar = new LoginPageToolbar(m_store, true, this);
    // arrange() and applyTexts() dereference the toolbar, the frame and the form's parts, so all
    // of these are built before a layout is applied.
    applyLayout(false);

    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        // applyTexts() derives text colours from the background's header colour, so the new seed
        // goes in first.
        m_background->setSeed(m_store.read(effectivePrimaryColorProvider));
        applyTexts();
    });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { applyTexts(); });

    // Opening: listen to the remote configuration, take over a host the gate already found, prefill the
    // saved credentials and start the silent configuration load.
    m_remoteConfigConnection =
        connect(&remoteConfigSource(), &RemoteConfigSource::changed, this, [this] { onRemoteConfigChanged(); });
    // Clears the flags if the host is already known. The silent load below then finds the same and
    // returns without another check.
    syncOssUiFromService();
    auto prefill = prefillSavedCredentials();
    Q_UNUSED(prefill);
    initializeApp();
    refresh();
}

LoginPage::~LoginPage()
{
    disconnect(m_remoteConfigConnection);
    // The argument skips refresh(), which would otherwise update widgets and emit stateChanged
    // from a page that is being destroyed.
    cancelAutoRetry(true);
}

int LoginPage::retryWaitSeconds(int count)
{
    // The wait doubles with each failure and stops at 32: counts 0 to 4 give 2, 4, 8, 16 and 32
    // seconds, and 5 or more gives 64, which is cut to 32. The fixed value from 5 on keeps the
    // shift small however high the count goes, and a negative count is treated as 0.
    const qint64 wait = count >= 5 ? 64 : qint64(2) << std::max(0, count);
    return int(std::clamp<qint64>(wait, 2, 32));
}

// ---- Building --------------------------------------------------------------------------------------

void LoginPage::buildForm()
{
    const AppLocalizations &l = appLocalizations();
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("loginForm"));
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    m_formLayout->setSpacing(0);

    m_banner = new AuthFormErrorBanner(m_form);
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    m_banner->setHostDetailEnabled(true);
    m_banner->hide();
    m_formLayout->addWidget(m_banner);
    // The spacing after the banner belongs to it: none while no error shows.
    m_bannerGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_formLayout->addItem(m_bannerGap);

    // The message is looked up when the validator runs, not captured here, so it comes in the
    // language of that moment. Only an empty text is refused; whether the address is well formed
    // is not checked.
    m_email = makeAuthFormField(l.email(), l.pleaseInputYourEmail(), [](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return appLocalizations().pleaseInputEmail();
        return std::nullopt;
    });
    m_email->setObjectName(QStringLiteral("emailField"));
    m_formLayout->addWidget(m_email);
    m_fieldGap = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_formLayout->addItem(m_fieldGap);

    m_password = new AuthPasswordField(m_form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_formLayout->addWidget(m_password);
    m_buttonGap = new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_formLayout->addItem(m_buttonGap);

    auto *submit = new SubmitButton(m_form);
    // buttonForm() and refresh() cast this member back to SubmitButton without a check, so no
    // other kind of button may be stored in it.
    m_loginButton = submit;
    m_formLayout->addWidget(submit);
    m_formLayout->addSpacing(15);

    auto *links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    m_registerLink = new LinkButton(Icons::person_add, m_form);
    m_registerLink->setObjectName(QStringLiteral("registerLink"));
    // In a row too short for both, this link gives way (its label ending in "…") rather than push the
    // other past the card's edge.
    m_registerLink->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_forgotLink = new LinkButton(Icons::help_outline, m_form);
    m_forgotLink->setObjectName(QStringLiteral("forgotLink"));
    links->addWidget(m_registerLink);
    // The stretch takes the spare width and so keeps the links at opposite edges of the card.
    links->addStretch(1);
    links->addWidget(m_forgotLink);
    m_formLayout->addLayout(links);

    // Tab moves in reading order. The page starts on the e-mail field.
    chainTabStops({m_email->editor(), m_password->field()->editor(), m_password->toggle(), m_loginButton,
                   m_registerLink, m_forgotLink});
    setStartControl(this, [this] { return m_email->editor(); });

    // A QCoro task starts at once and runs on after its handle is dropped, so the handler can
    // return while the sign-in goes on. Failures of the sign-in end up in the banner, as login()
    // catches them.
    const auto start = [this] {
        auto signingIn = login();
        Q_UNUSED(signingIn);
    };
    connect(m_loginButton, &QAbstractButton::clicked, this, start);
    connect(m_password, &AuthPasswordField::submitted, this, start);
    // Enter in the first field moves on to the password; Enter there submits.
    connect(m_email, &OutlinedTextField::enterPressed, this, [this] { m_password->field()->editor()->setFocus(); });
    connect(m_registerLink, &QAbstractButton::clicked, this, [this] { requestRoute(QStringLiteral("/register")); });
    connect(m_forgotLink, &QAbstractButton::clicked, this,
            [this] { requestRoute(QStringLiteral("/reset_password")); });
}

void LoginPage::buildCluster()
{
    // The cluster's three parts are created together, and refresh() picks which of them show. It
    // has no place in the form's layout: placeOverlays() positions it over the page.
    m_cluster = new QWidget(this);
    m_cluster->setObjectName(QStringLiteral("configCluster"));
    auto *row = new QHBoxLayout(m_cluster);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_badge = new PrimaryBox(m_cluster);
    m_badge->setObjectName(QStringLiteral("loadingBadge"));
    m_badge->setFixedSize(40, 40);
    m_badgeSpinner = new AuthSpinner(20, onPrimary(), m_badge);
    auto *badgeSpinner = m_badgeSpinner;
    // Placed by hand, as the badge has a fixed size and no layout: a spinner of 20 in a box of 40
    // leaves 10 on each side.
    badgeSpinner->move(10, 10);
    row->addWidget(m_badge);

    m_pill = new PrimaryBox(m_cluster);
    m_pill->setObjectName(QStringLiteral("countdownPill"));
    auto *pillRow = new QHBoxLayout(m_pill);
    pillRow->setContentsMargins(12, 8, 12, 8);
    pillRow->setSpacing(8);
    m_pillSpinner = new AuthSpinner(16, onPrimary(), m_pill);
    pillRow->addWidget(m_pillSpinner);
    m_pillText = plainLabel(m_pill);
    QFont pillFont = style::Theme::current().font(style::TextRole::labelMedium);
    style::setTextPixelSize(pillFont, 12);
    m_pillText->setFont(pillFont);
    pillRow->addWidget(m_pillText);
    row->addWidget(m_pill);

    auto *retry = new RetryButton(m_cluster);
    // refresh() casts this member back to RetryButton to set its loading flag, so it must stay
    // one.
    m_retryButton = retry;
    m_retrySpinner = new AuthSpinner(20, onPrimary(), retry);
    m_retrySpinner->move(10, 10);
    m_retrySpinner->hide();
    row->addWidget(retry);
    connect(retry, &QAbstractButton::clicked, this, &LoginPage::retryNow);
}

void LoginPage::arrange(bool mobile)
{
    m_toolbar->setDesktop(!mobile);
    // The gaps are 14 and 12 on mobile, 16 and 24 on desktop. A layout does not notice a spacer's
    // changed size by itself, hence the invalidate() below.
    m_fieldGap->changeSize(0, mobile ? 14 : 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_buttonGap->changeSize(0, mobile ? 12 : 24, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_formLayout->invalidate();
    m_frame->arrange(m_form, mobile);
}

void LoginPage::applyTexts()
{
    // Sets all texts, fonts and colours again from the current theme and language. Running it
    // repeatedly is harmless to the state, since it reads flags and never changes them, and it
    // ends in refresh() because the button, the pill and the tooltip depend on both as well.
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const AppLocalizations &l = appLocalizations();
    const QColor band = m_background->headerColor();
    const QColor onBand = AuthPageColors::foregroundOn(band, colors);
    m_toolbar->setMobileForeground(onBand, AuthPageColors::needsLightForeground(band));
    // The cluster's boxes are primary: their content is on-primary.
    if (m_pillText)
        setColor(m_pillText, colors.onPrimary);
    for (AuthSpinner *spinner : {m_badgeSpinner, m_pillSpinner, m_retrySpinner}) {
        if (spinner)
            spinner->setColor(colors.onPrimary);
    }

    m_frame->setSurface(colors.surface);
    // The page's title as assistive technology names the page, in either layout.
    setWindowTitle(l.login());
    // The frame may have no desktop labels, and the title stands for the whole group: when it
    // exists, the subtitle, panel label and footer are used without a further check. The mobile
    // heading below stands for its group in the same way.
    if (QLabel *title = m_frame->desktopTitle()) {
        QFont font = theme.font(style::TextRole::headlineLarge);
        style::setTextWeight(font, QFont::Bold);
        title->setFont(font);
        title->setText(l.login());
        setColor(title, colors.primary);
        QLabel *subtitle = m_frame->desktopSubtitle();
        subtitle->setFont(theme.font(style::TextRole::bodyLarge));
        subtitle->setText(l.welcomeBackPleaseLoginYourAccount());
        setColor(subtitle, colors.onSurfaceVariant);
        QLabel *brandLabel = m_frame->panelLabel();
        QFont brand = theme.font(style::TextRole::displayMedium);
        style::setTextWeight(brand, QFont::Bold);
        brand.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        brandLabel->setFont(brand);
        brandLabel->setText(QString::fromLatin1(kBrand));
        // White whatever the theme, unlike the mobile brand below, whose colour is chosen to suit
        // the header band.
        setColor(brandLabel, Qt::white);
        QLabel *footerLabel = m_frame->desktopFooter();
        QFont footer = theme.font(style::TextRole::bodySmall);
        style::setTextPixelSize(footer, 12);
        footerLabel->setFont(footer);
        footerLabel->setText(footerText());
        setColor(footerLabel, style::withOpacity(Qt::white, 0.7));
    }
    if (QLabel *brandLabel = m_frame->mobileHeading()) {
        QFont brand = theme.font(style::TextRole::headlineMedium);
        style::setTextWeight(brand, QFont::Bold);
        brand.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        brandLabel->setFont(brand);
        brandLabel->setText(QString::fromLatin1(kBrand));
        setColor(brandLabel, onBand);
        QLabel *brandSubtitle = m_frame->mobileSubheading();
        QFont subtitle = theme.font(style::TextRole::bodyMedium);
        style::setTextPixelSize(subtitle, 14);
        brandSubtitle->setFont(subtitle);
        brandSubtitle->setText(l.joinUs());
        setColor(brandSubtitle, style::withOpacity(onBand, 0.88));
        m_frame->card()->setTexts(l.login(), l.welcomeBackPleaseLoginYourAccount());
        QLabel *footerLabel = m_frame->mobileFooter();
        QFont footer = theme.font(style::TextRole::bodySmall);
        style::setTextPixelSize(footer, 13);
        footerLabel->setFont(footer);
        footerLabel->setText(footerText());
        setColor(footerLabel, colors.onSurfaceVariant);
    }
    m_email->setTexts(l.email(), l.pleaseInputYourEmail());
    m_registerLink->setText(l.registerAccount());
    m_forgotLink->setText(l.forgotPassword());
    // The link's width hint measures the text in the theme's font, so the layout has to ask again
    // even when a theme change left the words as they were.
    m_registerLink->updateGeometry();
    m_forgotLink->updateGeometry();
    refresh();
}

// ---- State shown -----------------------------------------------------------------------------------

QString LoginPage::buttonForm() const
{
    // Asks the button itself rather than the flags, so the answer is the form that refresh() last
    // applied.
    switch (static_cast<SubmitButton *>(m_loginButton)->form()) {
    case SubmitButton::Form::signingIn:
        return QStringLiteral("signingIn");
    case SubmitButton::Form::configLoading:
        return QStringLiteral("configLoading");
    case SubmitButton::Form::action:
        break;
    }
    return QStringLiteral("action");
}

QString LoginPage::countdownText() const
{
    // An empty result is what makes refresh() hide the pill. The number of the try has already
    // been raised by scheduleRetry(), so the first wait shows 2 seconds and try 1.
    if (!m_autoRetryActive || !m_countdown)
        return QString();
    const AppLocalizations &l = appLocalizations();
    const QString wait = l.pleaseWaitSeconds(*m_countdown);
    const QString retry = l.retryWithCount(m_retryCount, retryLimit);
    return wait + QStringLiteral(" · ") + retry;
}

QString LoginPage::retryTooltip() const
{
    const AppLocalizations &l = appLocalizations();
    // During a countdown the press also ends the wait, which the wording then says.
    return m_autoRetryActive ? l.cancelAutoRetryAndRetryNow() : l.tryAgainGetConfig();
}

void LoginPage::refresh()
{
    auto *submit = static_cast<SubmitButton *>(m_loginButton);
    // Signing in comes first, whatever the configuration does. Loading blocks the button only
    // while no base URL is known: with one at hand the user can sign in while the load is still
    // running.
    if (m_signingIn)
        submit->setForm(SubmitButton::Form::signingIn);
    else if (m_configLoading && !hasBaseUrl())
        submit->setForm(SubmitButton::Form::configLoading);
    else
        submit->setForm(SubmitButton::Form::action);

    const bool clusterShown = m_configLoading || m_configFailed;
    m_cluster->setVisible(clusterShown);
    // Four cases follow from the two flags. Loading alone shows the badge. Loading after a failure
    // shows the retry button, disabled and with its spinner. Failed alone shows the retry button,
    // with the pill beside it while a countdown runs. With neither flag the cluster is hidden.
    const bool badgeOnly = m_configLoading && !m_configFailed;
    m_badge->setVisible(clusterShown && badgeOnly);
    const QString pill = countdownText();
    m_pill->setVisible(clusterShown && !badgeOnly && !pill.isEmpty());
    m_pillText->setText(pill);
    // The label's minimum is set from the new text first, then the pill's from its layout, which
    // includes the label. The cluster thus has its new width before placeOverlays() measures it.
    m_pillText->setMinimumWidth(m_pillText->sizeHint().width());
    m_pill->setMinimumWidth(m_pill->layout()->sizeHint().width());
    m_retryButton->setVisible(clusterShown && !badgeOnly);
    m_retryButton->setEnabled(!m_configLoading);
    static_cast<RetryButton *>(m_retryButton)->loading = m_configLoading;
    m_retrySpinner->setVisible(m_configLoading && m_retryButton->isVisible());
    m_retryButton->setToolTip(retryTooltip());
    m_retryButton->setAccessibleName(retryTooltip());
    m_retryButton->update();

    if (m_errorMessage) {
        m_banner->setMessage(*m_errorMessage);
        // The icon follows the service's status, not the message, so a sign-in error is judged by
        // the same status. An unset or other status gets the general error icon.
        const std::optional<QString> &status = configService().availabilityStatus();
        if (status == QStringLiteral("CONFIG_ERROR"))
            m_banner->setIcon(Icons::settings_suggest);
        else if (status == QStringLiteral("API_HOST_ERROR"))
            m_banner->setIcon(Icons::cloud_off);
        else
            m_banner->setIcon(Icons::error_outline);
    }
    m_banner->setVisible(m_errorMessage.has_value());
    // The gap opens and closes with the banner. Without the invalidate() below, the form would
    // keep the earlier spacing.
    m_bannerGap->changeSize(0, m_errorMessage ? 16 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_formLayout->invalidate();
    placeOverlays();
    Q_EMIT stateChanged();
}

void LoginPage::setError(std::optional<QString> message)
{
    // Stores the text and nothing more; the banner changes with the next refresh().
    m_errorMessage = std::move(message);
}

void LoginPage::placeOverlays()
{
    const int inset = AuthToolbarButton::cornerInset;
    m_toolbar->adjustSize();
    m_toolbar->move(inset, inset);
    m_toolbar->raise();
    // Pending changes, such as a part just shown or hidden, are applied first, so that
    // adjustSize() works from current figures. The x position is counted from the right edge and
    // would be off if the width were out of date.
    m_cluster->layout()->activate();
    m_cluster->adjustSize();
    m_cluster->move(width() - inset - m_cluster->width(), inset);
    m_cluster->raise();
}

// ---- Opening ---------------------------------------------------------------------------------------

void LoginPage::syncOssUiFromService()
{
    // This clears the flags but never sets them: a host that is not ready says nothing about a
    // load being under way. It does not redraw either; in the constructor the refresh() at the end
    // does that.
    if (configService().isHostReady()) {
        m_configLoading = false;
        m_configFailed = false;
    }
}

void LoginPage::onRemoteConfigChanged()
{
    // Both are needed. A configuration without a usable host leaves the cluster as it is, since
    // the load may still fail.
    if (currentRemoteConfig() && configService().isHostReady()) {
        m_configLoading = false;
        m_configFailed = false;
        refresh();
    }
}

QCoro::Task<> LoginPage::prefillSavedCredentials()
{
    QPointer<LoginPage> self(this);
    // A copy of its own keeps the completer alive if the page goes, so those waiting in
    // awaitPrefill() are still released at the end.
    auto prefilled = m_prefilled;
    try {
        auto readEmail = securePreferences().getString(QStringLiteral("email"));
        const QString email = trimmedOrEmpty(co_await std::move(readEmail));
        auto readPassword = securePreferences().getString(QStringLiteral("password"));
        const QString password = trimmedOrEmpty(co_await std::move(readPassword));
        // Filled once the page has taken the keyboard (the turn after it was built and shown): a field
        // filled before would tell a screen reader of its edit ahead of the focus, and the reader, taking
        // the edit for the focus, would not say where the keyboard is.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (self) {
            // Never over what the user has typed meanwhile, and a saved password only beside its own
            // address.
            if (!email.isEmpty() && self->m_email->text().isEmpty())
                self->m_email->setText(email);
            if (!password.isEmpty() && self->m_password->text().isEmpty() &&
                self->m_email->text().trimmed() == email)
                self->m_password->setText(password);
        }
    } catch (...) {
    }
    // Reached after a failed read too: the fields then stay as they are, and the waiters go on.
    if (!prefilled->isCompleted())
        prefilled->complete();
}

void LoginPage::showResetAccount(const QString &email)
{
    // Unlike the prefill, this replaces whatever the fields hold. A prefill still under way could
    // afterwards put a saved password into the emptied field when the address is the same, so the
    // order relative to awaitPrefill() matters.
    m_email->setText(email);
    m_password->setText(QString());
}

QCoro::Task<> LoginPage::awaitPrefill()
{
    // Copied so that the completer outlives the page for as long as someone waits on it.
    auto prefilled = m_prefilled;
    co_await *prefilled;
}

void LoginPage::initializeApp()
{
    try {
        // Silent and not manual: if this first load fails, the retry button appears, but no banner
        // and no countdown.
        auto loading = loadOssConfig(false, true);
        Q_UNUSED(loading);
    } catch (...) {
        setError(appLocalizations().initFailedWithError(formatPanelError(std::current_exception())));
        refresh();
    }
}

// ---- Configuration load ----------------------------------------------------------------------------

QCoro::Task<> LoginPage::awaitConfigLoad()
{
    // Returns at once when nothing is loading. The copied pointer keeps the completer alive even
    // after the load has cleared the member.
    if (auto running = m_inFlight)
        co_await *running;
}

QCoro::Task<> LoginPage::loadOssConfig(bool isManualRetry, bool silent)
{
    // An automatic load joins the one already running instead of starting a second. A manual one
    // always starts its own and takes over m_inFlight.
    if (!isManualRetry && m_inFlight) {
        auto running = m_inFlight;
        co_await *running;
        co_return;
    }
    QPointer<LoginPage> self(this);
    auto run = std::make_shared<Completer<>>();
    // Set before the load is started, because the task runs immediately up to its first
    // suspension, and its refresh() emits a signal whose receivers may ask for the running load.
    m_inFlight = run;
    auto loading = loadOssConfigImpl(isManualRetry, silent);
    co_await std::move(loading);
    // A manual load may have replaced this one meanwhile. Its completer has to stay, or later
    // callers would take it for finished.
    if (self && self->m_inFlight == run)
        self->m_inFlight.reset();
    // Completed also when the page has gone, so nobody keeps waiting for it.
    run->complete();
}

QCoro::Task<> LoginPage::loadOssConfigImpl(bool isManualRetry, bool silent)
{
    QPointer<LoginPage> self(this);
    if (isManualRetry) {
        // A manual retry starts the series over, so if it fails as well the next wait is 2 seconds
        // again.
        m_retryCount = 0;
        m_autoRetryActive = false;
        m_countdown.reset();
    }
    // The shortcut holds for the silent, automatic load alone; other loads run the check even when
    // the host is ready.
    if (silent && !isManualRetry && configService().isHostReady()) {
        m_configLoading = false;
        m_configFailed = false;
        refresh();
        co_return;
    }
    m_configLoading = true;
    // An error already on show stays during a silent automatic load, which reports none of its own
    // either.
    if (!(silent && !isManualRetry))
        setError(std::nullopt);
    // Set in advance so that the cluster keeps the retry button, now with its spinner, instead of
    // switching to the badge.
    if (isManualRetry)
        m_configFailed = true;
    refresh();

    // Kept until after the check for the page below, which then covers success, failure and
    // exception alike.
    std::exception_ptr failure;
    bool ok = false;
    try {
        auto checking = configService().checkAvailability(isManualRetry);
        ok = co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The message has to be set before scheduleRetry(), which adds a line to it when the
        // retries are used up.
        if (!silent)
            setError(formatPanelError(failure));
        m_configFailed = true;
        if (!silent)
            scheduleRetry();
    } else if (ok) {
        // A repeating timer that is still active sees the cleared flag at its next tick and drops
        // itself.
        m_countdown.reset();
        m_configFailed = false;
        m_retryCount = 0;
        m_autoRetryActive = false;
    } else {
        // No exception but no usable host either: the service's status supplies the reason, and
        // the rest goes as for an exception.
        if (!silent)
            setError(availabilityErrorMessage());
        m_configFailed = true;
        if (!silent)
            scheduleRetry();
    }
    // Cleared last, after a possible countdown has been set up, so one refresh() shows the
    // finished state without a step in between.
    m_configLoading = false;
    refresh();
}

QString LoginPage::availabilityErrorMessage() const
{
    const AppLocalizations &l = appLocalizations();
    const ConfigService &config = configService();
    const std::optional<QString> &status = config.availabilityStatus();
    if (status == QStringLiteral("CONFIG_ERROR"))
        return l.cannotGetConfig();
    if (status == QStringLiteral("API_HOST_ERROR")) {
        // The host's last error is added in full-width brackets. If it is missing or blank, the
        // plain message stands alone, without empty brackets.
        const QString last = trimmedOrEmpty(config.lastHostError());
        if (last.isEmpty())
            return l.cannotConnectApiHost();
        return l.cannotConnectApiHost() + QStringLiteral("（") + last + QStringLiteral("）");
    }
    return l.cannotGetConfigError();
}

void LoginPage::scheduleRetry()
{
    // The earlier timer goes first, so two countdowns never run side by side.
    m_retryTimer.reset();
    // At the limit nothing more is scheduled. The note is added as a second line to the error just
    // set, or to a general text if there is none, and the retry button remains for a manual try.
    if (m_retryCount >= retryLimit) {
        m_autoRetryActive = false;
        const AppLocalizations &l = appLocalizations();
        setError(m_errorMessage.value_or(l.loadingFailed()) + QStringLiteral("\n") + l.maxRetriesReached());
        m_countdown.reset();
        return;
    }
    // Worked out from the count before it is raised: the first failure waits retryWaitSeconds(0),
    // which is 2, and the pill shows try 1; the second waits 4 and shows try 2.
    const int wait = retryWaitSeconds(m_retryCount);
    ++m_retryCount;
    m_autoRetryActive = true;
    m_countdown = wait;
    QPointer<LoginPage> self(this);
    m_retryTimer = appClock().startRepeating(std::chrono::seconds(1), [self] {
        if (!self)
            return;
        if (!self->m_autoRetryActive) {
            self->m_retryTimer.reset();
            return;
        }
        const int left = self->m_countdown.value_or(0);
        // A wait of 2 takes two ticks: the first finds 2 and shows 1, the second finds 1 and
        // starts the load. The pill therefore never shows 0, and the load begins after the full
        // wait.
        if (left <= 1) {
            self->m_retryTimer.reset();
            // The countdown is cleared and redrawn before the load starts, so the pill is gone by
            // the time the retry button shows its spinner.
            self->m_countdown.reset();
            self->refresh();
            auto loading = self->loadOssConfig();
            Q_UNUSED(loading);
            return;
        }
        self->m_countdown = left - 1;
        self->refresh();
    });
}

void LoginPage::cancelAutoRetry(bool fromDispose)
{
    // Ends the wait but leaves m_retryCount alone; a manual load or a successful one sets that
    // back to 0.
    m_retryTimer.reset();
    m_countdown.reset();
    m_autoRetryActive = false;
    if (!fromDispose)
        refresh();
}

void LoginPage::retryNow()
{
    // The button is disabled during a load, and this check keeps the same rule for calls that do
    // not come from a click.
    if (m_configLoading)
        return;
    // Takes the pill away at once; the manual load then sets the flags anew.
    if (m_autoRetryActive)
        cancelAutoRetry();
    auto loading = loadOssConfig(true, false);
    Q_UNUSED(loading);
}

// ---- Sign-in ---------------------------------------------------------------------------------------

QCoro::Task<> LoginPage::saveCredentials(QString email, QString password)
{
    // Written under the keys that prefillSavedCredentials() reads. A failed write is swallowed, so
    // the worst outcome is that the next visit is not prefilled, while the sign-in itself goes on.
    // The strings are passed by value because the coroutine suspends between the two writes.
    try {
        auto savingEmail = securePreferences().setString(QStringLiteral("email"), email);
        co_await std::move(savingEmail);
        auto savingPassword = securePreferences().setString(QStringLiteral("password"), password);
        co_await std::move(savingPassword);
    } catch (...) {
    }
}

QCoro::Task<> LoginPage::login()
{
    // One sign-in at a time: a second press while one runs does nothing.
    if (m_signingIn)
        co_return;
    // Both fields are checked before the results are combined. Joined in a single condition, an
    // empty address would stop the password from being checked and from showing its own error.
    const bool emailValid = m_email->validate();
    const bool passwordValid = m_password->validate();
    if (!emailValid || !passwordValid)
        co_return;

    QPointer<LoginPage> self(this);
    // Set before the first suspension, so a second press finds it. From here on, each way out with
    // the page still alive has to clear it and refresh, or the button would keep spinning.
    m_signingIn = true;
    setError(std::nullopt);
    refresh();

    // Taken once, so the values sent and the values saved are the same even if a field is edited
    // while the awaits run.
    const QString email = m_email->text();
    const QString password = m_password->text();
    try {
        // Without a base URL there is nowhere to send the sign-in, so the check runs first and the
        // sign-in goes on only if it succeeds. The exception thrown otherwise is caught at the end
        // of this method and shown in the banner.
        if (!hasBaseUrl()) {
            auto checking = configService().checkAvailability();
            const bool ok = co_await std::move(checking);
            if (!ok)
                throw std::runtime_error(appLocalizations().cannotConnectApiHost().toStdString());
            if (!self)
                co_return;
        }

        std::optional<QString> cfToken;
        // The extra question to the panel is asked only when the configuration declares this panel
        // type; otherwise cfToken stays unset and the sign-in goes out without one.
        if (ConfigService::ossDeclaresPpanel(currentRemoteConfig())) {
            try {
                auto fetching = apiService().fetchEmailWhitelistConfig();
                const nlohmann::ordered_json settings = co_await std::move(fetching);
                if (!self)
                    co_return;
                const auto flag = settings.find("enable_login_turnstile");
                // Only the integer 1 switches the check on: true, "1" or a missing entry count as
                // off.
                const bool wanted = flag != settings.end() && flag->is_number_integer() && flag->get<qint64>() == 1;
                QString siteKey;
                // A key that is missing, blank or not a string leaves siteKey empty. The dialog is
                // then skipped even if the check is switched on, since it has no key to work with.
                if (const auto key = settings.find("turnstile_site_key"); key != settings.end() && key->is_string())
                    siteKey = QString::fromStdString(key->get<std::string>()).trimmed();
                if (wanted && !siteKey.isEmpty()) {
                    auto asking = showPpanelTurnstileDialog(this, siteKey);
                    std::optional<QString> token = co_await std::move(asking);
                    if (!self)
                        co_return;
                    // A missing or empty token ends the sign-in before any credentials are sent.
                    // This exit bypasses the shared ending below, so it resets the flag and
                    // redraws itself.
                    if (!token || token->isEmpty()) {
                        self->setError(appLocalizations().securityVerificationRequired());
                        self->m_signingIn = false;
                        self->refresh();
                        co_return;
                    }
                    cfToken = std::move(token);
                }
            } catch (...) {
                // If the settings cannot be read or the dialog fails, the sign-in stops here with
                // the error, rather than going on without the check.
                if (!self)
                    co_return;
                self->setError(formatPanelError(std::current_exception()));
                self->m_signingIn = false;
                self->refresh();
                co_return;
            }
        }

        auto signingIn = apiService().login(email, password, cfToken);
        co_await std::move(signingIn);
        // Reached only once the panel has accepted the sign-in, so a mistyped password is not
        // stored. It comes before the check for the page, so the credentials are kept even if the
        // page has gone in the meantime.
        auto saving = saveCredentials(email, password);
        co_await std::move(saving);
        if (!self)
            co_return;
        // The hand-off is given the page itself, hence the check just above. It is awaited with
        // m_signingIn still set, so the button shows its spinner until it has ended.
        auto handOff = completePanelLogin(this, m_store);
        co_await std::move(handOff);
    } catch (...) {
        if (self)
            self->setError(formatPanelError(std::current_exception()));
    }
    if (!self)
        co_return;
    // Success and a caught failure both end here, so the form can be used again if the page is
    // still there.
    m_signingIn = false;
    refresh();
}
