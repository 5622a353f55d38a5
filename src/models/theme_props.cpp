/*
 * Reads, writes, prints and hashes the theme and proxies style records, and decides which primary
 * color takes effect. resolveEffectivePrimaryColor() first asks isFactoryTheme() whether the color
 * settings are untouched; only then does it let parseOssPrimaryColor() read the remote text. The
 * parsing helpers give no value for text they can't read, which makes the caller fall back to the
 * next choice.
 */
#include "models/theme_props.h"

#include "models/field_list_text.h"

#include <QHashFunctions>

#include <exception>

namespace {
bool isHexDigits(const QString &text)
{
    // The loop below would accept an empty text, so a bare "#" or "0x" has to be turned down here.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

std::optional<qint64> parseHex(const QString &digits)
{
    // toLongLong() alone would also take a sign, spaces or a "0x" prefix; after this test only
    // plain digits reach it, so "-1" gives no value.
    if (!isHexDigits(digits))
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 16);
    // `ok` is false when the digits don't fit a qint64, as with sixteen F's.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> parseColorText(const QString &trimmed)
{
    // Text after "0x" is read as one number with its alpha included: 0xFF1976D2 gives exactly that
    // value. Neither the digit count nor the opaque alpha below applies to this form.
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return parseHex(trimmed.mid(2));
    QString digits = trimmed.startsWith(QLatin1Char('#')) ? trimmed.mid(1) : trimmed;
    if (!isHexDigits(digits))
        return std::nullopt;
    // Held as a 64-bit value, so colors with the top byte set stay positive and compare equal to
    // the constants in defaultPrimaryColors().
    constexpr qint64 opaque = 0xFF000000;
    switch (digits.size()) {
    case 3: {
        QString doubled;
        // Doubles each digit of the short form: "1af" becomes "11aaff", which with the alpha added
        // gives 0xFF11AAFF.
        for (const QChar c : digits)
            doubled += QString(2, c);
        const auto rgb = parseHex(doubled);
        return rgb ? std::optional<qint64>(*rgb | opaque) : std::nullopt;
    }
    case 6: {
        const auto rgb = parseHex(digits);
        return rgb ? std::optional<qint64>(*rgb | opaque) : std::nullopt;
    }
    // Eight digits already carry their alpha in the first two, so "801976D2" stays 0x801976D2.
    case 8:
        return parseHex(digits);
    default:
        return std::nullopt;
    }
}
} // namespace

const QList<qint64> &defaultPrimaryColors()
{
    // The order matters as well as the values, because isFactoryTheme() compares whole lists.
    static const QList<qint64> colors{0xFF795548, 0xFFD8C0C3, 0xFFFFFF00, 0xFFBBC9CC,
                                      0xFFABD397, 0xFF1976D2, 0xFF665390};
    return colors;
}

double defaultTextScaleFactor()
{
    static const double factor = 1.0;
    return factor;
}

template <>
TextScale fromJson<TextScale>(const Json &json)
{
    return TextScale{
        .enable = readField<bool>(json, "enable", false),
        .scale = readField<double>(json, "scale", 1.0),
    };
}

Json toJson(const TextScale &textScale)
{
    return Json{{"enable", textScale.enable}, {"scale", textScale.scale}};
}

QString textForm(const TextScale &textScale)
{
    return FieldListText("TextScale")
        .field("enable", textScale.enable)
        .field("scale", textScale.scale)
        .finish();
}

size_t qHash(const TextScale &textScale, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("TextScale"), textScale.enable, textScale.scale);
}

ThemeProps ThemeProps::safeFromJson(const Json &json)
{
    if (json.is_null())
        return ThemeProps{};
    try {
        // One field that makes the reader throw discards the others too: the result is the
        // complete default record, not a mix of read and default values.
        return fromJson<ThemeProps>(json);
    } catch (const std::exception &) {
        return ThemeProps{};
    }
}

template <>
ThemeProps fromJson<ThemeProps>(const Json &json)
{
    // Fallbacks come from a default-made record, so they follow the struct's own defaults.
    // "primaryColor" has none, because its absence carries meaning: isFactoryTheme() counts it as
    // untouched.
    const ThemeProps defaults;
    return ThemeProps{
        .primaryColor = readOptional<qint64>(json, "primaryColor"),
        .primaryColors = readField<QList<qint64>>(json, "primaryColors", defaults.primaryColors),
        .themeMode = readField<ThemeMode>(json, "themeMode", defaults.themeMode),
        .schemeVariant = readField<SchemeVariant>(json, "schemeVariant", defaults.schemeVariant),
        .pureBlack = readField<bool>(json, "pureBlack", defaults.pureBlack),
        .textScale = readField<TextScale>(json, "textScale"),
    };
}

