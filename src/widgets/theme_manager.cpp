/*
 * Turns settings, remote colour, desktop look and language into the theme that the views draw
 * with. Each source changes a copy of the inputs and passes it to setInputs(), which calls apply()
 * only if something differs. apply() takes the scheme from a cache, rebuilds the metrics and
 * shades, and publishes the result, either directly or as the start of a colour fade. The fade's
 * ticks then publish mixed colours until the target is reached.
 */
#include "widgets/theme_manager.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "widgets/system_appearance.h"

#include <algorithm>

namespace {
ThemeManager *currentManager = nullptr;
}

// The result stays within the style limits: with limits of 0.8 and 1.4, a scale of 2.0 gives 1.4.
double effectiveTextScale(const TextScale &textScale, double platformFactor)
{
    const double scale = textScale.enable ? textScale.scale : platformFactor;
    // NaN is unequal to itself. It has to be caught here because std::clamp would pass it through.
    if (!(scale == scale)) // NaN from a hand-edited settings file
        return 1.0;
    return std::clamp(scale, style::minTextScale, style::maxTextScale);
}

qreal adjustedTopPadding(qreal topPadding, qreal viewHeight)
{
    // In a view 800 high the limit is 240: an inset of 48 is kept, one of 300 becomes 20.
    return topPadding <= viewHeight * 0.3 ? topPadding : 20.0;
}

QRgb themeSeedColor(const ThemeInputs &inputs)
{
    const std::optional<qint64> configured =
        resolveEffectivePrimaryColor(inputs.remotePrimaryColor, inputs.props);
    // The configured value is a 64-bit integer; the cast keeps its low 32 bits as the colour.
    if (configured)
        return QRgb(quint32(*configured));
    if (inputs.accentColor)
        return *inputs.accentColor;
    return fallbackSeedColor;
}

// Follows the same steps as ThemeManager::apply() but generates the scheme anew instead of using
// the cache, so a change to one recipe belongs in the other too.
style::ThemeData themeDataFor(const ThemeInputs &inputs)
{
    const Brightness brightness = effectiveBrightness(inputs.props.themeMode, inputs.systemBrightness);
    ColorScheme scheme = colorSchemeFromSeed(themeSeedColor(inputs), inputs.props.schemeVariant, brightness);
    style::ThemeData data;
    data.colors = toPureBlack(scheme, brightness == Brightness::dark && inputs.props.pureBlack);
    data.textScale = effectiveTextScale(inputs.props.textScale, inputs.platformTextScale);
    data.scriptFamilies = style::scriptFontFamilies(inputs.localeName);
    return data;
}

std::span<QColor ColorScheme::*const> colorSchemeRoles()
{
    // Static storage keeps the returned span valid after the call. A role left out of this list
    // would not fade: mixSchemes() would show its target colour from the first step.
    static constexpr QColor ColorScheme::*roles[] = {
        &ColorScheme::primary,
        &ColorScheme::onPrimary,
        &ColorScheme::primaryContainer,
        &ColorScheme::onPrimaryContainer,
        &ColorScheme::inversePrimary,
        &ColorScheme::primaryFixed,
        &ColorScheme::primaryFixedDim,
        &ColorScheme::onPrimaryFixed,
        &ColorScheme::onPrimaryFixedVariant,
        &ColorScheme::secondary,
        &ColorScheme::onSecondary,
        &ColorScheme::secondaryContainer,
        &ColorScheme::onSecondaryContainer,
        &ColorScheme::secondaryFixed,
        &ColorScheme::secondaryFixedDim,
        &ColorScheme::onSecondaryFixed,
        &ColorScheme::onSecondaryFixedVariant,
        &ColorScheme::tertiary,
        &ColorScheme::onTertiary,
        &ColorScheme::tertiaryContainer,
        &ColorScheme::onTertiaryContainer,
        &ColorScheme::tertiaryFixed,
        &ColorScheme::tertiaryFixedDim,
        &ColorScheme::onTertiaryFixed,
        &ColorScheme::onTertiaryFixedVariant,
        &ColorScheme::error,
        &ColorScheme::onError,
        &ColorScheme::errorContainer,
        &ColorScheme::onErrorContainer,
        &ColorScheme::surface,
        &ColorScheme::onSurface,
        &ColorScheme::surfaceVariant,
        &ColorScheme::onSurfaceVariant,
        &ColorScheme::surfaceDim,
        &ColorScheme::surfaceBright,
        &ColorScheme::surfaceContainerLowest,
        &ColorScheme::surfaceContainerLow,
        &ColorScheme::surfaceContainer,
        &ColorScheme::surfaceContainerHigh,
        &ColorScheme::surfaceContainerHighest,
        &ColorScheme::inverseSurface,
        &ColorScheme::onInverseSurface,
        &ColorScheme::surfaceTint,
        &ColorScheme::outline,
        &ColorScheme::outlineVariant,
        &ColorScheme::shadow,
        &ColorScheme::scrim,
    };
    return roles;
}

ColorScheme mixSchemes(const ColorScheme &from, const ColorScheme &to, qreal t)
{
    // The end of a fade returns `to` itself, free of rounding, so apply() can later compare the
    // shown colours with a target for equality.
    if (t >= 1)
        return to;
    ColorScheme mixed = to;
    for (QColor ColorScheme::*role : colorSchemeRoles())
        mixed.*role = style::blend(from.*role, to.*role, t);
    return mixed;
}

