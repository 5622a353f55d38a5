/*
 * Builds the registration link for an invitation code and the file name for its saved QR image.
 * The link comes from the configured address if there is one, else from the panel's base URL, else
 * it is the bare code. The panel kind chooses the parameter name and, for a link built from the
 * base URL, the route as well.
 */
#include "pages/account/invite_link.h"

#include "api/api_service.h"
#include "remote_config/config_service.h"

#include <QStringList>
#include <QUrl>

namespace {

QString encodedCode(const QString &code)
{
    // Percent-encoding yields plain ASCII, so Latin-1 loses nothing: "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(code));
}

// The origin must come without a trailing slash, since "/#/" is added here.
QString hashRoute(const QString &origin, bool ppanel, const QString &parameter, const QString &code)
{
    return origin + QStringLiteral("/#/") + (ppanel ? QStringLiteral("auth") : QStringLiteral("register")) +
           u'?' + parameter + u'=' + encodedCode(code);
}

// The first three "/"-separated parts ("https:", "", "host"), one trailing "/" dropped.
std::optional<QString> firstThreeParts(const QString &base)
{
    const QStringList parts = base.split(u'/');
    if (parts.size() < 3)
        return std::nullopt;
    QString joined = parts.mid(0, 3).join(u'/');
    if (joined.endsWith(u'/'))
        joined.chop(1);
    return joined;
}

} // namespace

QString inviteLinkFor(const QString &code, const std::optional<RemoteConfig> &config,
                      const std::optional<QString> &apiBaseUrl)
{
    const bool ppanel = config.has_value() && ConfigService::ossDeclaresPpanel(config);
    const QString parameter = ppanel ? QStringLiteral("invite") : QStringLiteral("code");
    if (config && !config->inviteLink.isEmpty()) {
        const QString &link = config->inviteLink;
        // A link that already names a parameter gets the code at its very end, whatever the panel
        // kind.
        if (link.contains(QStringLiteral("code=")) || link.contains(QStringLiteral("invite=")) ||
            link.endsWith(u'='))
            return link + encodedCode(code);
        return link + (link.contains(u'?') ? u'&' : u'?') + parameter + u'=' + encodedCode(code);
    }
    if (!apiBaseUrl || apiBaseUrl->isEmpty())
        return code;
    const QString &base = *apiBaseUrl;
    const QUrl url(base, QUrl::StrictMode);
    if (url.isValid()) {
        if (!url.host().isEmpty()) {
            const QString scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
            QString origin = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
            const int port = url.port(-1);
            const int defaultPort = scheme == QStringLiteral("http")    ? 80
                                    : scheme == QStringLiteral("https") ? 443
                                                                        : -1;
            // No port in the address reads as -1 and adds nothing. With https, 443 is dropped and
            // 8443 is kept.
            if (port >= 0 && port != defaultPort)
                origin += u':' + QString::number(port);
            return hashRoute(origin, ppanel, parameter, code);
        }
    }
    // Reached when strict parsing fails or finds no host. "host/path" has only two parts, so that
    // case ends with the bare code.
    if (const std::optional<QString> origin = firstThreeParts(base))
        return hashRoute(*origin, ppanel, parameter, code);
    return code;
}

QString generateInviteLink(const QString &code)
{
    return inviteLinkFor(code, currentRemoteConfig(), ApiService::apiBaseUrl());
}

QString inviteQrFileName(const QString &code)
{
    QString safe;
    safe.reserve(code.size());
    for (const QChar c : code) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            continue;
        safe += c;
    }
    return QStringLiteral("invite_code_") + safe + QStringLiteral(".png");
}
