/*
 * Turns replies and failures of the panel into the values, exceptions and texts the operations
 * work with. Missing and null members read alike, so checks need no separate test for presence.
 * Refusals are thrown as runtime errors carrying the shown text, while caught errors either go
 * through the client's error rules or are handed back untouched.
 */
#include "api/panel_reply.h"

#include "api/api_service.h"
#include "common/common_print.h"
#include "common/json_read.h"
#include "l10n/app_localizations.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QRegularExpression>
#include <stdexcept>

namespace panelreply {

void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

const Json &member(const Json &body, const char *key)
{
    static const Json null;
    if (!body.is_object())
        return null;
    const auto it = body.find(key);
    return it == body.end() ? null : *it;
}

QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Invalid UTF-8 is replaced; the default dump would throw while a failure text is being made.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void failOnMessageWithoutData(const Json &body)
{
    // {"message": "x", "data": null} fails with "x", while "data": false passes because false is
    // not null.
    if (!member(body, "message").is_null() && member(body, "data").is_null())
        fail(textOf(member(body, "message")));
}

std::exception_ptr mapped(std::exception_ptr error, const QString &fallback)
{
    return ApiService::_handleError(error, fallback);
}

std::exception_ptr mappedRefusal(std::exception_ptr error, const QString &fallback)
{
    // Rethrown only to sort the error by type: a badResponse transport error and the two JSON
    // errors leave the try block and reach the mapping below; the rest return as the same pointer.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        if (e.kind() != TransportErrorKind::badResponse)
            return error;
    } catch (const JsonReadError &) {
    } catch (const nlohmann::json::exception &) {
    } catch (...) {
        return error;
    }
    return ApiService::_handleError(error, fallback);
}

QString unreadable(const QString &fallback, const std::exception &error)
{
    commonPrint().log(fallback + QStringLiteral(": ") + QString::fromUtf8(error.what()), LogLevel::warning);
    return fallback;
}

bool isRefusedRedirect(const std::exception &error)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    // The transport error's detail is compared with the enum key's name, "InsecureRedirectError",
    // not with a number or a shown message.
    static const QString refused = QString::fromLatin1(
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(QNetworkReply::InsecureRedirectError));
    return transport != nullptr && transport->detail() == refused;
}

bool isUntranslatedKey(const QString &text)
{
    // "user.ticket.closed" matches; "user.ticket" has too few parts and "User.ticket.closed" has a
    // capital.
    static const QRegularExpression key(QStringLiteral("^[a-z_][a-z0-9_]*(\\.[a-z_][a-z0-9_]*){2,}$"));
    return key.match(text.trimmed()).hasMatch();
}

QString httpStatusText(const QString &fallback, int status)
{
    return fallback + QStringLiteral(": HTTP ") + QString::number(status);
}

void requireCommissionPage(int status, const Json &body)
{
    // The status is checked first, so a 500 with an empty body is reported as HTTP 500 and not as
    // an empty reply.
    if (status != 200)
        fail(httpStatusText(appLocalizations().getCommissionFailed(), status));
    if (body.is_null())
        fail(appLocalizations().getCommissionFailedEmptyResponse());
    if (!body.is_object())
        fail(appLocalizations().getCommissionFailed());
}

} // namespace panelreply
