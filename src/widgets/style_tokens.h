#pragma once

#include "common/color_scheme.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <chrono>

// The one source of colours, shapes, spacing, type and motion for every view. Views never hard-code
// these: they read the current theme and repaint when it announces a change.
//
//     const style::Theme &theme = style::Theme::current();
//     painter.setBrush(theme.colors().surfaceContainer);
//     painter.setFont(theme.font(style::TextRole::labelLarge));
//     painter.drawRoundedRect(rect, style::radius::medium, style::radius::medium);
//     connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
//
// Sizes are logical pixels. Font sizes are already multiplied by the text scale.
namespace style {

// The type scale of the Material 3 design.
enum class TextRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

// One entry of the type scale before scaling: size and line height in logical pixels, weight on
// the CSS scale (400 regular, 500 medium, 700 bold), letter spacing in logical pixels.
struct TextStyle
{
    qreal size = 14;
    qreal lineHeight = 20;
    int weight = 400;
    qreal letterSpacing = 0;
};
TextStyle textStyle(TextRole role);

// The program's faces. Latin letters, digits and signs (and Cyrillic and Vietnamese) are written in the
// Latin face in every language, whatever face the desktop gives its own language, so a price or an
// address looks the same in every window. The faces that write Chinese, Japanese and Korean, each with
// real medium and bold weights (the Noto Sans CJK families of the fonts-noto-cjk packages), stand behind
// it and write only what it lacks.
namespace fontFamily {
inline constexpr char latin[] = "DejaVu Sans";
inline constexpr char simplifiedChinese[] = "Noto Sans CJK SC";
inline constexpr char traditionalChinese[] = "Noto Sans CJK TC";
inline constexpr char japanese[] = "Noto Sans CJK JP";
inline constexpr char korean[] = "Noto Sans CJK KR";
} // namespace fontFamily

// The families that back the main one for the language of a locale name ("zh_CN", "zh_Hant_TW",
// "ja", "ko_KR"): the CJK face of that language; none for other languages.
QStringList scriptFontFamilies(const QString &localeName);

// The weight every text is set in when `cssWeight` (1 … 1000) is asked for: the one the Latin face draws
// for it. Each face of a text takes the weight nearest to the one asked for among its own, and the CJK
// faces have weights the Latin face lacks (medium above all): asked for medium, a label would draw
// regular in English and medium in Chinese. Asked for the Latin face's own weight, which the CJK faces
// have too, a control weighs the same in every language. Every weight a text is given goes through here.
QFont::Weight textWeight(int cssWeight);
// Finds the weight the Latin face draws for each weight of the type scale now, on whichever thread calls:
// start-up has a worker find them before the first frame asks.
void prepareTextWeights();

// The weight a text of `cssWeight` is set in with `font`'s families, size and strategy, where a CJK face
// behind the Latin one writes the Han letters. A Han letter has many strokes, most of them across, and
// at the sizes of labels and body text the CJK face of the Latin face's own weight draws a line of them
// with strokes a fifth or more thicker on average than the Latin face draws its words: Chinese looked
// heavier than the English beside it. Among the weights that keep the Latin face textWeight() gives,
// each reaching one face of the CJK family (a weight between two faces' own takes the nearer), this is
// the one whose CJK face draws a line of Han letters with strokes as thick on average as the Latin face
// draws a line of words (measured once for each kind of font and size).
QFont::Weight textWeight(int cssWeight, const QFont &font);

// Sets `font` in the weight a text of `cssWeight` is drawn in at its size, in the language in force:
// the way every weight given to a font after the theme made it goes.
void setTextWeight(QFont &font, int cssWeight);

// Sets `font`'s size in logical pixels, and the weight its letters are drawn in at that size
// (setTextWeight with the weight it has): the way a font the theme made takes another size. A size
// between whole pixels (10.5, 13 × 0.95) is drawn as it is, not rounded: it is set as the point size that
// makes it at the screen's resolution.
void setTextPixelSize(QFont &font, qreal pixelSize);

// The size in logical pixels `font` is drawn at: its pixel size, or its point size at the screen's
// resolution.
qreal textPixelSize(const QFont &font);

// The desktop's font as the program found it, before the theme made its faces the application's font.
QFont desktopFont();

// The text scale the views run with is always inside these bounds.
inline constexpr double minTextScale = 0.8;
inline constexpr double maxTextScale = 1.4;

namespace radius {
inline constexpr qreal none = 0;
inline constexpr qreal extraSmall = 4;
inline constexpr qreal small = 8;
inline constexpr qreal medium = 12;
inline constexpr qreal large = 16;
inline constexpr qreal extraLarge = 28;
// Ends fully rounded (pills, circles); clamp to half the shorter side when drawing.
inline constexpr qreal full = 1000;
} // namespace radius

namespace spacing {
inline constexpr int xxs = 2;
inline constexpr int xs = 4;
inline constexpr int s = 8;
inline constexpr int m = 12;
inline constexpr int l = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
inline constexpr int xxxl = 32;
} // namespace spacing

namespace size {
inline constexpr int iconSmall = 18;
inline constexpr int icon = 24;
inline constexpr int iconLarge = 26;
// Height of an app bar, and the least side of anything a pointer has to hit.
inline constexpr int appBarHeight = 56;
inline constexpr int minTarget = 40;
inline constexpr qreal outlineWidth = 1;
// The outline of a focused text field.
inline constexpr qreal focusedOutlineWidth = 2;
inline constexpr qreal progressLineHeight = 4;
} // namespace size

// Opacity of the layer painted over a component in an interaction state, and of disabled parts.
namespace stateLayer {
inline constexpr qreal hover = 0.08;
inline constexpr qreal focus = 0.10;
inline constexpr qreal pressed = 0.10;
inline constexpr qreal dragged = 0.16;
inline constexpr qreal disabledContent = 0.38;
inline constexpr qreal disabledContainer = 0.12;
} // namespace stateLayer

// Darkening of the barrier behind a modal dialog, fully faded in.
inline constexpr qreal barrierOpacity = 0.38;

// A shadow under a raised surface: blur radius and downward offset in logical pixels, and the
// opacity of its darkest part.
struct Elevation
{
    qreal blur = 0;
    qreal offsetY = 0;
    qreal opacity = 0;
};

// A value that differs between the dark and the light views.
template <class T> struct ByBrightness
{
    T dark{};
    T light{};

    constexpr T of(bool isDark) const { return isDark ? dark : light; }
};

namespace elevation {
// Menus and other pop-ups floating over the page.
inline constexpr Elevation level12{8, 6, 0.28};
} // namespace elevation

// The few colours that do not come from the scheme: the app bar while searching.
namespace fixedColor {
inline constexpr QRgb searchBarDark = 0xFF212121;
inline constexpr QRgb searchBarLight = 0xFFFFFFFF;
inline constexpr QRgb searchBarIcon = 0xFF9E9E9E;
} // namespace fixedColor

namespace motion {
using Duration = std::chrono::milliseconds;
inline constexpr Duration instant{100};
inline constexpr Duration fast{150};
// Leaving is quicker than entering: a closing dialog gets out of the way.
inline constexpr Duration exitFast{75};
// Colour changes of surfaces (theme switch, selection).
inline constexpr Duration colorChange{200};
inline constexpr Duration shortDuration{200};
inline constexpr Duration mediumDuration{250};
inline constexpr Duration standardDuration{300};
inline constexpr Duration longDuration{500};
// A picture that arrives from the network fades in.
inline constexpr Duration imageFadeIn{200};

enum class Curve {
    linear,
    ease,
    easeIn,
    easeOut,
    easeInOut,
    // Material's legacy curves: standard (0.4, 0, 0.2, 1), decelerate (0, 0, 0.2, 1), accelerate.
    fastOutSlowIn,
    decelerate,
    accelerate,
    // The Material 3 curves.
    standard,
    emphasizedDecelerate,
    emphasizedAccelerate,
    // Overshooting curves of the switchers.
    easeInBack,
    easeOutBack,
};
// The curve as a function of t in 0..1 (values may leave 0..1 for the back curves).
qreal transform(Curve curve, qreal t);
QEasingCurve easing(Curve curve);
} // namespace motion

// Sizes that follow the current text scale: with half of its change, and only shrinking with it.
qreal ap(qreal value);
qreal mAp(qreal value);

// A colour with its alpha replaced by `opacity` (0..1) of full.
QColor withOpacity(const QColor &color, qreal opacity);
// `over` painted with `opacity` on top of opaque `base`.
QColor blend(const QColor &base, const QColor &over, qreal opacity);
// The colour `t` (0..1) of the way from `a` to `b`, alpha included; an invalid end gives the other one.
QColor lerpColor(const QColor &a, const QColor &b, qreal t);

// The light scheme of the default seed, generated once.
const ColorScheme &defaultColorScheme();

// The widget palette of a scheme: window and text in the surface roles, fields on the highest container,
// selections in the primary colour, tool tips inverse, disabled text at the disabled opacity. The current
// theme's palette is the application's, so a text that sets no colour of its own still reads.
QPalette paletteFor(const ColorScheme &colors);

// Everything a view reads from the current theme, as one value.
struct ThemeData
{
    ColorScheme colors = defaultColorScheme();
    // Within minTextScale … maxTextScale.
    double textScale = 1.0;
    // Empty: the application's default font family.
    QString fontFamily;
    // The faces of the language in force (scriptFontFamilies), tried for each letter the Latin face
    // lacks.
    QStringList scriptFamilies;

