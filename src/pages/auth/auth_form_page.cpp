/*
 * Provides the common page of the account forms with its submit button, footer link and
 * field-height helpers. The page keeps the error banner, the loading view and the form in one body
 * widget, which AuthFormFrame moves between the desktop and mobile layouts, so an error or a
 * loading state survives the change. The constructor builds the widgets, and finishBuilding then
 * has to be called to start the first layout. Theme and language changes both end in applyTexts,
 * which fills whichever labels the current layout has. The back button, Escape, the back key and
 * the mouse's back button all go through requestLeave.
 */
#include "pages/auth/auth_form_page.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/auth/auth_form_frame.h"
#include "pages/auth/auth_page_kit.h"
#include "providers/shell_state.h"
#include "widgets/outlined_text_field.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QLabel *formPageLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Sets the text roles of labels and of buttons alike, so the helper works for either kind of
// widget. The rest of the palette is kept.
void tintFormLabel(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// A text button in the primary colour, semi-bold.
class FooterTextButton : public KeyboardFocusShown<QAbstractButton>
{
  public:
    // Takes the keyboard focus by Tab as well as by click; paintEvent draws the same tint for a
    // shown focus as for hovering.
    explicit FooterTextButton(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // 12 of space on each side of the text: a text 80 wide asks for 104 by 40. The height of 40
    // matches the corner radius of 20 in paintEvent, which makes the ends full half circles.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 24, 40}; }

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
        painter.setPen(theme.colors().primary);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent *event) override
    {
        // paintEvent reads underMouse(), so entering and leaving must each ask for a repaint.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

} // namespace

// Makes the field's minimum height follow the height it needs at its width, so a layout cannot
// squeeze it when its content grows. Call it once for each field, as every call adds a connection.
void keepAuthFieldHeight(OutlinedTextField *field)
{
    const auto keep = [field] {
        // A field not laid out yet may have a tiny width, which would give a far too tall result;
        // it is measured as if at least 200 wide.
        field->setMinimumHeight(field->heightForWidth(std::max(field->width(), 200)));
    };
    keep();
    QObject::connect(field, &OutlinedTextField::heightChanged, field, keep);
}

void keepAuthFieldHeight(AuthPasswordField *field)
{
    // The inner field goes first, since the outer widget copies the minimum height set there.
    // Slots run in the order they were connected, so on heightChanged the inner minimum is also
    // updated before it is copied.
    keepAuthFieldHeight(field->field());
    const auto keep = [field] { field->setMinimumHeight(field->field()->minimumHeight()); };
    keep();
    QObject::connect(field->field(), &OutlinedTextField::heightChanged, field, keep);
}

// ---- AuthSubmitButton --------------------------------------------------------------------------------

AuthSubmitButton::AuthSubmitButton(Look look, QWidget *parent) : BusyButton(parent), m_look(look)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Full width wherever it stands, down to the narrowest window: its width hint is no minimum.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(52);
    // The spinner is a child placed by resizeEvent, not by a layout. It covers the middle of the
    // button, where paintEvent leaves the label out while working.
    m_spinner = new AuthSpinner(m_look.spinnerSize, style::Theme::current().colors().onPrimary, this);
    m_spinner->hide();
    // The spinner holds its own colour and must be told of a new one; the button itself reads the
    // theme on each paint and needs just the repaint.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        m_spinner->setColor(style::Theme::current().colors().onPrimary);
        update();
    });
}

void AuthSubmitButton::setBusy(bool busy)
{
    // Sets the state that paintEvent asks for through isWorking(), so it has to change together
    // with the spinner's visibility, or the label and the spinner would both show, or neither.
    setWorking(busy);
    m_spinner->setVisible(busy);
    update();
}

QSize AuthSubmitButton::sizeHint() const
{
    // 320 is a preferred width; a layout may make the button wider or narrower, while the height
    // stays fixed at 52.
    return {320, 52};
}

