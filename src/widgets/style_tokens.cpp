#include "widgets/style_tokens.h"

#include "common/num_ext.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace style {

namespace {

constexpr std::array<TextStyle, 15> kTypeScale{{
    {57, 64, 400, -0.25}, // displayLarge
    {45, 52, 400, 0},     // displayMedium
    {36, 44, 400, 0},     // displaySmall
    {32, 40, 400, 0},     // headlineLarge
    {28, 36, 400, 0},     // headlineMedium
    {24, 32, 400, 0},     // headlineSmall
    {22, 28, 400, 0},     // titleLarge
    {16, 24, 500, 0.15},  // titleMedium
    {14, 20, 500, 0.1},   // titleSmall
    {16, 24, 400, 0.5},   // bodyLarge
    {14, 20, 400, 0.25},  // bodyMedium
    {12, 16, 400, 0.4},   // bodySmall
    {14, 20, 500, 0.1},   // labelLarge
    {12, 16, 500, 0.5},   // labelMedium
    {11, 16, 500, 0.5},   // labelSmall
}};

// Solves a cubic Bézier easing curve with end points (0,0) and (1,1) for x = t.
qreal cubic(qreal x1, qreal y1, qreal x2, qreal y2, qreal t)
{
    auto at = [](qreal a, qreal b, qreal m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    qreal lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const qreal mid = (lo + hi) / 2;
        if (at(x1, x2, mid) < t)
            lo = mid;
        else
            hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
}

struct Bezier
{
    qreal x1, y1, x2, y2;
};

Bezier bezierOf(motion::Curve curve)
{
    using motion::Curve;
    switch (curve) {
    case Curve::linear:
        return {0, 0, 1, 1};
    case Curve::ease:
        return {0.25, 0.1, 0.25, 1.0};
    case Curve::easeIn:
        return {0.42, 0, 1.0, 1.0};
    case Curve::easeOut:
        return {0.0, 0.0, 0.58, 1.0};
    case Curve::easeInOut:
        return {0.42, 0.0, 0.58, 1.0};
    case Curve::fastOutSlowIn:
        return {0.4, 0.0, 0.2, 1.0};
    case Curve::decelerate:
        return {0.0, 0.0, 0.2, 1.0};
    case Curve::accelerate:
        return {0.4, 0.0, 1.0, 1.0};
    case Curve::standard:
        return {0.2, 0.0, 0.0, 1.0};
    case Curve::emphasizedDecelerate:
        return {0.05, 0.7, 0.1, 1.0};
    case Curve::emphasizedAccelerate:
        return {0.3, 0.0, 0.8, 0.15};
    case Curve::easeInBack:
        return {0.6, -0.28, 0.735, 0.045};
    case Curve::easeOutBack:
        return {0.175, 0.885, 0.32, 1.275};
    }
    return {0, 0, 1, 1};
}

} // namespace

TextStyle textStyle(TextRole role)
{
    return kTypeScale[size_t(role)];
}

qreal motion::transform(Curve curve, qreal t)
{
    if (curve == Curve::linear)
        return std::clamp<qreal>(t, 0, 1);
    const Bezier b = bezierOf(curve);
    return cubic(b.x1, b.y1, b.x2, b.y2, t);
}

QEasingCurve motion::easing(Curve curve)
{
    if (curve == Curve::linear)
        return QEasingCurve(QEasingCurve::Linear);
    const Bezier b = bezierOf(curve);
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(QPointF(b.x1, b.y1), QPointF(b.x2, b.y2), QPointF(1, 1));
    return easing;
}

qreal ap(qreal value)
{
    return NumExt::ap(value, Theme::current().textScale());
}

qreal mAp(qreal value)
{
    return NumExt::mAp(value, Theme::current().textScale());
}

QColor withOpacity(const QColor &color, qreal opacity)
{
    QColor result = color.toRgb();
    result.setAlphaF(float(std::clamp<qreal>(opacity, 0, 1)));
    return result;
}

QColor blend(const QColor &base, const QColor &over, qreal opacity)
{
    const qreal a = std::clamp<qreal>(opacity, 0, 1);
    const QColor b = base.toRgb();
    const QColor o = over.toRgb();
    auto mix = [a](int from, int to) { return int(std::lround(from + (to - from) * a)); };
    return QColor(mix(b.red(), o.red()), mix(b.green(), o.green()), mix(b.blue(), o.blue()), b.alpha());
}

QColor lerpColor(const QColor &a, const QColor &b, qreal t)
{
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    const QColor ra = a.toRgb();
    const QColor rb = b.toRgb();
    const auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(mix(ra.redF(), rb.redF()), mix(ra.greenF(), rb.greenF()), mix(ra.blueF(), rb.blueF()),
                            mix(ra.alphaF(), rb.alphaF()));
}

const ColorScheme &defaultColorScheme()
{
    static const ColorScheme scheme =
        colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::light);
    return scheme;
}

