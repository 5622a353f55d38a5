/*
 * Holds the shared parts of the account pages: colour rules, panel error texts, background,
 * spinner, toolbar button, fields, error banner and card. Band colours start from a seed, the
 * configured value or the scheme's primary; headerBackground() deepens it and foregroundOn() picks
 * the colour to draw on it. Errors become display text through formatPanelError(), which replaces
 * parse failures with one general message. The password field and the banner place their children
 * by hand, so a change that affects their height has to call updateGeometry() and also place the
 * children again.
 */
#include "pages/auth/auth_page_kit.h"

#include "common/json_read.h"
#include "l10n/app_localizations.h"
#include "remote_config/config_service.h"
#include "widgets/accessible_alert.h"
#include "widgets/animation_clock.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Undoes the sRGB transfer curve for a channel from 0 to 1, since the luminance weights apply to
// linear light: 0.5 becomes about 0.21. Near black the curve is a straight line.
qreal linearChannel(qreal c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The round detail button inside the banner.
class BannerDetailButton : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit BannerDetailButton(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The tooltip is set first because the accessible name is read back from it.
        applyWithLanguage(this, [this] {
            setToolTip(appLocalizations().cannotConnectApiHost());
            setAccessibleName(toolTip());
        });
    }
    QSize sizeHint() const override { return {26, 26}; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Taking 4 off each side of the 26 pixel button leaves 18 for the icon, the size of the
        // banner's own icon.
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        paintIcon(painter, Icons::error_outline, box, style::Theme::current().colors().error);
        if (focusShown())
            paintFocusRing(painter, QRectF(rect()), height() / 2.0);
    }
};

} // namespace

namespace AuthPageColors {

// Takes the low 32 bits as alpha, red, green and blue, so 0xFF336699 gives an opaque colour with
// red 0x33. The value must carry its alpha byte: 0x336699 alone has alpha 0. Without a value the
// seed follows the scheme.
QColor resolveSeedColor(const ColorScheme &scheme, std::optional<qint64> primaryColorValue)
{
    if (primaryColorValue)
        return QColor::fromRgba(QRgb(quint32(*primaryColorValue)));
    return scheme.primary;
}

// Weighted sum of the linear channels, from 0 for black to 1 for white; alpha plays no part.
qreal relativeLuminance(const QColor &color)
{
    return 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF()) +
           0.0722 * linearChannel(color.blueF());
}

// Keeps the seed's hue, raises weak saturation to 0.55 and darkens until the luminance is at most
// 0.18 or the lightness is no longer above 0.12. Pure yellow in the light theme starts at
// lightness 0.26 with luminance about 0.22, steps to 0.23 and is accepted at about 0.17. The
// result is opaque whatever the seed's alpha.
QColor headerBackground(const QColor &seed, bool dark)
{
    const QColor hsl = seed.toHsl();
    // QColor reports hue -1 for a grey; clamped to 0 it counts as red.
    const qreal hue = std::max<qreal>(0, hsl.hslHueF());
    const qreal saturation = std::max<qreal>(hsl.hslSaturationF(), 0.55);
    qreal lightness = dark ? 0.22 : 0.26;
    // Each retry takes 0.03 off the lightness, so the loop ends: from 0.26 it can get no lower
    // than about 0.11.
    for (;;) {
        const QColor candidate = QColor::fromHslF(float(hue), float(saturation), float(lightness)).toRgb();
        if (relativeLuminance(candidate) > 0.18 && lightness > 0.12) {
            lightness -= 0.03;
            continue;
        }
        return candidate;
    }
}

bool needsLightForeground(const QColor &color)
{
    return relativeLuminance(color) < 0.45;
}

// A band from headerBackground() has lightness 0.26 at most, so no channel exceeds about 0.52 and
// its luminance stays below 0.24: it gets white. The scheme's primary is the answer for lighter
// colours, from luminance 0.45 up.
QColor foregroundOn(const QColor &band, const ColorScheme &scheme)
{
    return needsLightForeground(band) ? QColor(Qt::white) : scheme.primary;
}

} // namespace AuthPageColors