Json toJson(const ThemeProps &props)
{
    return Json{
        {"primaryColor", props.primaryColor}, {"primaryColors", props.primaryColors},
        {"themeMode", props.themeMode},       {"schemeVariant", props.schemeVariant},
        {"pureBlack", props.pureBlack},       {"textScale", props.textScale},
    };
}

QString textForm(const ThemeProps &props)
{
    return FieldListText("ThemeProps")
        .field("primaryColor", props.primaryColor)
        .field("primaryColors", props.primaryColors)
        .field("themeMode", props.themeMode)
        .field("schemeVariant", props.schemeVariant)
        .field("pureBlack", props.pureBlack)
        .field("textScale", props.textScale)
        .finish();
}

size_t qHash(const ThemeProps &props, size_t seed)
{
    // The optional color goes through hashOf(), seeded with the hash of the record's name; the
    // result then seeds the remaining fields, so all of them end up in one value.
    seed = record_hash::hashOf(props.primaryColor, qHash(QStringLiteral("ThemeProps"), seed));
    return qHashMulti(seed, props.primaryColors, props.themeMode, props.schemeVariant, props.pureBlack,
                      props.textScale);
}

bool isFactoryTheme(const ThemeProps &props)
{
    // Theme mode, pure black and text scale are left out on purpose of the test: changing them
    // alone still lets a remote color apply. Reordering the palette or picking another scheme
    // variant does not.
    return (!props.primaryColor || *props.primaryColor == defaultPrimaryColor) &&
           props.primaryColors == defaultPrimaryColors() && props.schemeVariant == SchemeVariant::content;
}

std::optional<qint64> parseOssPrimaryColor(const std::optional<QString> &text, const LogLine &log)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // Absent and blank texts both mean that no color was given, and so leave no log line.
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto color = parseColorText(trimmed);
    // Only text that is there but can't be read is logged, untrimmed as it came. `log` may be
    // empty, hence the test before the call.
    if (!color && log)
        log(QStringLiteral("invalid OSS PrimaryColor, ignored: ") + *text);
    return color;
}

std::optional<qint64> resolveEffectivePrimaryColor(const std::optional<QString> &remoteColor,
                                                   const ThemeProps &props, const LogLine &log)
{
    // Settings changed by the user win over the remote color. The result can be absent here, for
    // example when only the scheme variant was changed and no primary color is set, so callers
    // must handle that.
    if (!isFactoryTheme(props))
        return props.primaryColor;
    if (const auto remote = parseOssPrimaryColor(remoteColor, log))
        return remote;
    // Reached with a factory theme and no usable remote color; this path always gives a color.
    return props.primaryColor.value_or(defaultPrimaryColor);
}

template <>
ProxiesStyleProps fromJson<ProxiesStyleProps>(const Json &json)
{
    // A null value gives the defaults at once, without trying to read fields from it.
    if (json.is_null())
        return ProxiesStyleProps{};
    const ProxiesStyleProps defaults;
    return ProxiesStyleProps{
        .type = readField<ProxiesType>(json, "type", defaults.type),
        .sortType = readField<ProxiesSortType>(json, "sortType", defaults.sortType),
        .layout = readField<ProxiesLayout>(json, "layout", defaults.layout),
        .iconStyle = readField<ProxiesIconStyle>(json, "iconStyle", defaults.iconStyle),
        .cardType = readField<ProxyCardType>(json, "cardType", defaults.cardType),
    };
}

Json toJson(const ProxiesStyleProps &props)
{
    // The keys must match those in fromJson(), or a stored style would not be found when read
    // back.
    return Json{
        {"type", props.type},           {"sortType", props.sortType}, {"layout", props.layout},
        {"iconStyle", props.iconStyle}, {"cardType", props.cardType},
    };
}

QString textForm(const ProxiesStyleProps &props)
{
    return FieldListText("ProxiesStyleProps")
        .field("type", props.type)
        .field("sortType", props.sortType)
        .field("layout", props.layout)
        .field("iconStyle", props.iconStyle)
        .field("cardType", props.cardType)
        .finish();
}

size_t qHash(const ProxiesStyleProps &props, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("ProxiesStyleProps"), props.type, props.sortType, props.layout,
                      props.iconStyle, props.cardType);
}