    bool isDark() const { return colors.isDark(); }
    // The families of every text, unsized: fontFamily when set, then the Latin face, then scriptFamilies,
    // then the desktop's default family. The theme in force makes it the application's font.
    QFont baseFont() const;
    // The font of a type-scale role at this text scale (pixel sized).
    QFont font(TextRole role) const;
    // The same font for drawing `text` alone, found without drawing letters of the faces behind the Latin
    // one when the Latin face writes the whole text (a name or a number); it draws the text as font() does.
    QFont fontFor(TextRole role, const QString &text) const;
    // Line height of a role at this text scale.
    qreal lineHeight(TextRole role) const;

    bool operator==(const ThemeData &) const = default;
};

// The theme the views currently draw with. One per process; reached through current().
class Theme : public QObject
{
    Q_OBJECT

  public:
    static Theme &current();

    const ThemeData &data() const { return data_; }
    const ColorScheme &colors() const { return data_.colors; }
    bool isDark() const { return data_.isDark(); }
    double textScale() const { return data_.textScale; }
    QFont font(TextRole role) const { return data_.font(role); }
    QFont fontFor(TextRole role, const QString &text) const { return data_.fontFor(role, text); }
    qreal lineHeight(TextRole role) const { return data_.lineHeight(role); }

    // Replaces the theme; the text scale is clamped to its bounds. Announces changed() only when
    // something differs. The application's palette follows the colours (paletteFor).
    void setData(ThemeData data);