// Recognises parse and cast failures by their wording, case-sensitively and anywhere in the text.
bool isPanelTechnicalParseError(const QString &text)
{
    return text.contains(QStringLiteral("is not a subtype of type")) || text.contains(QStringLiteral("type cast")) ||
           text.contains(QStringLiteral("FormatException"));
}

// Rethrows the stored exception to learn its type. The specific types come before std::exception,
// whose handler can only judge by the text of what(). A null pointer and a thrown value that is
// not a std::exception both count as not technical.
bool isPanelTechnicalParseError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const nlohmann::json::type_error &) {
        return true;
    } catch (const nlohmann::json::parse_error &) {
        return true;
    } catch (const JsonReadError &) {
        return true;
    } catch (const std::bad_cast &) {
        return true;
    } catch (const std::exception &e) {
        return isPanelTechnicalParseError(QString::fromUtf8(e.what()));
    } catch (...) {
        return false;
    }
}

// The technical check has to see the raw text: stripping first would turn "FormatException: x"
// into "Formatx" and hide it. The two prefixes are removed wherever they occur, so "Exception:
// Instance of " ends up empty and gives the retry message.
QString formatPanelError(const QString &raw)
{
    const AppLocalizations &text = appLocalizations();
    if (isPanelTechnicalParseError(raw))
        return text.panelResponseFormatError();
    QString message = raw;
    message.remove(QStringLiteral("Exception: "));
    message.remove(QStringLiteral("Instance of "));
    message = message.trimmed();
    if (message.isEmpty())
        return text.loginFailedRetry();
    return message;
}

// Judges by type first, as a JSON exception's text need not contain the wording the string check
// looks for. Otherwise what() goes through the string overload; a null pointer or a value that is
// not a std::exception leaves the text empty, which gives the retry message.
QString formatPanelError(std::exception_ptr error)
{
    if (isPanelTechnicalParseError(error))
        return appLocalizations().panelResponseFormatError();
    QString raw;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        raw = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return formatPanelError(raw);
}

// Cuts the text at the first @, so typing or pasting "ann@mail" leaves "ann" with the caret at its
// end. Text without one passes unchanged, its selection included.
TextInputFormatter usernameInputFormatter()
{
    return [](const TextEditingValue &, const TextEditingValue &next) {
        const int at = int(next.text.indexOf(u'@'));
        if (at < 0)
            return next;
        TextEditingValue kept;
        kept.text = next.text.left(at);
        kept.selectionStart = kept.selectionEnd = int(kept.text.size());
        return kept;
    };
}

// ---- AuthPageBackground ------------------------------------------------------------------------------

AuthPageBackground::AuthPageBackground(QWidget *parent) : QWidget(parent)
{
    // No colour is stored: each paint reads the theme afresh, so a repaint is all that a theme
    // change needs.
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void AuthPageBackground::setMobile(bool mobile)
{
    if (m_mobile == mobile)
        return;
    m_mobile = mobile;
    update();
}

void AuthPageBackground::setSeed(std::optional<qint64> primaryColorValue)
{
    m_seedValue = primaryColorValue;
    update();
}

QColor AuthPageBackground::seed() const
{
    return AuthPageColors::resolveSeedColor(style::Theme::current().colors(), m_seedValue);
}

// The band as the mobile arrangement paints it. The desktop backdrop does not use this value, as
// it takes the dark variant in both themes.
QColor AuthPageBackground::headerColor() const
{
    return AuthPageColors::headerBackground(seed(), style::Theme::current().isDark());
}

void AuthPageBackground::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_mobile) {
        painter.fillRect(area, theme.isDark() ? QColor(0xFF121214) : QColor(Qt::white));
        // Painted over the page colour, the band takes the top 38 %: 304 of a page 800 high.
        painter.fillRect(QRectF(0, 0, area.width(), area.height() * 0.38), headerColor());
        return;
    }
    // The backdrop picture: the deep band colour, lit from the upper left and darkened to the lower
    // right, with two soft glows of the seed colour.
    const QColor band = AuthPageColors::headerBackground(seed(), true);
    QLinearGradient base(area.topLeft(), area.bottomRight());
    base.setColorAt(0, band.lighter(135));
    base.setColorAt(0.55, band);
    base.setColorAt(1, band.darker(220));
    painter.fillRect(area, base);
    // Past its radius a gradient continues with its last stop, here fully transparent, so filling
    // the whole area changes only the circle.
    const auto glow = [&](QPointF centre, qreal radius, QColor color, qreal alpha) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, style::withOpacity(color, alpha));
        gradient.setColorAt(1, style::withOpacity(color, 0));
        painter.fillRect(area, gradient);
    };
    // Radii follow the longer side, so the glows keep their reach in a tall or a wide window: 1200
    // by 800 gives 540 and 600.
    const qreal reach = std::max(area.width(), area.height());
    glow(QPointF(area.width() * 0.18, area.height() * 0.22), reach * 0.45, seed(), 0.45);
    glow(QPointF(area.width() * 0.85, area.height() * 0.9), reach * 0.5, seed().lighter(130), 0.25);
}