ThemeManager::ThemeManager(QObject *parent) : QObject(parent), fade_(style::motion::colorChange)
{
    connect(&fade_, &Animation::valueChanged, this, [this](qreal value) {
        // Starts from the target, so scale and fonts are already final in every step and only the
        // colours are mixed.
        style::ThemeData step = fadeTo_;
        step.colors = mixSchemes(fadeFrom_.colors, fadeTo_.colors,
                                 style::motion::transform(style::motion::Curve::easeInOut, value));
        style::Theme::current().setData(std::move(step));
    });
    currentManager = this;
    // Takes the desktop's present values, since the signals connected in bindTo() report only
    // later changes.
    inputs_.systemBrightness = SystemAppearance::instance().brightness();
    inputs_.accentColor = SystemAppearance::instance().accentColor();
    inputs_.localeName = AppLocalizations::localeName();
    // The faces follow the language in force, whoever changed it.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this](const QString &localeName) {
        // Works on a copy because setInputs() compares with inputs_; changing that in place would
        // look like no change.
        ThemeInputs next = inputs_;
        next.localeName = localeName;
        setInputs(std::move(next));
    });
    // Creates measure_ and commonTheme_, which their accessors dereference without a check.
    apply();
}

ThemeManager::~ThemeManager()
{
    // A manager created later has taken over the pointer, and destroying an older one must not
    // clear it.
    if (currentManager == this)
        currentManager = nullptr;
}

ThemeManager *ThemeManager::current()
{
    return currentManager;
}

void ThemeManager::bindTo(store::Store &store)
{
    store::tieTo(this, store.watch(themeSettingProvider, [this](const ThemeProps &props) {
        ThemeInputs next = inputs_;
        next.props = props;
        setInputs(std::move(next));
    }));
    SystemAppearance &appearance = SystemAppearance::instance();
    connect(&appearance, &SystemAppearance::brightnessChanged, this, [this](Brightness brightness) {
        ThemeInputs next = inputs_;
        next.systemBrightness = brightness;
        setInputs(std::move(next));
    });
    connect(&appearance, &SystemAppearance::accentColorChanged, this, [this](std::optional<QRgb> accent) {
        ThemeInputs next = inputs_;
        next.accentColor = accent;
        setInputs(std::move(next));
    });
}

void ThemeManager::setInputs(ThemeInputs inputs)
{
    if (inputs == inputs_)
        return;
    inputs_ = std::move(inputs);
    apply();
}

void ThemeManager::setRemotePrimaryColor(std::optional<QString> text)
{
    ThemeInputs next = inputs_;
    next.remotePrimaryColor = std::move(text);
    setInputs(std::move(next));
}

const ColorScheme &ThemeManager::scheme(std::optional<QRgb> seed, SchemeVariant variant,
                                        Brightness brightness)
{
    QRgb effectiveSeed = fallbackSeedColor;
    if (seed)
        effectiveSeed = *seed;
    else if (inputs_.accentColor)
        effectiveSeed = *inputs_.accentColor;
    // Forces full opacity before the lookup, so 0x00112233 and 0xFF112233 share one cache entry.
    effectiveSeed |= 0xFF000000u;
    const auto key = std::make_tuple(effectiveSeed, variant, brightness);
    auto it = schemes_.find(key);
    if (it == schemes_.end())
        it = schemes_.emplace(key, colorSchemeFromSeed(effectiveSeed, variant, brightness)).first;
    // References into a std::map survive later insertions and nothing erases entries, so the
    // result stays valid as long as the manager lives.
    return it->second;
}

void ThemeManager::apply()
{
    const Brightness brightness = effectiveBrightness(inputs_.props.themeMode, inputs_.systemBrightness);
    style::ThemeData data;
    const ColorScheme &base = scheme(themeSeedColor(inputs_), inputs_.props.schemeVariant, brightness);
    data.colors = toPureBlack(base, brightness == Brightness::dark && inputs_.props.pureBlack);
    data.textScale = effectiveTextScale(inputs_.props.textScale, inputs_.platformTextScale);
    data.scriptFamilies = style::scriptFontFamilies(inputs_.localeName);
    // Replaces the old objects, so references from measure() and commonTheme() last only until the
    // next apply(). Both are built from the target colours, even while a fade is still running.
    measure_ = std::make_unique<Measure>(data);
    commonTheme_ = std::make_unique<CommonTheme>(data.colors, data.textScale);
    const style::ThemeData shown = style::Theme::current().data();
    // The very first theme appears without a fade, as there is no earlier one of this manager to
    // fade from.
    if (animated_ && applied_ && shown.colors != data.colors) {
        // If a fade is still running, these are its mixed colours, so the new fade goes on from
        // what is on screen without a jump.
        fadeFrom_ = shown;
        fadeTo_ = data;
        fade_.forward(0);
        // The first step at once: brightness, scale and fonts must not wait for the fade.
        style::ThemeData first = fadeTo_;
        first.colors = mixSchemes(fadeFrom_.colors, fadeTo_.colors, 0);
        style::Theme::current().setData(std::move(first));
    } else {
        // A fade left running would overwrite this theme with its old target on the next tick.
        fade_.stop();
        style::Theme::current().setData(std::move(data));
    }
    applied_ = true;
    // Sent once for each apply(), at the start of a fade and not at its end; the fade's own steps
    // reach the views through style::Theme alone.
    Q_EMIT themeChanged();
}