  Q_SIGNALS:
    void changed();

  private:
    explicit Theme(QObject *parent = nullptr);

    ThemeData data_;
    bool paletteApplied_ = false;
};

} // namespace style

// ---- Home frame: page host, loading overlay and the floating tab bar ----
namespace style::home {
using motion::Duration;
// A page change on the narrow layout slides over this long (ease-out).
inline constexpr Duration pageSlide{300};
// The dim layer behind the "getting line" card, and the card itself.
inline constexpr qreal overlayDimOpacity = 0.30;
inline constexpr qreal overlayCardRadius = 16;
inline constexpr int overlayCardPadding = 20;
inline constexpr Elevation overlayCardElevation{16, 8, 0.26};
inline constexpr int overlayGap = 16;
inline constexpr qreal overlayTextSize = 16;
// Room kept free under the pages of the narrow layout for the floating tab bar.
inline constexpr int tabBarClearance = 70;

namespace tabBar {
inline constexpr int sideMargin = 28;
inline constexpr int bottomMargin = 10;
inline constexpr int height = 56;
inline constexpr qreal radius = 28;
inline constexpr ByBrightness<qreal> fillOpacity{.dark = 0.68, .light = 0.76};
inline constexpr qreal outlineWidth = 0.6;
inline constexpr ByBrightness<qreal> outlineOpacity{.dark = 0.22, .light = 0.32};
inline constexpr ByBrightness<qreal> shadowOpacity{.dark = 0.28, .light = 0.10};
inline constexpr qreal shadowOffsetY = 8;
inline constexpr qreal shadowBlur = 24;
inline constexpr qreal shadowSpread = -4;
// The selection circle lies behind the icon only, the label under it: a circle as tall as the whole
// item would run through a label wider than itself.
inline constexpr int indicatorDiameter = 34;
inline constexpr ByBrightness<qreal> indicatorFill{.dark = 0.22, .light = 0.16};
inline constexpr qreal indicatorBorderWidth = 0.5;
inline constexpr ByBrightness<qreal> indicatorBorder{.dark = 0.30, .light = 0.24};
inline constexpr ByBrightness<qreal> indicatorShadow{.dark = 0.18, .light = 0.12};
inline constexpr qreal indicatorShadowBlur = 8;
inline constexpr Duration indicatorSlide{360};
inline constexpr Duration itemChange{280};
inline constexpr qreal iconSize = 21;
inline constexpr qreal iconSizeSelected = 23;
inline constexpr qreal iconScaleSelected = 1.05;
// Between the selection circle (with the icon at its centre) and the label.
inline constexpr int iconLabelGap = 2;
inline constexpr qreal labelSize = 10.5;
inline constexpr int labelWeight = 500;
inline constexpr int labelWeightSelected = 600;
inline constexpr qreal labelLetterSpacing = 0.1;
inline constexpr qreal labelLineHeight = 1.1;
inline constexpr ByBrightness<qreal> iconOpacity{.dark = 0.72, .light = 0.78};
inline constexpr ByBrightness<qreal> labelOpacity{.dark = 0.68, .light = 0.8};
inline constexpr qreal splashOpacity = 0.10;
inline constexpr qreal highlightOpacity = 0.04;
} // namespace tabBar

// The program's scroll bar: thin, round-ended, shown while scrolling or hovered.
namespace scrollBar {
inline constexpr int thickness = 6;
inline constexpr qreal radius = 6;
inline constexpr Duration fadeOut{600};
inline constexpr qreal thumbOpacity = 0.45;
} // namespace scrollBar

// Auto-scroll of a growing list to its end.
inline constexpr Duration scrollToEnd{200};

// A node sheet header action's label breaks between words only: a word wider than the action's column
// is set smaller, down to this, before it is cut.
inline constexpr qreal sheetActionLeastLabelSize = 8;

// Ease-out-cubic, the Bézier (0.215, 0.61, 0.355, 1.0), as a function of t in 0..1.
qreal easeOutCubic(qreal t);
} // namespace style::home