QStringList scriptFontFamilies(const QString &localeName)
{
    // A plain split: a pattern here would load the expression engine for the first frame's font.
    const QStringList parts = QString(localeName).replace(u'-', u'_').split(u'_');
    const QString language = parts.first().toLower();
    if (language == u"ja")
        return {QString::fromLatin1(fontFamily::japanese)};
    if (language == u"ko")
        return {QString::fromLatin1(fontFamily::korean)};
    if (language != u"zh")
        return {};
    // Taiwan, Hong Kong and Macao write the traditional characters, as does any locale naming the script.
    for (const QString &part : parts.mid(1)) {
        if (part == u"Hant" || part == u"TW" || part == u"HK" || part == u"MO")
            return {QString::fromLatin1(fontFamily::traditionalChinese)};
    }
    return {QString::fromLatin1(fontFamily::simplifiedChinese)};
}

QFont::Weight textWeight(int cssWeight)
{
    // The face Qt picks for the Latin family alone, for each weight of the CSS scale (QFont::Weight
    // follows it in Qt 6), found when first asked for. Every weight is looked up as it is: a weight
    // between two of the Latin face's own draws the nearer one, and the weight rule below asks for such
    // weights to reach a CJK face the Latin face's own weight does not.
    static QMutex lock;
    static std::array<std::optional<QFont::Weight>, 1001> drawn;
    const size_t weight = size_t(std::clamp(cssWeight, 1, 1000));
    const QMutexLocker locked(&lock);
    if (!drawn[weight]) {
        QFont font(QString::fromLatin1(fontFamily::latin));
        font.setWeight(QFont::Weight(weight));
        font.setStyleStrategy(QFont::NoFontMerging);
        drawn[weight] = QFont::Weight(QFontInfo(font).weight());
    }
    return *drawn[weight];
}

void prepareTextWeights()
{
    for (const TextStyle &entry : kTypeScale)
        textWeight(entry.weight);
}

namespace {

// A line of the program's own words in English and in Chinese, for the mean thickness of what a face draws.
constexpr char16_t latinSample[] = u"Linux proxy 100 GB";
constexpr char16_t hanSample[] = u"订阅流量设备面板代理";

// How thick the strokes are on average as a painter draws `text` in `font` (the Han letters in the face the
// font falls back to when its first family lacks them): twice the ink over the length of the ink's edges,
// in pixels, which does not depend on how many strokes a letter has.
qreal meanStroke(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    QImage image(int(std::ceil(metrics.horizontalAdvance(text))) + 8, int(std::ceil(metrics.height())) + 8,
                 QImage::Format_Alpha8);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(4, 4 + metrics.ascent()), text);
    }
    qreal ink = 0;
    qreal edge = 0;
    const auto at = [&image](int x, int y) {
        return x >= image.width() || y >= image.height() ? 0.0 : image.constScanLine(y)[x] / 255.0;
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const qreal here = at(x, y);
            ink += here;
            edge += std::hypot(at(x + 1, y) - here, at(x, y + 1) - here);
        }
    }
    return edge > 0 ? 2 * ink / edge : 0;
}