QFont AuthSubmitButton::labelFont() const
{
    // Starts from the theme's title font and replaces size, weight and spacing with those of the
    // look. paintEvent both measures and draws with this font, so the centring stays right.
    QFont font = style::Theme::current().font(style::TextRole::titleMedium);
    style::setTextPixelSize(font, m_look.fontSize);
    style::setTextWeight(font, m_look.weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, m_look.letterSpacing);
    return font;
}

void AuthSubmitButton::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor content = theme.colors().onPrimary;
    QColor fill = theme.colors().primary;
    // One state decides the fill: working comes before pressed, and pressed before hover. A busy
    // button therefore does not react visibly to the pointer.
    if (isWorking())
        fill = style::withOpacity(fill, 0.7);
    else if (isDown())
        fill = style::blend(fill, content, style::stateLayer::pressed);
    else if (underMouse())
        fill = style::blend(fill, content, style::stateLayer::hover);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    if (focusShown() && !isWorking()) {
        painter.setPen(QPen(style::withOpacity(content, 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        // The ring lies 3 inside the edge, and its radius of 9 is the button's 12 less that inset,
        // so the two curves run parallel.
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 9, 9);
    }
    if (isWorking())
        return;
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(content);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int icon = m_look.iconSize;
    // Centres text, gap and icon as one group. In a button 320 wide, a text of 100 and an icon of
    // 20 take 128, so left is 96; with the icon first, the text then starts at 124.
    const int left = (width() - (textWidth + 8 + icon)) / 2;
    const qreal iconTop = (height() - icon) / 2.0;
    if (m_look.iconFirst) {
        paintIcon(painter, m_look.icon, QRectF(left, iconTop, icon, icon), content);
        // drawText clips to its rectangle, so 2 extra pixels are given beyond the measured width.
        painter.drawText(QRect(left + icon + 8, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    } else {
        painter.drawText(QRect(left, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintIcon(painter, m_look.icon, QRectF(left + textWidth + 8, iconTop, icon, icon), content);
    }
}

void AuthSubmitButton::resizeEvent(QResizeEvent *)
{
    // Keeps the spinner centred at its preferred size, whether or not it is visible at the moment.
    const QSize s = m_spinner->sizeHint();
    m_spinner->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void AuthSubmitButton::enterEvent(QEnterEvent *event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void AuthSubmitButton::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- AuthFooterLink ----------------------------------------------------------------------------------

AuthFooterLink::AuthFooterLink(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The stretches at both ends keep the question and the button together in the middle of the
    // row.
    row->addStretch(1);
    m_question = formPageLabel(this);
    // The shared helper turns wrapping on; here the question has to stay on one line beside the
    // button.
    m_question->setWordWrap(false);
    row->addWidget(m_question);
    m_button = new FooterTextButton(this);
    m_button->setObjectName(QStringLiteral("backToLogin"));
    row->addWidget(m_button);
    row->addStretch(1);
    connect(m_button, &QAbstractButton::clicked, this, &AuthFooterLink::clicked);
    // Run once now and again on each theme change, because the fonts and the question's colour are
    // stored in the widgets. The button's colour is not set here, as its paintEvent reads it from
    // the theme.
    const auto applyTheme = [this] {
        const style::Theme &theme = style::Theme::current();
        m_question->setFont(theme.font(style::TextRole::bodyMedium));
        tintFormLabel(m_question, theme.colors().onSurfaceVariant);
        QFont action = theme.font(style::TextRole::labelLarge);
        style::setTextWeight(action, QFont::DemiBold);
        m_button->setFont(action);
        // The button's size hint is measured from its font, so the row has to ask for it again.
        m_button->updateGeometry();
    };
    applyTheme();
    connect(&style::Theme::current(), &style::Theme::changed, this, applyTheme);
}

void AuthFooterLink::setTexts(const QString &question, const QString &action)
{
    // Both texts come from the caller, which must call this again after a language change; this
    // widget listens to the theme alone.
    m_question->setText(question);
    m_button->setText(action);
    m_button->updateGeometry();
}

// ---- AuthFormPage ------------------------------------------------------------------------------------

AuthFormPage::AuthFormPage(store::Store &store, IconName icon, int bannerGap, QWidget *parent)
    : AuthLayoutPage(parent), m_store(store), m_icon(icon)
{
    m_background = new AuthPageBackground(this);
    m_background->setSeed(m_store.read(effectivePrimaryColorProvider));
    // The page's icon on the left of the desktop layout and above the card of the mobile one.
    m_frame = new AuthFormFrame(
        {.icon = m_icon, .desktopMargin = 24, .wrapTitles = true, .mobileHeading = false, .footers = false},
        this);

    // What the frame moves from layout to layout. It starts as a child of the page, which is also
    // where the frame parks it while rebuilding.
    m_body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    // The banner and its gap show only while there is an error: the form moves down as they come.
    m_banner = new AuthFormErrorBanner(m_body);
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    m_banner->hide();
    bodyLayout->addWidget(m_banner);
    // A widget instead of layout spacing, because spacing cannot be hidden together with the
    // banner.
    m_bannerGap = new QWidget(m_body);
    m_bannerGap->setFixedHeight(bannerGap);
    m_bannerGap->hide();
    bodyLayout->addWidget(m_bannerGap);

    m_loadingView = new QWidget(m_body);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    auto *loadingColumn = new QVBoxLayout(m_loadingView);
    loadingColumn->setContentsMargins(0, 48, 0, 48);
    loadingColumn->setSpacing(16);
    auto *spinner = new AuthSpinner(36, style::Theme::current().colors().primary, m_loadingView);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    m_loadingText = formPageLabel(m_loadingView);
    m_loadingText->setAlignment(Qt::AlignHCenter);
    loadingColumn->addWidget(m_loadingText);
    m_loadingView->hide();
    bodyLayout->addWidget(m_loadingView);

    // Stays empty here; the fields go into m_formLayout. It is separate from the body so that
    // setLoading can hide it while the banner stays.
    m_form = new QWidget(m_body);
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    m_formLayout->setSpacing(0);
    bodyLayout->addWidget(m_form);

    m_back = new AuthToolbarButton(Icons::arrow_back, true, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    applyWithLanguage(m_back, [this] { m_back->setToolTip(appLocalizations().back()); });
    connect(m_back, &QAbstractButton::clicked, this, [this] { requestLeave(); });

    // The seed is renewed before applyTexts, which reads the header colour from the background.
    // The captured spinner belongs to the loading view and stays in place across layout changes.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this, spinner] {
        m_background->setSeed(m_store.read(effectivePrimaryColorProvider));
        spinner->setColor(style::Theme::current().colors().primary);
        applyTexts();
    });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { applyTexts(); });
}

void AuthFormPage::finishBuilding()
{
    // A width equal to mobileWidth still counts as mobile.
    applyLayout(width() <= mobileWidth);
}

// Shows either the loading view or the form. The form is merely hidden, so what was typed in it is
// kept, and an error banner is not affected. stateChanged is emitted even if the value is the same
// as before.
void AuthFormPage::setLoading(bool loading)
{
    m_loading = loading;
    m_loadingView->setVisible(loading);
    m_form->setVisible(!loading);
    Q_EMIT stateChanged();
}

// nullopt clears the error and hides the banner with its gap. An empty string still counts as an
// error and shows the banner, since presence decides and not the text.
void AuthFormPage::setError(std::optional<QString> message)
{
    m_error = std::move(message);
    // The message was moved from, so m_error is read from here on. The banner gets its text before
    // it is shown.
    if (m_error)
        m_banner->setMessage(*m_error);
    m_banner->setVisible(m_error.has_value());
    m_bannerGap->setVisible(m_error.has_value());
    Q_EMIT stateChanged();
}

void AuthFormPage::arrange(bool mobile)
{
    m_back->setDesktop(!mobile);
    // The frame shows the body again afterwards, but children hidden on purpose stay hidden, so
    // the banner and the loading view keep their state. layoutChanged comes after this, when the
    // new labels exist.
    m_frame->arrange(m_body, mobile);
    layoutChanged(mobile);
}

// Has to run after each arrange, since the frame's new labels come without text, font or colour.
// It can be repeated at any time: it sets everything from the current theme and language and adds
// nothing.
void AuthFormPage::applyTexts()
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const AppLocalizations &l = appLocalizations();
    m_loadingText->setText(l.loadingConfig());
    QFont loading = theme.font(style::TextRole::bodyLarge);
    style::setTextPixelSize(loading, 16);
    m_loadingText->setFont(loading);
    tintFormLabel(m_loadingText, colors.onSurfaceVariant);
    m_frame->setSurface(colors.surface);
    // The page's title as assistive technology names the page, in either layout.
    setWindowTitle(titleText());
    // The title stands for the whole desktop layout: the frame creates it together with the
    // subtitle and the panel's label, so those two are used without a check of their own.
    if (QLabel *title = m_frame->desktopTitle()) {
        QFont font = theme.font(style::TextRole::headlineMedium);
        style::setTextWeight(font, QFont::Bold);
        title->setFont(font);
        title->setText(titleText());
        tintFormLabel(title, colors.primary);
        QLabel *subtitle = m_frame->desktopSubtitle();
        subtitle->setFont(theme.font(style::TextRole::bodyLarge));
        subtitle->setText(subtitleText());
        tintFormLabel(subtitle, theme.isDark() ? colors.onSurfaceVariant : QColor(0xFF757575));
        QLabel *panelTitle = m_frame->panelLabel();
        QFont panel = theme.font(style::TextRole::headlineLarge);
        style::setTextWeight(panel, QFont::Bold);
        panelTitle->setFont(panel);
        panelTitle->setText(titleText());
        // White whatever the theme, because this label stands on the frame's dark veil.
        tintFormLabel(panelTitle, Qt::white);
    }
    // The back button gets its mobile colours in the desktop layout too. They are worked out from
    // the band behind it, so that the arrow stands out against that colour.
    const QColor band = m_background->headerColor();
    m_back->setMobileForeground(AuthPageColors::foregroundOn(band, colors),
                                AuthPageColors::needsLightForeground(band));
    // There is a card in the mobile layout alone, where it carries the title and the subtitle in
    // place of the desktop labels.
    if (AuthFormCard *card = m_frame->card()) {
        card->setTexts(titleText(), subtitleText());
        m_frame->setBadgeForeground(AuthPageColors::foregroundOn(band, colors));
    }
    // Comes after the page's own texts are set; stateChanged follows last, so its listeners see
    // everything updated.
    retranslate();
    Q_EMIT stateChanged();
}

void AuthFormPage::placeOverlays()
{
    // The size is settled first, as the button is in no layout that would do it. The frame fills
    // the whole page, so the button must be raised above it to be seen and clicked.
    m_back->adjustSize();
    m_back->move(AuthToolbarButton::cornerInset, AuthToolbarButton::cornerInset);
    m_back->raise();
}

void AuthFormPage::keyPressEvent(QKeyEvent *event)
{
    // Key_Back is the back key of devices such as Android phones. Accepting the event and
    // returning ends its handling here, so it does not go on to a parent widget as well.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        requestLeave();
        return;
    }
    AuthLayoutPage::keyPressEvent(event);
}

void AuthFormPage::mousePressEvent(QMouseEvent *event)
{
    // The extra back button found on some mice; other buttons keep the base class's handling.
    if (event->button() == Qt::BackButton) {
        event->accept();
        requestLeave();
        return;
    }
    AuthLayoutPage::mousePressEvent(event);
}
