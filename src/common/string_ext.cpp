#include "common/string_ext.h"

#include "common/json_parse.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace {
template <typename Range> QString firstValid(const std::optional<QString> &text, const Range &candidates)
{
    if (text) {
        const QString trimmed = text->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    for (const std::optional<QString> &candidate : candidates) {
        if (!candidate)
            continue;
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QString();
}
} // namespace

bool StringExtension::isHttpLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool StringExtension::isUrl(const QString &text)
{
    return text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://")) ||
           text.startsWith(QStringLiteral("ftp://"));
}

bool StringExtension::isSvg(const QString &text)
{
    return text.endsWith(QStringLiteral(".svg"));
}

std::optional<QString> StringExtension::decodeUtf8Strictly(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString StringExtension::toMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString StringExtension::keepQuotedTogether(const QString &text)
{
    // The quotation marks the texts use: straight double and single ones, « » and 「 」. A single one inside
    // a word of an alphabet ("Don't", "program's") is an apostrophe, so a quotation in single marks starts
    // and ends where no letter of an alphabet or digit touches it from outside, and has no blank just
    // inside its marks.
    static const QRegularExpression quoted(
        QStringLiteral("\"[^\"]+\"|"
                       "(?<![\\p{Latin}\\p{Cyrillic}\\p{Greek}\\p{N}])'(?=\\S)[^'\\n]+(?<=\\S)'"
                       "(?![\\p{Latin}\\p{Cyrillic}\\p{Greek}\\p{N}])|"
                       "\u00AB[^\u00BB]+\u00BB|\u300C[^\u300D]+\u300D"));
    QString result;
    qsizetype copied = 0;
    for (QRegularExpressionMatchIterator it = quoted.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString piece = match.captured();
        piece.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
        // The places where a line may still break inside the piece, last first so that the earlier ones
        // keep their positions as joiners go in.
        QList<qsizetype> breaks;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, piece);
        for (qsizetype at = finder.toNextBoundary(); at > 0 && at < piece.size(); at = finder.toNextBoundary())
            breaks.prepend(at);
        for (const qsizetype at : breaks)
            piece.insert(at, QChar(0x2060));
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += piece;
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

nlohmann::ordered_json StringExtension::decodeJson(const QString &text)
{
    return jsontext::parseOrThrow(text);
}

QString StringNullExt::takeFirstValid(const std::optional<QString> &text,
                                      std::initializer_list<std::optional<QString>> candidates)
{
    return firstValid(text, candidates);
}

QString StringNullExt::takeFirstValid(const std::optional<QString> &text,
                                      const QList<std::optional<QString>> &candidates)
{
    return firstValid(text, candidates);
}