// ---- AuthSpinner -------------------------------------------------------------------------------------

AuthSpinner::AuthSpinner(int diameter, QColor color, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_color(std::move(color))
{
    setFixedSize(diameter, diameter);
    m_turn = new Animation(std::chrono::milliseconds(900), this);
    connect(m_turn, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    // Starts the next turn when one ends, but only while visible, so a hidden spinner causes no
    // further repaints.
    connect(m_turn, &Animation::finished, this, [this] {
        if (isVisible())
            m_turn->forward(0);
    });
}

void AuthSpinner::setColor(QColor color)
{
    m_color = std::move(color);
    update();
}

void AuthSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A ninth of the diameter, but at least 2: 22 gives about 2.4 and 16 gives 2. The box is then
    // inset by half the stroke, which keeps the ring inside the widget.
    const qreal stroke = std::max<qreal>(2, m_diameter / 9.0);
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts sixteenths of a degree, counter-clockwise. The minus sign makes the ring
    // turn clockwise from twelve o'clock: value 0 starts the arc at 90 degrees, value 0.25 at 0
    // degrees.
    const int start = int(-m_turn->value() * 360 * 16) + 90 * 16;
    painter.drawArc(box, start, 270 * 16);
}

void AuthSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every showing begins a new turn, since hideEvent() stopped the last one.
    m_turn->forward(0);
}

void AuthSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

// ---- AuthToolbarButton -------------------------------------------------------------------------------

AuthToolbarButton::AuthToolbarButton(IconName icon, bool desktop, QWidget *parent)
    : KeyboardFocusShown(parent), m_icon(icon), m_desktop(desktop)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void AuthToolbarButton::setDesktop(bool desktop)
{
    m_desktop = desktop;
    update();
}

void AuthToolbarButton::setIcon(IconName icon)
{
    m_icon = icon;
    update();
}

// Both values count only in the mobile look. lightBand selects the translucent white fill instead
// of the theme's surface colour; on desktop the fill and the foreground are white whatever was set
// here.
void AuthToolbarButton::setMobileForeground(QColor color, bool lightBand)
{
    m_mobileForeground = std::move(color);
    m_lightBand = lightBand;
    update();
}

// The label is part of the button's width and of what it tells assistive technology, so a new one
// renews the names and asks the layout for a new size besides the repaint.
void AuthToolbarButton::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    nameForAssistiveTechnology();
    updateGeometry();
    update();
}

// setToolTip() is not virtual, but it sends this event to the widget, which is how a new tooltip
// reaches the accessible name.
bool AuthToolbarButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTipChange)
        nameForAssistiveTechnology();
    return KeyboardFocusShown::event(event);
}

void AuthToolbarButton::nameForAssistiveTechnology()
{
    // The tooltip says what the button is for ("Language"); the short label beside the icon, when there
    // is one, says what it holds now ("English").
    const QString tip = toolTip();
    // Without a tooltip the label becomes the name and the description stays empty, so the same
    // words are not given twice.
    setAccessibleName(tip.isEmpty() ? m_label : tip);
    setAccessibleDescription(tip.isEmpty() ? QString() : m_label);
}

void AuthToolbarButton::setDot(std::optional<QColor> color)
{
    m_dot = std::move(color);
    update();
}

QColor AuthToolbarButton::foreground() const
{
    return m_desktop ? QColor(Qt::white) : m_mobileForeground;
}