// ---- Text on its background ----
// Every text the views draw is a colour of the scheme (a role, or a role at a fixed opacity) on a
// background of the scheme. These are the pairs, each with the least contrast it keeps in every scheme:
// light and dark, every variant, every seed.
namespace style::textContrast {
// Body text; text of 18 px and more (and the unselected label of a two-way strip) needs less.
inline constexpr double body = 4.5;
inline constexpr double large = 3.0;

// A colour of the scheme at an opacity.
struct Tone
{
    QColor ColorScheme::*role = nullptr;
    qreal opacity = 1.0;

    QColor of(const ColorScheme &scheme) const { return withOpacity(scheme.*role, opacity); }
};

struct Pair
{
    const char *name;
    Tone text;
    // Painted on the opaque `base`.
    Tone background;
    QColor ColorScheme::*base;
    double minimum;
};

// Every pair of the light (`dark` false) or the dark views.
QList<Pair> pairs(bool dark);
// The colour `top` shows as when painted on the opaque `base`.
QColor composite(const QColor &top, const QColor &base);
// The contrast the pair reaches in `scheme`, its translucent colours composited first.
double ratio(const Pair &pair, const ColorScheme &scheme);
} // namespace style::textContrast

// The side bar's navigation labels and icons, by brightness.
namespace style::sideBar {
inline constexpr qreal selectedIconOpacityDark = 0.9;
inline constexpr ByBrightness<qreal> iconOpacity{.dark = 0.6, .light = 0.65};
inline constexpr qreal selectedLabelOpacityDark = 0.95;
inline constexpr ByBrightness<qreal> labelOpacity{.dark = 0.65, .light = 0.8};
inline constexpr qreal indicatorOpacityDark = 0.2;
} // namespace style::sideBar