// The weights of the faces of the family behind the Latin one in `font`, from the lightest.
QList<int> familyWeights(const QFont &font)
{
    const QStringList families = font.families();
    const qsizetype latin = families.indexOf(QLatin1String(fontFamily::latin));
    if (latin < 0 || latin + 1 >= families.size())
        return {};
    const QString family = families.at(latin + 1);
    QList<int> weights;
    for (const QString &style : QFontDatabase::styles(family))
        weights.append(QFontDatabase::weight(family, style));
    std::sort(weights.begin(), weights.end());
    weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
    return weights;
}

} // namespace

QFont::Weight textWeight(int cssWeight, const QFont &font)
{
    const QFont::Weight latin = textWeight(cssWeight);
    const qreal pixelSize = textPixelSize(font);
    if (pixelSize <= 0 || font.families().size() < 2)
        return latin;
    static QMutex lock;
    static QHash<QString, QFont::Weight> chosen;
    const QMutexLocker locked(&lock);
    const QString key = font.families().join(u'\n') + u'\n' + QString::number(int(font.styleStrategy())) +
                        u'\n' + QString::number(int(latin)) + u'\n' + QString::number(pixelSize, 'f', 2);
    if (const auto found = chosen.constFind(key); found != chosen.cend())
        return *found;

    QFont probe = font;
    const auto drawnAt = [&probe](int weight, const QString &text) {
        probe.setWeight(QFont::Weight(weight));
        return meanStroke(probe, text);
    };
    const qreal latinStroke = drawnAt(latin, QString::fromUtf16(latinSample));
    const QString han = QString::fromUtf16(hanSample);
    // Each face of the family behind the Latin one is asked for at its own weight, or, where that weight
    // draws another Latin face, at the nearest weight towards the Latin one that keeps it; a face whose
    // weight lies nearer another face there is out of reach.
    std::vector<int> asked;
    for (const int own : familyWeights(font)) {
        int weight = own;
        if (textWeight(own) != latin) {
            // The Latin face changes once between the two: the weight next to that change.
            int far = own;
            int near = latin;
            while (std::abs(near - far) > 1) {
                const int middle = (far + near) / 2;
                (textWeight(middle) == latin ? near : far) = middle;
            }
            weight = near;
        }
        if (std::find(asked.cbegin(), asked.cend(), weight) == asked.cend())
            asked.push_back(weight);
    }
    std::sort(asked.begin(), asked.end());
    // From the Latin weight itself, towards lighter faces while the Han strokes are thicker than the Latin
    // ones (heavier ones while thinner), one face after the other, until the strokes cross over: strokes
    // thicken with the weight, so every face beyond is farther. Faces are opened only as far as that.
    const auto measure = [&](int weight) {
        const qreal stroke = drawnAt(weight, han);
        return stroke > 0 && latinStroke > 0 ? stroke / latinStroke : 0.0;
    };
    int weight = latin;
    const qreal ratio = measure(latin);
    // Faces a weight apart draw strokes about a tenth or more thicker: a face less than a tenth thinner than
    // the Latin one is kept without opening the heavier one (each opened face stays in memory, and at the
    // sizes of titles, where this happens, it would only be found farther).
    if (ratio > 0 && (ratio > 1 || std::log(ratio) <= -0.1)) {
        qreal miss = std::abs(std::log(ratio));
        const bool lighter = ratio > 1;
        if (lighter)
            std::reverse(asked.begin(), asked.end());
        for (const int next : asked) {
            if (lighter ? next >= int(latin) : next <= int(latin))
                continue;
            const qreal nextRatio = measure(next);
            if (nextRatio <= 0)
                break;
            if (std::abs(std::log(nextRatio)) < miss) {
                miss = std::abs(std::log(nextRatio));
                weight = next;
            }
            if (lighter != (nextRatio > 1))
                break;
        }
    }
    chosen.insert(key, QFont::Weight(weight));
    return QFont::Weight(weight);
}

