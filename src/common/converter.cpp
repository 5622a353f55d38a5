/*
 * Chooses and rewrites URLs for the panel, recognises some of its error texts, and reads loosely
 * typed JSON values and byte chunks as integers. The URL functions trust no input to parse: each
 * falls back to a default, the unchanged URL, a shorter list or no value, and some report the
 * reason through the optional log. A rewritten query is decoded into pairs, stripped of repeated
 * keys and encoded again. Nothing here keeps state between calls except the target held by a chunk
 * adapter.
 */
#include "common/converter.h"

#include "common/constant.h"
#include "common/string_ext.h"
#include "l10n/app_localizations.h"

#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace {
void write(const LogLine &log, const QString &line)
{
    // Calling an empty std::function throws, so a missing log has to be tested for.
    if (log)
        log(line);
}

// Form decoding of one query piece: "+" is a blank, then percent escapes as UTF-8.
QString decodeQueryPiece(QString piece)
{
    // The order matters: replacing "+" first keeps an escaped plus intact, so "a%2Bb+c" becomes
    // "a+b c".
    piece.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(piece.toUtf8());
}

// Form encoding: letters, digits and "-._~" as they are, a blank as "+", everything else escaped.
QString encodeQueryPiece(const QString &text)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    QString encoded;
    for (const char byte : text.toUtf8()) {
        // Made unsigned because bytes above 7F may be negative as char, and the shift below would
        // then give a bad index. "é" is the bytes C3 A9 and comes out as "%C3%A9".
        const auto c = static_cast<unsigned char>(byte);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += QLatin1Char(static_cast<char>(c));
        } else if (c == ' ') {
            encoded += QLatin1Char('+');
        } else {
            encoded += QLatin1Char('%');
            encoded += QLatin1Char(hexDigits[c >> 4]);
            encoded += QLatin1Char(hexDigits[c & 0xF]);
        }
    }
    return encoded;
}

// The query's parameters in first-seen order; a key given again takes the later value in place.
QList<std::pair<QString, QString>> queryParameters(const QString &encodedQuery)
{
    QList<std::pair<QString, QString>> parameters;
    for (const QString &element : encodedQuery.split(QLatin1Char('&'))) {
        if (element.isEmpty())
            continue;
        // A piece with an empty key, such as "=x", is dropped; one without "=", such as "flag", is
        // kept with an empty value.
        const qsizetype equals = element.indexOf(QLatin1Char('='));
        if (equals == 0)
            continue;
        const QString key = decodeQueryPiece(equals < 0 ? element : element.left(equals));
        const QString value = equals < 0 ? QString() : decodeQueryPiece(element.mid(equals + 1));
        // Keys are compared after decoding, so two spellings of the same key meet. "a=1&b=2&a=3"
        // gives a = 3, then b = 2.
        auto existing = std::find_if(parameters.begin(), parameters.end(),
                                     [&key](const auto &parameter) { return parameter.first == key; });
        if (existing != parameters.end())
            existing->second = value;
        else
            parameters.append({key, value});
    }
    return parameters;
}

bool containsText(const QString &text, const QString &part)
{
    // contains() is true for an empty part, so that case is excluded first.
    return !part.isEmpty() && text.contains(part);
}

std::optional<qint64> parseSignedInteger(const QString &source)
{
    QString text = source.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        // Only one sign is taken off. In "--5" or "- 5" the character left in front is not a
        // digit, and the check below rejects the text.
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    // The prefix is looked for after the sign, so "-0x10" reads as -16. A bare "0x" leaves an
    // empty text and gives nothing.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool decimal = u >= u'0' && u <= u'9';
        const bool hex = decimal || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!(base == 10 ? decimal : hex))
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // The magnitude is parsed unsigned because the negative range reaches one further than the
    // positive one. -9223372036854775808 has a magnitude of max + 1, which cannot be made by
    // negating a qint64, so it is returned as the minimum directly.
    constexpr auto max = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
    if (!negative)
        return magnitude <= max ? std::optional<qint64>(static_cast<qint64>(magnitude)) : std::nullopt;
    if (magnitude <= max)
        return -static_cast<qint64>(magnitude);
    if (magnitude == max + 1)
        return std::numeric_limits<qint64>::min();
    return std::nullopt;
}
} // namespace

QString resolveTestUrl(const std::optional<QString> &remoteTestUrl, const std::optional<QString> &userTestUrl,
                       const LogLine &log)
{
    QString user = userTestUrl.value_or(QString()).trimmed();
    // Clearing the default here lets a valid remote URL win, and without a log line, since nothing
    // is wrong with the user's setting.
    if (user == builtInTestUrl)
        user.clear();
    if (!user.isEmpty()) {
        if (StringExtension::isUrl(user))
            return user;
        write(log, QStringLiteral("invalid user testUrl, using build default: ") + user);
    }
    const QString remote = remoteTestUrl.value_or(QString()).trimmed();
    // A blank remote value is an ordinary case and is not logged, unlike one that is present but
    // not a URL.
    if (remote.isEmpty())
        return builtInTestUrl;
    if (StringExtension::isUrl(remote))
        return remote;
    write(log, QStringLiteral("invalid OSS TestUrl, ignored: ") + remote);
    return builtInTestUrl;
}