// The outbound-mode strip of the start page: a translucent track with a surface-coloured thumb under the
// chosen mode.
namespace style::home::modeStrip {
inline constexpr ByBrightness<qreal> trackOpacity{.dark = 0.55, .light = 0.65};
inline constexpr ByBrightness<qreal> thumbOpacity{.dark = 0.96, .light = 1.0};
inline constexpr qreal labelOpacity = 0.62;
} // namespace style::home::modeStrip

// ---- Signal colours: fixed hues for delays, usage and messages, the same in light and dark ----
namespace style::signal {
inline constexpr QRgb good = 0xFF4CAF50;
inline constexpr QRgb warning = 0xFFFF9800;
// The warning orange deep enough for white text on it (4.5:1): the fill of a warning's band and button.
inline constexpr QRgb warningFill = 0xFFC25100;
inline constexpr QRgb bad = 0xFFF44336;
inline constexpr QRgb info = 0xFF2196F3;
// Traffic use near its limit: on the start page's subscription card, and the deeper orange of the account
// card.
inline constexpr QRgb usageWarning = 0xFFFB8C00;
inline constexpr QRgb accountUsageWarning = 0xFFE65100;
// A delay that works but is slow.
inline constexpr QRgb slowDelay = 0xFFC57F0A;
} // namespace style::signal

// ---- Shop: plans page, plan card, plan detail and payment page ----
namespace style::shop {
// Above this page width the plans form two columns and the filter bar is bounded.
inline constexpr int wideBreakpoint = 600;
inline constexpr int filterBandHeight = 58;
inline constexpr int filterTrackHeight = 38;
inline constexpr int filterTrackMaxWidth = 400;
inline constexpr int filterTrackRadius = 22;
inline constexpr int filterIndicatorRadius = 19;
inline constexpr int gridCellHeight = 520;
inline constexpr int gridGap = 12;
inline constexpr int listGap = 10;
inline constexpr int cardRadius = 14;
inline constexpr int cardGap = 14;
inline constexpr int priceSize = 28;
inline constexpr int chipGap = 8;
// Chips go four to a row from this width, else three.
inline constexpr int chipFourColumnsWidth = 280;
// A chip's label, cut with "…" where it is longer than its chip.
inline constexpr int chipTextSize = 12;
inline constexpr int chipHeight = 32;
// A chip's look (border, fill, text) moves to that of the selected chip, or back, over this long.
inline constexpr std::chrono::milliseconds chipLookChange{180};
// The selected chip's check over its top right corner, standing out 4 px above it and 2 px to the right.
inline constexpr int chipCheckSize = 14;
inline constexpr int chipCheckRise = 4;
inline constexpr int chipCheckOutset = 2;
// The stock badge's icon before its text.
inline constexpr int stockIconSize = 13;
inline constexpr int stockIconGap = 3;
inline constexpr int buyIconSize = 18;
inline constexpr int buyButtonHeight = 42;
// "Buy" in pixels, whatever the desktop's font size.
inline constexpr int buyLabelSize = 15;
inline constexpr int buyButtonRadius = 10;
inline constexpr QRgb stockGreen = 0xFF2E7D32;
inline constexpr QRgb stockGreenBackground = 0xFFE8F5E9;
inline constexpr QRgb successGreen = 0xFF388E3C;
inline constexpr QRgb failureRed = 0xFFD32F2F;
// Plan detail: page side padding and price cells.
inline constexpr int detailPadding = 16;
inline constexpr int priceCellGap = 6;
inline constexpr int payButtonHeight = 50;
inline constexpr int methodIconEdge = 32;
// The width of the shop's questions (cancel the order, leave the payment page).
inline constexpr int questionWidth = 360;
inline constexpr QRgb instructionsLight = 0xFFF5F5F5;
inline constexpr QRgb instructionsDark = 0x80424242;
// Refreshes closer together than this are refused with a wait message.
inline constexpr std::chrono::milliseconds refreshSpacing{1500};
} // namespace style::shop