void setTextWeight(QFont &font, int cssWeight)
{
    if (Theme::current().data().scriptFamilies.isEmpty())
        font.setWeight(textWeight(cssWeight));
    else
        font.setWeight(textWeight(cssWeight, font));
}

namespace {

// The resolution a font's point size is turned into pixels at when nothing else is said: the primary
// screen's, as the toolkit takes it for fonts and metrics made without a device.
qreal screenDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchY());
    return 96;
}

} // namespace

void setTextPixelSize(QFont &font, qreal pixelSize)
{
    pixelSize = std::max<qreal>(1, pixelSize);
    const qreal whole = std::round(pixelSize);
    if (std::abs(pixelSize - whole) < 0.005)
        font.setPixelSize(int(whole));
    else
        font.setPointSizeF(pixelSize * 72.0 / screenDpi());
    setTextWeight(font, font.weight());
}

qreal textPixelSize(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() > 0 ? font.pointSizeF() * screenDpi() / 72.0 : -1;
}

namespace {

// Qt keeps one font engine per face, size, weight and strategy, and the faces it falls back to for the
// letters that face lacks are fixed when the engine is made. The CJK faces all stand behind the same Latin
// face, so without something to tell them apart a language would keep writing its Han letters in the face
// of the language shown first. Each CJK face gets a strategy of its own for that: these flags choose
// between bitmap and outline fonts and change nothing for the outline faces in use.
QFont::StyleStrategy engineKeyStrategy(const QStringList &scriptFamilies)
{
    static const std::array<std::pair<const char *, QFont::StyleStrategy>, 4> keys{{
        {fontFamily::simplifiedChinese, QFont::PreferOutline},
        {fontFamily::traditionalChinese, QFont::ForceOutline},
        {fontFamily::japanese, QFont::PreferMatch},
        {fontFamily::korean, QFont::PreferQuality},
    }};
    for (const auto &[family, strategy] : keys) {
        if (scriptFamilies.contains(QLatin1String(family)))
            return strategy;
    }
    return QFont::PreferDefault;
}

} // namespace

QFont desktopFont()
{
    static const QFont desktop = QGuiApplication::font();
    return desktop;
}

QFont ThemeData::baseFont() const
{
    QFont font = desktopFont();
    QStringList families;
    if (!fontFamily.isEmpty())
        families.append(fontFamily);
    // The Latin face first in every language, so prices, addresses and units look alike whatever the
    // language (the desktop's own face may be a CJK one when the desktop speaks Chinese); the language's
    // face writes only what it lacks (Han, kana, Hangul and their punctuation), the desktop's face the rest.
    families.append(QString::fromLatin1(style::fontFamily::latin));
    families.append(scriptFamilies);
    families.append(font.family());
    font.setFamilies(families);
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | engineKeyStrategy(scriptFamilies)));
    return font;
}

QPalette paletteFor(const ColorScheme &colors)
{
    QPalette palette;
    const auto both = [&palette](QPalette::ColorRole role, const QColor &color) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    };
    both(QPalette::Window, colors.surface);
    both(QPalette::WindowText, colors.onSurface);
    both(QPalette::Base, colors.surfaceContainerHighest);
    both(QPalette::AlternateBase, colors.surfaceContainerLow);
    both(QPalette::Text, colors.onSurface);
    both(QPalette::PlaceholderText, colors.onSurfaceVariant);
    both(QPalette::Button, colors.surfaceContainerHigh);
    both(QPalette::ButtonText, colors.onSurface);
    both(QPalette::BrightText, colors.error);
    both(QPalette::Highlight, colors.primary);
    both(QPalette::HighlightedText, colors.onPrimary);
    both(QPalette::Link, colors.primary);
    both(QPalette::LinkVisited, colors.tertiary);
    both(QPalette::ToolTipBase, colors.inverseSurface);
    both(QPalette::ToolTipText, colors.onInverseSurface);
    both(QPalette::Light, colors.surfaceBright);
    both(QPalette::Midlight, colors.surfaceContainerHighest);
    both(QPalette::Mid, colors.outlineVariant);
    both(QPalette::Dark, colors.outline);
    both(QPalette::Shadow, colors.shadow);
    const QColor disabledText = withOpacity(colors.onSurface, stateLayer::disabledContent);
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = QPalette::ColorRole(role);
        palette.setColor(QPalette::Disabled, colorRole, palette.color(QPalette::Active, colorRole));
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::PlaceholderText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

