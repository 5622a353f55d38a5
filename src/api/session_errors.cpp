/*
 * Decides from a failure's text, and for transport failures from the status code, whether the
 * sign-in has ended. The overloads lead into one another: the exception_ptr form rethrows to reach
 * a std::exception, that form checks kind and status, and whatever is still undecided goes by its
 * what() text, read as UTF-8, to the QString form.
 */
#include "api/session_errors.h"

#include "common/request.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QRegularExpression &tokenIsExpiredRe()
{
    static const QRegularExpression re(QStringLiteral("token\\s+is\\s+expired"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &tokenExpiredRe()
{
    static const QRegularExpression re(QStringLiteral("token\\s+expired"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

} // namespace

bool isSessionInvalidApiError(const QString &text)
{
    for (const char16_t *marker : {u"未登录", u"登陆已过期", u"登录已过期"}) {
        if (text.contains(QStringView(marker)))
            return true;
    }
    if (tokenIsExpiredRe().match(text).hasMatch() || tokenExpiredRe().match(text).hasMatch())
        return true;
    // These markers are matched case-sensitively and to the letter: "HTTP 401" counts, "http 401"
    // does not.
    for (const char *marker : {"Unauthenticated", "Unauthorized", "status: 401", "HTTP 401",
                               "statusCode: 401", "status: 403", "HTTP 403", "statusCode: 403"}) {
        if (text.contains(QLatin1String(marker)))
            return true;
    }
    // The texts in the language in force: the failure was made in it.
    const AppLocalizations &texts = appLocalizations();
    for (const QString &localised :
         {texts.loginStatusExpired(), texts.notLoggedInCannotGetUserInfo(),
          texts.notLoggedInCannotGetSubscribe(), texts.notLoggedInCannotGetAuth()}) {
        // Every text contains the empty string, so an empty translation would turn any failure
        // into an ended session.
        if (!localised.isEmpty() && text.contains(localised))
            return true;
    }
    return false;
}

bool isSessionInvalidApiError(const std::exception &error)
{
    if (const auto *transport = dynamic_cast<const TransportError *>(&error)) {
        const std::optional<int> status = transport->statusCode();
        // Only a badResponse is judged by its status; other kinds, and other statuses, still go
        // through the text check below.
        if (transport->kind() == TransportErrorKind::badResponse && (status == 401 || status == 403))
            return true;
    }
    return isSessionInvalidApiError(QString::fromUtf8(error.what()));
}

bool isSessionInvalidApiError(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered here.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return isSessionInvalidApiError(caught);
    } catch (...) {
        return false;
    }
}