QString replaceSubscribeUrlDomain(const QString &url, const QString &panelBaseUrl, const LogLine &log)
{
    if (url.isEmpty() || panelBaseUrl.isEmpty())
        return url;
    const QUrl subscription(url);
    const QUrl base(panelBaseUrl);
    // Both URLs must parse before anything is built; the first that does not is logged and the
    // caller gets its text back untouched.
    for (const QUrl *parsed : {&subscription, &base}) {
        if (!parsed->isValid()) {
            write(log, QStringLiteral("URL解析失败: ") + parsed->errorString());
            return url;
        }
    }
    if (base.host().isEmpty())
        return url;

    // Starts empty, so whatever is not copied below is dropped, such as the subscription URL's own
    // port or the path of the base. The base's port is set only when it has one, as port() gives
    // -1 otherwise.
    QUrl moved;
    moved.setScheme(base.scheme().isEmpty() ? subscription.scheme() : base.scheme());
    moved.setHost(base.host());
    if (base.port() != -1)
        moved.setPort(base.port());
    QString path = subscription.path(QUrl::FullyEncoded);
    // With a host present the path has to be absolute, or the address would run into the host name.
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    moved.setPath(path, QUrl::TolerantMode);
    const auto parameters = queryParameters(subscription.query(QUrl::FullyEncoded));
    // With no usable parameters the query is left out altogether, so no bare "?" appears. A key
    // that had no "=" is written with one: "flag" becomes "flag=".
    if (!parameters.isEmpty()) {
        QStringList pieces;
        for (const auto &[key, value] : parameters)
            pieces.append(encodeQueryPiece(key) + QLatin1Char('=') + encodeQueryPiece(value));
        moved.setQuery(pieces.join(QLatin1Char('&')), QUrl::TolerantMode);
    }
    const QString fragment = subscription.fragment(QUrl::FullyEncoded);
    if (!fragment.isEmpty())
        moved.setFragment(fragment, QUrl::TolerantMode);
    if (!moved.isValid()) {
        write(log, QStringLiteral("URL解析失败: ") + moved.errorString());
        return url;
    }
    return moved.toString(QUrl::FullyEncoded);
}

QStringList ossApiHostsForSubscribe(const std::optional<QStringList> &remoteHosts,
                                    const QString &panelBaseUrl)
{
    QStringList hosts;
    if (!remoteHosts)
        return hosts;
    auto take = [&hosts](const QString &entry) {
        QString text = entry.trimmed();
        if (text.isEmpty())
            return;
        // Without a scheme QUrl would read a bare host name as a path, and host() would be empty.
        if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
            text.prepend(QLatin1String("https://"));
        const QUrl parsed(text);
        if (!parsed.isValid())
            return;
        const QString host = parsed.host();
        // QUrl gives the host in lower case and without the port, so the entries "Host1" and
        // "host1:8443" add "host1" once.
        if (!host.isEmpty() && !hosts.contains(host))
            hosts.append(host);
    };
    for (const QString &entry : *remoteHosts)
        take(entry);
    // Taken last, so the panel's host follows the remote ones and is skipped when already listed.
    take(panelBaseUrl);
    return hosts;
}

std::optional<QString> resolvePanelStaticAssetUrl(const std::optional<QString> &path,
                                                  const QString &panelBaseUrl)
{
    if (!path)
        return std::nullopt;
    QString trimmed = path->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Used only for the prefix tests; an absolute address is returned with its own letter case.
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
        lower.startsWith(QLatin1String("data:")))
        return trimmed;
    if (panelBaseUrl.isEmpty())
        return std::nullopt;
    const QUrl base(panelBaseUrl);
    if (!base.isValid() || base.host().isEmpty())
        return std::nullopt;
    QUrl origin;
    origin.setScheme(base.scheme());
    origin.setHost(base.host());
    // A base without a port gives -1 here, which QUrl takes as no port.
    origin.setPort(base.port());
    if (!trimmed.startsWith(QLatin1Char('/')))
        trimmed.prepend(QLatin1Char('/'));
    // The path of the base is not used: "logo.png" becomes "/logo.png" directly after the origin.
    // The asset path is appended as text, without being encoded again.
    return origin.toString(QUrl::FullyEncoded) + trimmed;
}

bool isSubscriptionPlanNotExistError(const QString &errorText)
{
    // The Chinese text is tested whatever the language in force, so a panel that answers in
    // Chinese is understood under other translations too.
    return errorText.contains(QStringLiteral("订阅计划不存在")) ||
           containsText(errorText, currentAppLocalizations().subscriptionPlanNotExist());
}

bool isSubscriptionPlanNotExistError(const std::exception &error)
{
    return isSubscriptionPlanNotExistError(QString::fromUtf8(error.what()));
}

bool messageIndicatesPendingOrder(const QString &message)
{
    // An empty translation must not match every message, hence containsText for the catalogue texts.
    const AppLocalizations &texts = currentAppLocalizations();
    return message.contains(QStringLiteral("未付款")) || message.contains(QStringLiteral("开通中")) ||
           containsText(message, texts.orderUnpaid()) || containsText(message, texts.openingService());
}

qint64 BoolToIntConverter::fromJson(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // is_number_integer() is also true for unsigned values, so they are kept out here and
    // range-checked below: a value above the qint64 maximum becomes 0 and does not wrap to a
    // negative number.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                   ? static_cast<qint64>(number)
                   : 0;
    }
    if (value.is_string())
        return parseSignedInteger(QString::fromStdString(value.get<std::string>())).value_or(0);
    return 0;
}

QList<int> Uint8ListToListIntConverter::convert(const QByteArray &bytes) const
{
    QList<int> values;
    values.reserve(bytes.size());
    // The cast keeps the range 0 to 255: where char is signed, the byte FF would otherwise become
    // -1.
    for (const char byte : bytes)
        values.append(static_cast<unsigned char>(byte));
    return values;
}

void Uint8ListToListIntConverter::Adapter::add(const QByteArray &chunk)
{
    // Either callback of the sink may be left empty; its event is then dropped.
    if (_target.add)
        _target.add(uint8ListToListIntConverter.convert(chunk));
}

void Uint8ListToListIntConverter::Adapter::close()
{
    if (_target.close)
        _target.close();
}