QSize AuthToolbarButton::sizeHint() const
{
    // The label adds 5 before it, its own width and 4 after it. The font must be set up as in
    // paintEvent(), or the text would be measured at another size than it is drawn.
    int width = edge;
    if (!m_label.isEmpty()) {
        QFont font = style::Theme::current().font(style::TextRole::labelMedium);
        style::setTextPixelSize(font, 12);
        style::setTextWeight(font, QFont::Bold);
        width += 5 + QFontMetrics(font).horizontalAdvance(m_label) + 4;
    }
    return {width, edge};
}

void AuthToolbarButton::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The extra room at the bottom is for the shadow: the box ends 3 above the widget's edge and
    // its copy, moved down by 2, ends 1 above it.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    // The decoration: white at 20 % (22 % on a dark mobile band, the surface otherwise), corner radius
    // 12, a faint shadow 2 below.
    QColor fill = m_desktop || m_lightBand ? style::withOpacity(Qt::white, m_desktop ? 0.20 : 0.22)
                                           : theme.colors().surfaceContainerHigh;
    // Hover or press raises the fill's alpha by 0.12, so 0.20 becomes 0.32; the cap keeps an
    // already opaque fill at 1.
    if (m_hovered || isDown())
        fill = style::withOpacity(fill, std::min(1.0, fill.alphaF() + 0.12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::withOpacity(Qt::black, 0.10));
    painter.drawRoundedRect(box.translated(0, 2), 12, 12);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 12, 12);
    if (focusShown()) {
        painter.setPen(QPen(style::withOpacity(foreground(), 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 12, 12);
    }

    const QColor color = foreground();
    const QRectF iconRect(10, (box.height() - 22) / 2 + box.top(), 22, 22);
    paintIcon(painter, m_icon, iconRect, color);
    if (m_dot) {
        // The dot overlaps the icon's lower right corner, 1 in from its edges: the icon spans x 10
        // to 32, so the dot spans 21 to 31.
        const QRectF dotRect(iconRect.right() - 1 - 10, iconRect.bottom() - 1 - 10, 10, 10);
        painter.setPen(QPen(m_desktop ? QColor(Qt::white) : theme.colors().surface, 1));
        painter.setBrush(*m_dot);
        painter.drawEllipse(dotRect);
    }
    if (!m_label.isEmpty()) {
        QFont font = theme.font(style::TextRole::labelMedium);
        style::setTextPixelSize(font, 12);
        style::setTextWeight(font, QFont::Bold);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(iconRect.right() + 5, box.top(), box.width(), box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_label);
    }
}

void AuthToolbarButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AuthToolbarButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- Fields ------------------------------------------------------------------------------------------

namespace {

// The look every auth field shares: a filled box with 12-rounded corners, a faint outline at rest and a
// label that always floats.
void applyAuthFieldStyle(TextFieldOptions &options)
{
    options.alwaysFloatLabel = true;
    // A hint too long for the line wraps between words, the box growing to hold it, rather than lose its
    // end (or, beside the e-mail suffix of a narrow window, all of it).
    options.hintMaxLines = 4;
    options.cornerRadius = 12;
    // Functions rather than fixed colours, so every call reads the theme that is current then.
    options.fillColor = []() -> std::optional<QColor> {
        const style::Theme &theme = style::Theme::current();
        QColor fill = theme.isDark() ? theme.colors().surfaceContainerHighest : QColor(0xFF9E9E9E);
        fill.setAlphaF(theme.isDark() ? 0.35F : 0.05F);
        return fill;
    };
    options.restingOutlineColor = []() -> std::optional<QColor> {
        const style::Theme &theme = style::Theme::current();
        QColor outline = theme.colors().outlineVariant;
        outline.setAlphaF(theme.isDark() ? 0.35F : 0.28F);
        return outline;
    };
}

} // namespace

TextFieldOptions authFormFieldOptions(const QString &label, const QString &hint, TextValidator validator)
{
    TextFieldOptions options;
    applyAuthFieldStyle(options);
    options.labelText = label;
    options.hintText = hint;
    options.validator = std::move(validator);
    // Enter does not submit from these fields, unlike in AuthPasswordField, which passes its
    // submitted signal on.
    options.submitOnEnter = false;
    options.inputMethodHints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
    return options;
}

OutlinedTextField *makeAuthFormField(const QString &label, const QString &hint, TextValidator validator,
                                     QWidget *parent)
{
    return new OutlinedTextField(authFormFieldOptions(label, hint, std::move(validator)), QString(), parent);
}

// Sizes the spacer above a widget of the given height so that the widget is centred on the field's
// box, not on the whole field with its label and message. With the box at 8 and 56 high, a widget
// 40 high gets a spacer of 16. A widget taller than the box starts level with its top. A field not
// yet laid out is measured at its hinted width. The spacer must belong to the layout of the
// field's nearest ancestor that has one.
void centreBesideFieldBox(OutlinedTextField *field, QSpacerItem *offset, int height)
{
    const QRectF box = field->boxRectForWidth(field->width() > 0 ? field->width() : field->sizeHint().width());
    const int top = int(box.top() + std::max<qreal>(0, (box.height() - height) / 2));
    // An unchanged offset leaves the layout alone, so repeated calls do not set off another layout
    // pass each time.
    if (top == offset->sizeHint().height())
        return;
    offset->changeSize(0, top, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // changeSize() does not tell the layout, which would go on using the old height until
    // invalidated.
    for (QWidget *up = field->parentWidget(); up; up = up->parentWidget()) {
        if (up->layout()) {
            up->layout()->invalidate();
            break;
        }
    }
}

// Returns the message to show, or nothing when the text passes. Emptiness is checked first and has
// its own message; a minLength of 0 switches the length check off. With 8, seven characters fail
// and eight pass.
std::optional<QString> AuthPasswordField::validatePassword(const QString &text, const Options &options)
{
    const AppLocalizations &l = appLocalizations();
    if (text.isEmpty())
        return options.emptyMessage.value_or(l.pleaseInputPassword());
    if (options.minLength > 0 && characterCount(text) < options.minLength)
        return l.passwordInputMustBeAtLeast8Characters();
    return std::nullopt;
}

// Wraps one outlined field and an eye button laid over its right end. The options are kept,
// because later language changes and each drawing of the eye consult them again.
AuthPasswordField::AuthPasswordField(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    const AppLocalizations &l = appLocalizations();
    TextFieldOptions field;
    applyAuthFieldStyle(field);
    field.labelText = m_options.label.value_or(l.password());
    field.hintText = m_options.hint.value_or(l.pleaseInputPassword());
    field.obscureText = true;
    // Room for the eye toggle at the end of the line.
    field.suffixText = QStringLiteral("\u2003\u2003");
    field.submitOnEnter = true;
    // The default validator captures its own copy of the options, so it does not reach back into
    // this widget. A validator given in the options replaces the empty and length checks
    // altogether.
    const Options copy = m_options;
    field.validator =
        copy.validator ? copy.validator
                       : TextValidator([copy](const QString &text) { return validatePassword(text, copy); });
    m_field = new OutlinedTextField(std::move(field), QString(), this);
    // A label or hint given in the options stays as it is; only the default texts are fetched
    // again in the new language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        const AppLocalizations &texts = appLocalizations();
        m_field->setTexts(m_options.label.value_or(texts.password()), m_options.hint.value_or(texts.pleaseInputPassword()));
    });
    connect(m_field, &OutlinedTextField::submitted, this, &AuthPasswordField::submitted);
    // A message appearing or going changes the field's height: the outer layout has to hear of it
    // and the eye has to be placed again.
    connect(m_field, &OutlinedTextField::heightChanged, this, [this] {
        updateGeometry();
        placeToggle();
    });

    m_toggle = new IconButton(QIcon(), &AppLocalizations::showPassword, this);
    m_toggle->setObjectName(QStringLiteral("passwordToggle"));
    m_toggle->setFocusPolicy(Qt::TabFocus);
    m_toggle->setIconPixelSize(22);
    // A toggle to assistive technology, one name whatever the eye shows: checked while the text shows.
    m_toggle->setCheckable(true);
    // The press has already flipped the button's checked state; setObscured() then sets it from
    // m_obscured, which is what counts.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setObscured(!m_obscured); });
    // The eye is drawn in the theme's primary colour: drawn again when the theme changes.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { setObscured(m_obscured); });
    // Sets the echo mode, the icon and the checked state together, so the field starts hidden with
    // a matching button.
    setObscured(true);
    setFocusProxy(m_field);
}