QFont ThemeData::font(TextRole role) const
{
    const TextStyle textDef = textStyle(role);
    QFont font = baseFont();
    font.setPixelSize(std::max(1, int(std::lround(textDef.size * textScale))));
    if (scriptFamilies.isEmpty())
        font.setWeight(textWeight(textDef.weight));
    else
        font.setWeight(textWeight(textDef.weight, font));
    font.setLetterSpacing(QFont::AbsoluteSpacing, textDef.letterSpacing * textScale);
    return font;
}

namespace {

// Whether the Latin face, at the weight it draws `cssWeight` in, has a letter for every character of
// `text`: then a font that has it first draws the whole text in it.
bool latinFaceWrites(const QString &text, int cssWeight)
{
    // As textWeight(int) asks for the Latin face, so its engine is there already.
    QFont latin(QString::fromLatin1(fontFamily::latin));
    latin.setWeight(QFont::Weight(cssWeight));
    latin.setStyleStrategy(QFont::NoFontMerging);
    // Without the face installed another one stands in for it, whose letters say nothing.
    if (QFontInfo(latin).family() != latin.family())
        return false;
    const QFontMetricsF metrics(latin);
    const QList<uint> characters = text.toUcs4();
    return std::all_of(characters.cbegin(), characters.cend(),
                       [&metrics](uint character) { return metrics.inFontUcs4(character); });
}

} // namespace

QFont ThemeData::fontFor(TextRole role, const QString &text) const
{
    if (scriptFamilies.isEmpty() || !fontFamily.isEmpty() || !latinFaceWrites(text, textStyle(role).weight))
        return font(role);
    // Every weight the faces behind the Latin one may have a text set in keeps the Latin face's, so a text
    // the Latin face writes whole draws the same in each: it takes the Latin face's own, the weight of the
    // theme without those faces, and no letter of theirs is drawn to choose one.
    ThemeData latinAlone = *this;
    latinAlone.scriptFamilies.clear();
    QFont chosen = latinAlone.font(role);
    const QFont faces = baseFont();
    chosen.setFamilies(faces.families());
    chosen.setStyleStrategy(faces.styleStrategy());
    return chosen;
}

qreal ThemeData::lineHeight(TextRole role) const
{
    return textStyle(role).lineHeight * textScale;
}

Theme::Theme(QObject *parent) : QObject(parent) {}

Theme &Theme::current()
{
    // Lives until exit, so views may read it from their destructors.
    static Theme *theme = new Theme;
    return *theme;
}

void Theme::setData(ThemeData data)
{
    data.textScale = std::clamp(data.textScale, minTextScale, maxTextScale);
    if ((!paletteApplied_ || data.colors != data_.colors) && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QApplication::setPalette(paletteFor(data.colors));
        paletteApplied_ = true;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // A widget that sets no font of its own (a button or a label dressed by a style sheet) takes the
        // application's: it is set in the theme's faces too, so its Chinese letters come from the
        // language's face in the weight of its Latin ones, not from whatever face the desktop falls back
        // to, with no bold among its weights.
        const QFont font = data.baseFont();
        if (QApplication::font() != font)
            QApplication::setFont(font);
    }
    if (data == data_)
        return;
    data_ = std::move(data);
    Q_EMIT changed();
}

} // namespace style

