#pragma once

#include "common/color_scheme.h"
#include "models/theme_props.h"
#include "widgets/animation_clock.h"
#include "widgets/common_theme.h"
#include "widgets/measure.h"
#include "widgets/style_tokens.h"

#include <QObject>
#include <QString>
#include <QtGui/qrgb.h>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>

namespace store {
class Store;
}

// Everything the theme is made from.
struct ThemeInputs
{
    ThemeProps props;
    // The remote configuration's primary-colour text; weighs against the user's colour while the
    // theme is untouched.
    std::optional<QString> remotePrimaryColor;
    // The desktop's accent colour, the seed when no colour is configured.
    std::optional<QRgb> accentColor;
    Brightness systemBrightness = Brightness::light;
    // The platform's text-scale factor, used while the user's own scale is off.
    double platformTextScale = defaultTextScaleFactor();
    // The language in force ("zh_CN"), whose script may want faces of its own.
    QString localeName;

    bool operator==(const ThemeInputs &) const = default;
};

// The user's scale when enabled, else the platform's factor; always within 0.8 … 1.4.
double effectiveTextScale(const TextScale &textScale, double platformFactor);
// A system inset at the top is kept up to 30 % of the view height; a larger one becomes 20.
qreal adjustedTopPadding(qreal topPadding, qreal viewHeight);
// The seed colour of the scheme: the effective configured colour (see resolveEffectivePrimaryColor),
// else the desktop accent, else the default blue.
QRgb themeSeedColor(const ThemeInputs &inputs);
// The theme the views draw with for these inputs: the scheme for the effective brightness (pure black
// when asked and dark), the effective text scale, the faces of the language's script.
style::ThemeData themeDataFor(const ThemeInputs &inputs);
// Every colour role of a scheme.
std::span<QColor ColorScheme::*const> colorSchemeRoles();
// Every colour role of `to` mixed with `from` by t (0 = from, 1 = to); the brightness is `to`'s.
ColorScheme mixSchemes(const ColorScheme &from, const ColorScheme &to, qreal t);

// Keeps the views' theme (style::Theme::current()) in step with the theme settings, the remote
// colour, the desktop's look and the language in force, and hands out the text metrics and shared shades of the current
// theme. Generated schemes are kept per seed, variant and brightness, so switching back and forth is
// cheap.
class ThemeManager : public QObject
{
    Q_OBJECT

  public:
    explicit ThemeManager(QObject *parent = nullptr);
    ~ThemeManager() override;

    // The one the application frame made; null before and after.
    static ThemeManager *current();

    // Follows the theme settings slice of `store` and the desktop (SystemAppearance) from now on.
    void bindTo(store::Store &store);

    void setInputs(ThemeInputs inputs);
    const ThemeInputs &inputs() const { return inputs_; }
    void setRemotePrimaryColor(std::optional<QString> text);

    // A changed colour scheme fades from the old colours to the new ones over 200 ms (on by default);
    // brightness, text scale and fonts switch at once.
    void setAnimated(bool animated) { animated_ = animated; }

    const Measure &measure() const { return *measure_; }
    const CommonTheme &commonTheme() const { return *commonTheme_; }

    // The scheme for a seed, variant and brightness, generated once. An empty seed takes the seed
    // rule above with the configured colour ignored (the colour picker's preview of the accent).
    const ColorScheme &scheme(std::optional<QRgb> seed, SchemeVariant variant, Brightness brightness);

  Q_SIGNALS:
    // After style::Theme::current() took a new theme.
    void themeChanged();

  private:
    void apply();

    ThemeInputs inputs_;
    bool animated_ = true;
    bool applied_ = false;
    Animation fade_;
    style::ThemeData fadeFrom_;
    style::ThemeData fadeTo_;
    std::unique_ptr<Measure> measure_;
    std::unique_ptr<CommonTheme> commonTheme_;
    std::map<std::tuple<QRgb, SchemeVariant, Brightness>, ColorScheme> schemes_;
};