QLineEdit *AuthPasswordField::lineEdit() const
{
    // Null when the editor is not a QLineEdit, which is why setObscured() tests the result.
    return qobject_cast<QLineEdit *>(m_field->editor());
}

QString AuthPasswordField::text() const
{
    return m_field->text();
}

void AuthPasswordField::setText(const QString &text)
{
    m_field->setText(text);
}

bool AuthPasswordField::validate()
{
    return m_field->validate();
}

// The one place where echo mode, eye and checked state change, which keeps them in step. Calling
// it with the current value only redraws the eye, as the theme handler does.
void AuthPasswordField::setObscured(bool obscured)
{
    m_obscured = obscured;
    if (QLineEdit *edit = lineEdit())
        edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    // By default the icon shows what a press does (an open eye reveals, a crossed eye hides); a field that
    // shows its state crosses the eye while the text is hidden.
    const IconName eye = (obscured != m_options.eyeShowsState) ? Icons::visibility : Icons::visibility_off;
    // Twice the 22 pixel icon size, so the eye has pixels to spare on a dense screen.
    QPixmap pixmap(44, 44);
    pixmap.fill(Qt::transparent);
    {
        // The painter's scope ends before the pixmap goes into the icon, so painting is finished
        // by then.
        QPainter painter(&pixmap);
        paintIcon(painter, eye, QRectF(0, 0, 44, 44), style::Theme::current().colors().primary);
    }
    m_toggle->setIcon(QIcon(pixmap));
    m_toggle->setColor(style::Theme::current().colors().primary);
    m_toggle->setChecked(!obscured);
}