// The orders list and the balance top-up page.
namespace style::orders {
inline constexpr int sheetWidth = 450;
inline constexpr int listMargin = 16;
inline constexpr int listBottomMargin = 32;
inline constexpr int cardGap = 12;
inline constexpr int cardRadius = 12;
inline constexpr int cardPadding = 14;
inline constexpr int bandHeight = 44;
inline constexpr int amountRowHeight = 30;
inline constexpr int lineHeight = 22;
inline constexpr int lineGap = 4;
inline constexpr int actionRowHeight = 36;
inline constexpr int actionIconSize = 18;
inline constexpr int actionSpinnerSize = 16;
inline constexpr int actionRadius = 8;
inline constexpr std::chrono::milliseconds copiedMessageDuration{1000};
inline constexpr std::chrono::milliseconds refreshSettle{300};
inline constexpr int rechargeCardRadius = 22;
inline constexpr int rechargeButtonHeight = 52;
inline constexpr int rechargeButtonRadius = 14;
inline constexpr int rechargeMethodIconEdge = 36;
inline constexpr std::chrono::milliseconds focusAnimation{180};
} // namespace style::orders
// ---- More page: link tiles and banner strip; traffic detail cards ----
namespace style::more {
// Content side padding: 20 above this offered width, else 16.
inline constexpr int widePaddingBreakpoint = 800;
inline constexpr int tileBox = 58;
inline constexpr qreal tileBoxRadius = 16;
inline constexpr qreal tileInkRadius = 14;
inline constexpr int tileGap = 8;
inline constexpr int tileRowGap = 4;
inline constexpr int tilePaddingX = 4;
inline constexpr int tilePaddingY = 10;
inline constexpr int tileLabelGap = 7;
inline constexpr qreal tileLabelSize = 11.5;
inline constexpr qreal tileLabelLineHeight = 1.35;
inline constexpr int groupHeaderGap = 14;
inline constexpr int groupGap = 28;
inline constexpr int stateBadge = 72;
inline constexpr int stateIcon = 36;
// The banner strip: full height from this window width, the short one below it.
inline constexpr int stripWideFrom = 400;
inline constexpr int stripHeight = 145;
inline constexpr int stripNarrowHeight = 100;
inline constexpr qreal bannerRadius = 12;
// Room under the strip for the banners' shadow.
inline constexpr int bannerShadowRoom = 8;
inline constexpr int dotActive = 10;
inline constexpr int dot = 8;
inline constexpr int dotMargin = 4;
inline constexpr int dotBottom = 8;
inline constexpr std::chrono::milliseconds autoAdvance{4000};
inline constexpr std::chrono::milliseconds slide{800};
inline constexpr std::chrono::milliseconds dotChange{300};
// Button refreshes closer together than this are refused.
inline constexpr std::chrono::milliseconds refreshSpacing{1000};
} // namespace style::more

namespace style::traffic {
inline constexpr int listPadding = 16;
inline constexpr int cardGap = 12;
inline constexpr qreal cardRadius = 12;
inline constexpr int headerPaddingX = 16;
inline constexpr int headerPaddingY = 10;
inline constexpr int headerHeight = 44;
inline constexpr int bodyPadding = 16;
inline constexpr int bodyHeight = 82;
inline constexpr int dividerHeight = 50;
inline constexpr int stateIcon = 64;
// The title-bar refresh indicator stays at least this long.
inline constexpr std::chrono::milliseconds refreshIndicatorMinimum{500};
} // namespace style::traffic