// ---- Home frame ----
namespace style::home {

qreal easeOutCubic(qreal t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
        return bezier;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

} // namespace style::home

// ---- Text on its background ----
namespace style::textContrast {

QList<Pair> pairs(bool dark)
{
    using S = ColorScheme;
    // The start page's floating card, and the translucent layers painted on it.
    QColor S::*const card = dark ? &S::surfaceContainerHigh : &S::surface;
    const qreal tabFill = home::tabBar::fillOpacity.of(dark);
    const qreal tabLabel = home::tabBar::labelOpacity.of(dark);
    const qreal track = home::modeStrip::trackOpacity.of(dark);
    const qreal thumb = home::modeStrip::thumbOpacity.of(dark);
    return {
        {"text on the page", {&S::onSurface}, {&S::surface}, &S::surface, body},
        {"text on a low container", {&S::onSurface}, {&S::surfaceContainerLow}, &S::surface, body},
        {"text on a container", {&S::onSurface}, {&S::surfaceContainer}, &S::surface, body},
        {"text on a high container (dialogs, cards)", {&S::onSurface}, {&S::surfaceContainerHigh}, &S::surface,
         body},
        {"text on the highest container", {&S::onSurface}, {&S::surfaceContainerHighest}, &S::surface, body},
        {"secondary text on the page", {&S::onSurfaceVariant}, {&S::surface}, &S::surface, body},
        {"secondary text on a container", {&S::onSurfaceVariant}, {&S::surfaceContainer}, &S::surface, body},
        {"dialog message", {&S::onSurfaceVariant}, {&S::surfaceContainerHigh}, &S::surface, body},
        {"accent text on the page", {&S::primary}, {&S::surface}, &S::surface, body},
        {"dialog button", {&S::primary}, {&S::surfaceContainerHigh}, &S::surface, body},
        {"accent text on the card", {&S::primary}, {card}, card, body},
        {"running accent text on the card", {&S::tertiary}, {card}, card, body},
        {"text on the card", {&S::onSurface}, {card}, card, body},
        {"secondary text on the card", {&S::onSurfaceVariant}, {card}, card, body},
        {"filled button (sign-in, connect)", {&S::onPrimary}, {&S::primary}, &S::surface, body},
        {"running connect button", {&S::onTertiary}, {&S::tertiary}, &S::surface, body},
        {"tonal container", {&S::onPrimaryContainer}, {&S::primaryContainer}, &S::surface, body},
        {"secondary container", {&S::onSecondaryContainer}, {&S::secondaryContainer}, &S::surface, body},
        {"error text", {&S::error}, {&S::surface}, &S::surface, body},
        {"error button", {&S::onError}, {&S::error}, &S::surface, body},
        {"error container", {&S::onErrorContainer}, {&S::errorContainer}, &S::surface, body},
        {"toast", {&S::onInverseSurface}, {&S::inverseSurface}, &S::surface, body},
        {"side bar label", {&S::onSurfaceVariant, sideBar::labelOpacity.of(dark)},
         {&S::surfaceContainer}, &S::surface, body},
        {"side bar selected label", {&S::primary, dark ? sideBar::selectedLabelOpacityDark : 1.0},
         {&S::surfaceContainer}, &S::surface, body},
        {"side bar selected icon",
         {dark ? &S::primary : &S::onPrimaryContainer, dark ? sideBar::selectedIconOpacityDark : 1.0},
         {dark ? &S::primary : &S::primaryContainer, dark ? sideBar::indicatorOpacityDark : 1.0},
         &S::surfaceContainer, large},
        {"tab bar label", {&S::onSurfaceVariant, tabLabel}, {&S::surface, tabFill}, &S::surface, body},
        {"tab bar selected label", {&S::primary}, {&S::surface, tabFill}, &S::surface, body},
        {"mode strip label", {&S::onSurfaceVariant, home::modeStrip::labelOpacity},
         {&S::surfaceContainerHighest, track}, card, large},
        {"mode strip selected label", {&S::primary}, {&S::surface, thumb}, card, body},
    };
}

QColor composite(const QColor &top, const QColor &base)
{
    return blend(base, QColor(top.rgb()), top.alphaF());
}

double ratio(const Pair &pair, const ColorScheme &scheme)
{
    const QColor background = composite(pair.background.of(scheme), scheme.*pair.base);
    const QColor text = composite(pair.text.of(scheme), background);
    return contrastRatio(text.rgba(), background.rgba());
}

} // namespace style::textContrast