QSize AuthPasswordField::sizeHint() const
{
    return m_field->sizeHint();
}

int AuthPasswordField::heightForWidth(int width) const
{
    return m_field->heightForWidth(width);
}

void AuthPasswordField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // There is no layout here: the field fills the widget, so its size hint and height for a width
    // can serve as the widget's own.
    m_field->setGeometry(rect());
    placeToggle();
}

void AuthPasswordField::placeToggle()
{
    const style::Theme &theme = style::Theme::current();
    // The outline box begins half a label line down and holds one line of text; the toggle sits at
    // its right end, centred on it.
    const qreal boxTop = std::ceil(theme.lineHeight(style::TextRole::bodySmall) / 2);
    // Without a message the field is exactly its box; with one, the box keeps its last height.
    if (!m_field->errorText() || m_boxHeight <= 0)
        m_boxHeight = m_field->heightForWidth(width()) - boxTop;
    // Example: a field 64 high with the box at 8 has a box height of 56, so a toggle 40 high goes
    // to y 16. When a message makes the field 84 high, the kept 56 leaves the toggle at 16 instead
    // of letting it slide down.
    const qreal boxHeight = m_boxHeight;
    const QSize size = m_toggle->sizeHint();
    m_toggle->setGeometry(width() - size.width() - 6, int(boxTop + (boxHeight - size.height()) / 2),
                          size.width(), size.height());
    // The field covers the whole widget, so the toggle has to lie above it to be seen and pressed.
    m_toggle->raise();
}

// ---- AuthFormErrorBanner -----------------------------------------------------------------------------

namespace {

// The banner's insets around its message: the icon and its gap on the left.
constexpr QMargins bannerPadding(12 + 18 + 8, 10, 10, 10);
// The detail button after the message, and its gap.
constexpr int bannerDetailSize = 26;
constexpr int bannerDetailGap = 4;

} // namespace

