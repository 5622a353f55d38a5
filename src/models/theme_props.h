#pragma once

#include "common/converter.h"
#include "common/json_read.h"
#include "enums/enums.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

// The theme and proxies-page parts of the settings record, and the choice of the seed colour.
// Colours are 32-bit ARGB values (alpha in bits 24 to 31) held in 64-bit integers, so that any
// stored number reads back and writes out unchanged.

enum class ThemeMode { system, light, dark };
template <>
struct EnumNames<ThemeMode>
{
    static constexpr std::string_view typeName = "ThemeMode";
    static constexpr std::array<EnumEntry<ThemeMode>, 3> entries{{
        {ThemeMode::system, "system"},
        {ThemeMode::light, "light"},
        {ThemeMode::dark, "dark"},
    }};
};

inline constexpr qint64 defaultPrimaryColor = 0xFF1976D2;
// The colours the colour picker offers, in order.
const QList<qint64> &defaultPrimaryColors();

// The platform's text-scale factor, read once. Qt already applies the desktop's font scaling (its
// font resolution) to every text it lays out, so the factor left to apply on top is 1.
double defaultTextScaleFactor();

struct TextScale
{
    // The user's scale replaces the platform's factor.
    bool enable = false;
    double scale = 1.0;

    bool operator==(const TextScale &) const = default;
};

template <>
TextScale fromJson<TextScale>(const Json &json);
Json toJson(const TextScale &textScale);
QString textForm(const TextScale &textScale);
size_t qHash(const TextScale &textScale, size_t seed = 0);

struct ThemeProps
{
    // The chosen seed colour; empty means none chosen. A stored theme object without this key reads
    // as empty, while a missing theme object gives the default colour.
    std::optional<qint64> primaryColor = defaultPrimaryColor;
    QList<qint64> primaryColors = defaultPrimaryColors();
    ThemeMode themeMode = ThemeMode::system;
    SchemeVariant schemeVariant = SchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;

    // Never fails: null, a value that is not an object and any fault inside give the default theme,
    // so a broken theme never costs the user the rest of the settings.
    static ThemeProps safeFromJson(const Json &json);

    bool operator==(const ThemeProps &) const = default;
};

// The strict reader; Config reads the theme through ThemeProps::safeFromJson.
template <>
ThemeProps fromJson<ThemeProps>(const Json &json);
Json toJson(const ThemeProps &props);
QString textForm(const ThemeProps &props);
size_t qHash(const ThemeProps &props, size_t seed = 0);

// Whether the theme is as installed: no colour or the default one, the default palette in order and
// the content variant. Theme mode, pure black and text scale do not count.
bool isFactoryTheme(const ThemeProps &props);

// A remote colour text: "0x" or "0X" and hexadecimal digits as the number itself (no alpha added);
// otherwise, with or without "#", three digits (each doubled) or six digits with full alpha, or eight
// digits as ARGB. A blank text gives nothing silently; anything else that does not parse is logged
// as "invalid OSS PrimaryColor, ignored: <text as given>" and gives nothing.
std::optional<qint64> parseOssPrimaryColor(const std::optional<QString> &text, const LogLine &log = {});

// The seed colour of the colour scheme: a theme the user changed keeps its own colour (which may be
// empty); an untouched one takes the remote colour when it parses, else its own or the default.
std::optional<qint64> resolveEffectivePrimaryColor(const std::optional<QString> &remoteColor,
                                                   const ThemeProps &props, const LogLine &log = {});

struct ProxiesStyleProps
{
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;

    bool operator==(const ProxiesStyleProps &) const = default;
};

// Null gives the default record; an unknown name fails the read.
template <>
ProxiesStyleProps fromJson<ProxiesStyleProps>(const Json &json);
Json toJson(const ProxiesStyleProps &props);
QString textForm(const ProxiesStyleProps &props);
size_t qHash(const ProxiesStyleProps &props, size_t seed = 0);