AuthFormErrorBanner::AuthFormErrorBanner(QWidget *parent) : AnnouncedMessage(parent)
{
    // Laid out by hand rather than by a layout: the form's layout asks the banner itself for its height.
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detail = new BannerDetailButton(this);
    m_detail->setObjectName(QStringLiteral("hostDetail"));
    // The detail is asked for again at the press, as the configuration may have changed since the
    // button was shown; if there is none by then, nothing opens.
    connect(m_detail, &QAbstractButton::clicked, this, [this] {
        if (const auto detail = hostDetail())
            showApiHostDetailDialog(this, *detail);
    });
    // Hidden explicitly, the button does not appear along with the banner but waits for
    // refreshDetail().
    m_detail->hide();
    const auto applyTheme = [this] {
        const style::Theme &theme = style::Theme::current();
        QFont font = theme.font(style::TextRole::bodyMedium);
        style::setTextPixelSize(font, 13);
        m_text->setFont(font);
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::WindowText, theme.colors().onErrorContainer);
        m_text->setPalette(palette);
        // A new font can change how the message wraps, so the height and the children's places are
        // worked out again along with the colours.
        updateGeometry();
        placeChildren();
        update();
    };
    applyTheme();
    connect(&style::Theme::current(), &style::Theme::changed, this, applyTheme);
}

// The comparison comes before setText(), which would make both sides equal. The detail button is
// settled before the children are placed, because it takes width from the message. refreshDetail()
// places them itself only when the button appears or goes, so a new text needs its own call.
void AuthFormErrorBanner::setMessage(const QString &message)
{
    const bool changed = message != m_text->text();
    m_text->setText(message);
    refreshDetail();
    updateGeometry();
    placeChildren();
    // Hidden, the banner is announced as it shows.
    if (changed)
        textChanged();
}

QString AuthFormErrorBanner::message() const
{
    return m_text->text();
}

void AuthFormErrorBanner::setIcon(IconName icon)
{
    m_icon = icon;
    update();
}

void AuthFormErrorBanner::setHostDetailEnabled(bool enabled)
{
    m_hostDetailEnabled = enabled;
    refreshDetail();
}

// A detail exists only if the page has enabled it, the service reports the host error status and
// the last host error is not empty.
std::optional<QString> AuthFormErrorBanner::hostDetail() const
{
    if (!m_hostDetailEnabled)
        return std::nullopt;
    const ConfigService &config = configService();
    if (config.availabilityStatus() != QStringLiteral("API_HOST_ERROR"))
        return std::nullopt;
    const std::optional<QString> &last = config.lastHostError();
    if (!last || last->isEmpty())
        return std::nullopt;
    return *last;
}

void AuthFormErrorBanner::refreshDetail()
{
    const bool shown = hostDetail().has_value();
    // Uses isHidden() rather than isVisible(): while the banner itself is hidden isVisible() is
    // false for its children, and the button's own state could not be told.
    if (shown == !m_detail->isHidden())
        return;
    m_detail->setVisible(shown);
    updateGeometry();
    placeChildren();
}

// A banner 360 wide leaves 312 for the message, or 282 beside the detail button with its gap. The
// lower limit of 10 keeps the width positive in a very narrow banner.
int AuthFormErrorBanner::textWidthFor(int width) const
{
    const int detail = m_detail->isHidden() ? 0 : bannerDetailGap + bannerDetailSize;
    return std::max(10, width - bannerPadding.left() - bannerPadding.right() - detail);
}

// Uses the same width rule as heightForWidth(), so the text gets the height the layout was told.
// At 360 wide with the button shown, the text ends at 320 and the button begins at 324.
void AuthFormErrorBanner::placeChildren()
{
    const int textWidth = textWidthFor(width());
    m_text->setGeometry(bannerPadding.left(), bannerPadding.top(), textWidth,
                        std::max(18, m_text->heightForWidth(textWidth)));
    m_detail->setGeometry(width() - bannerPadding.right() - bannerDetailSize, bannerPadding.top(),
                          bannerDetailSize, bannerDetailSize);
}

void AuthFormErrorBanner::showEvent(QShowEvent *event)
{
    AnnouncedMessage::showEvent(event);
    // The host state may have changed while the banner was hidden, so the button is decided anew
    // at each showing.
    refreshDetail();
}

int AuthFormErrorBanner::heightForWidth(int width) const
{
    // The message beside the 18 high icon.
    const int text = m_text->heightForWidth(textWidthFor(width));
    // One short line gives 18 + 10 + 10 = 38, which also holds the 26 high detail button placed 10
    // from the top.
    return std::max(18, text) + bannerPadding.top() + bannerPadding.bottom();
}

void AuthFormErrorBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

QSize AuthFormErrorBanner::sizeHint() const
{
    return {360, heightForWidth(360)};
}

void AuthFormErrorBanner::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 wide outline falls on whole pixels and is not cut at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style::withOpacity(theme.colors().error, 0.25), 1));
    painter.setBrush(style::withOpacity(theme.colors().errorContainer, 0.35));
    painter.drawRoundedRect(box, 12, 12);
    paintIcon(painter, m_icon, QRectF(12, 11, 18, 18), theme.colors().error);
}

// The detail is shown as plain text, so any markup in it appears literally, and it can be selected
// for copying.
void AuthFormErrorBanner::showApiHostDetailDialog(QWidget *context, const QString &detail)
{
    auto *content = new QLabel(detail);
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    content->setFont(mono);
    auto *ok = new DialogTextButton(appLocalizations().confirm());
    auto *dialog = new CommonDialog(appLocalizations().cannotConnectApiHost(), content, {ok});
    // The dialog is the connection's context, so the handler goes when the dialog does. The route
    // is looked up at the press, and without one the press does nothing.
    QObject::connect(ok, &QAbstractButton::clicked, dialog, [dialog] {
        if (ModalRoute *route = ModalRoute::of(dialog))
            route->pop();
    });
    // The outcome is of no interest, as the only button just closes the dialog.
    auto shown = showCommonDialog(context, dialog);
    Q_UNUSED(shown);
}

// ---- AuthFormCard ------------------------------------------------------------------------------------

int AuthFormCard::cardWidth(int windowWidth)
{
    // Nine tenths of the window up to 400: a window 360 wide gives 324, and from about 445 the
    // card stops growing.
    return int(std::min(windowWidth * 0.9, 400.0));
}

// Stacks title, subtitle and content in a column; adding the content to the layout makes the card
// its parent. The margins are measured from the widget's edge, while the painted card is inset by
// 6 at the sides, 2 above and 10 below, so the visible padding is smaller: 14 at the sides, 22
// above and 10 below.
AuthFormCard::AuthFormCard(const QString &title, const QString &subtitle, QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(0);
    m_title = new QLabel(this);
    m_subtitle = new QLabel(this);
    for (QLabel *label : {m_title, m_subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
    }
    column->addWidget(m_title);
    column->addSpacing(6);
    column->addWidget(m_subtitle);
    column->addSpacing(20);
    column->addWidget(content);
    setTexts(title, subtitle);
    // Restyles only the two labels and repaints the card; the content has to follow the theme by
    // itself.
    const auto applyTheme = [this] {
        const style::Theme &theme = style::Theme::current();
        QFont title = theme.font(style::TextRole::headlineSmall);
        style::setTextWeight(title, QFont::Bold);
        m_title->setFont(title);
        QPalette p = m_title->palette();
        p.setColor(QPalette::WindowText, theme.colors().primary);
        m_title->setPalette(p);
        m_subtitle->setFont(theme.font(style::TextRole::bodyMedium));
        p = m_subtitle->palette();
        p.setColor(QPalette::WindowText, theme.colors().onSurfaceVariant);
        m_subtitle->setPalette(p);
        update();
    };
    applyTheme();
    connect(&style::Theme::current(), &style::Theme::changed, this, applyTheme);
}

void AuthFormCard::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

void AuthFormCard::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is smaller than the widget because a widget cannot paint outside itself: the free
    // margin, widest at the bottom, is where the shadow shows.
    const QRectF box = QRectF(rect()).adjusted(6, 2, -6, -10);
    // A soft shadow 8 below (black at 35 % dark, 12 % light), spread by a few stacked layers.
    const qreal shadow = theme.isDark() ? 0.35 : 0.12;
    painter.setPen(Qt::NoPen);
    // Four rounded layers, the largest first, each with a fifth of the strength: 0.024 in the
    // light theme. Where all overlap they add up to about 0.09, while the rim has just one layer,
    // which gives the soft edge.
    for (int i = 4; i >= 1; --i) {
        painter.setBrush(style::withOpacity(Qt::black, shadow / 5));
        painter.drawRoundedRect(box.translated(0, 8).adjusted(-i, -i + 2, i, i), 20 + i, 20 + i);
    }
    painter.setBrush(theme.isDark() ? theme.colors().surface : QColor(Qt::white));
    painter.drawRoundedRect(box, 20, 20);
}
