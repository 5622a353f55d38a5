// The invitation, commission, traffic and account operations of ApiService, in both dialects.

#include "api/api_service.h"
#include "api/panel_pages.h"
#include "api/panel_reply.h"
#include "api/ppanel_http.h"
#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "models/commission.h"
#include "models/invite.h"
#include "models/traffic_log.h"
#include "models/user_info.h"

#include <stdexcept>
#include <utility>

namespace {

using panelreply::fail;
using panelreply::failOnMessageWithoutData;
using panelreply::httpStatusText;
using panelreply::mapped;
using panelreply::member;

using Json = nlohmann::ordered_json;

// Lets a reply through whatever its HTTP status, so the calling method can judge the status and
// body itself and raise its own localized text. Callers that send a form pass formType in place of
// the JSON default.
PanelRequestOptions anyStatus(const char *contentType = "application/json")
{
    return PanelRequestOptions{.contentType = QString::fromLatin1(contentType),
                               .acceptStatus = acceptAnyStatus};
}

constexpr const char formType[] = "application/x-www-form-urlencoded";

// The legacy panel's commission records come ten a page.
constexpr int commissionPageSize = 10;

// The truth of a legacy withdrawal or transfer "data".
bool legacyTruth(const Json &data)
{
    // The value alone decides: true, "TRUE" and 1 count as true, while false, "yes", "1" and 0
    // count as false. Callers have already ruled out null, which they treat as a failure and not
    // as a false answer.
    if (data.is_boolean())
        return data.get<bool>();
    if (data.is_string())
        return panelreply::textOf(data).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    // Covers signed and unsigned integers alike. A floating-point value such as 1.0 is not an
    // integer to the JSON library, so it falls through to false together with arrays and objects.
    if (data.is_number_integer())
        return data.get<qint64>() != 0;
    return false;
}

// A transport failure or a reply that could not be read, as opposed to a refusal text.
bool isExceptionObject(const std::exception_ptr &error)
{
    // Rethrowing is the way to look at the type held by an exception_ptr. The pointer must not be
    // null, which the caller ensures by testing it first.
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error &e) {
        // The handler also catches derived classes, and typeid on the reference gives the dynamic
        // type. A plain std::runtime_error therefore counts as refusal text, while a subclass such
        // as std::system_error counts as an exception object.
        return typeid(e) != typeid(std::runtime_error);
    } catch (const std::exception &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// ---- Invitations ----

QCoro::Task<InviteCodeResponse> ApiService::fetchInviteCodes()
{
    // The pattern shared by the methods below: the legacy exchange runs inside the try, either
    // returning from there or leaving its exception here. With no legacy panel in use, control
    // leaves the try with this still null and goes on to the ppanel call.
    std::exception_ptr failure;
    try {
        // Checked before the dialect is chosen, so neither panel is contacted without a token.
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetInviteCode());
        if (!_isPpanel()) {
            auto sending = panelRequest("GET", QStringLiteral("/user/invite/fetch"), Json::object(),
                                        Json::object(), anyStatus());
            const PanelResponse reply = co_await std::move(sending);
            if (reply.statusCode != 200)
                fail(httpStatusText(appLocalizations().getInviteCodeFailed(), reply.statusCode));
            if (reply.body.is_null())
                fail(appLocalizations().getInviteCodeFailedEmptyResponse());
            if (!reply.body.is_object())
                fail(appLocalizations().getInviteCodeFailedFormatError());
            // Runs before the test for missing data, so an error raised from the panel's own
            // message takes precedence over the generic empty-data text.
            failOnMessageWithoutData(reply.body);
            const Json &data = member(reply.body, "data");
            if (data.is_null())
                fail(appLocalizations().getInviteCodeFailedEmptyData());
            if (!data.is_object())
                fail(appLocalizations().getInviteCodeFailedFormatError());
            // Both keys have to be there before the conversion, so a reply lacking either one gets
            // the missing-fields text instead of a conversion error.
            if (!data.contains("codes") || !data.contains("stat"))
                fail(appLocalizations().getInviteCodeFailedMissingFields());
            co_return fromJson<InviteCodeResponse>(data);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only failures from the try block are mapped. The ppanel call below stands outside it, so its
    // exceptions reach the caller as that client raised them.
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().getInviteCodeFailed()));
    auto fetching = ppanelHttp().fetchInviteCodes();
    co_return co_await std::move(fetching);
}

QCoro::Task<> ApiService::createInviteCode()
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotCreateInviteCode());
        if (!_isPpanel()) {
            // Although a GET, this request creates a code on the panel. It therefore goes through
            // sentOnce with PanelChange::account, like the other calls here that change the
            // account and unlike the plain reads.
            auto sending = panelRequest("GET", QStringLiteral("/user/invite/save"), Json::object(),
                                        Json::object(), sentOnce(PanelChange::account, anyStatus()));
            const PanelResponse reply = co_await std::move(sending);
            // Read before the body is known to be an object, because a status other than 200 is
            // judged first and may come with a body of any shape. The reference is used only while
            // reply is alive.
            const Json &message = member(reply.body, "message");
            // A message that is not text is shown after the fallback, as any other odd value.
            const auto failWithMessage = [&message] {
                if (message.is_string())
                    fail(panelreply::textOf(message));
                fail(appLocalizations().createInviteCodeFailed() + QStringLiteral(": ") + panelreply::textOf(message));
            };
            // The panel's message wins over the bare status text: a 500 with a message shows that
            // message, and a 500 without one shows the server error with its number.
            if (reply.statusCode != 200) {
                if (!message.is_null())
                    failWithMessage();
                fail(appLocalizations().serverErrorWithStatus(reply.statusCode));
            }
            if (!reply.body.is_object())
                fail(appLocalizations().createInviteCodeFailedEmptyResponse());
            const Json &data = member(reply.body, "data");
            // Only a boolean true is success, and it wins even when a message comes with it. Any
            // other value goes on to the message, then to a fallback that tells absent data from a
            // refusal such as false.
            if (data.is_boolean() && data.get<bool>())
                co_return;
            if (!message.is_null())
                failWithMessage();
            // The code relies on fail throwing. If it returned, control would leave the try with
            // no failure recorded and the request would go to the ppanel client as well.
            fail(data.is_null() ? appLocalizations().createInviteCodeFailedInvalidResponse()
                                : appLocalizations().createInviteCodeFailed());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().createInviteCodeFailed()));
    auto creating = ppanelHttp().createInviteCode();
    co_await std::move(creating);
}

QCoro::Task<CommissionRecordsResponse> ApiService::fetchCommissionDetails()
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetCommission());
        if (!_isPpanel()) {
            // Ten records a page, with the total beside them.
            auto reading = panelpages::readPages(
                [this](panelpages::PageAsk ask) -> QCoro::Task<std::optional<panelpages::Page>> {
                    // Runs for each page asked for, with the page number in the query: page 2 is
                    // sent as current=2 and page_size=10. The options pass through ask.options, so
                    // the page reader has a say in how each request is made.
                    auto sending =
                        panelRequest("GET", QStringLiteral("/user/invite/details"),
                                     Json{{"current", ask.page}, {"page_size", commissionPageSize}},
                                     Json::object(), ask.options(anyStatus()));
                    // Not const, unlike the replies in the other methods, because the rows are
                    // moved out of its body below and not copied.
                    PanelResponse reply = co_await std::move(sending);
                    panelreply::requireCommissionPage(reply.statusCode, reply.body);
                    failOnMessageWithoutData(reply.body);
                    // A page that does not read fails here, before its rows join the others.
                    fromJson<CommissionRecordsResponse>(reply.body);
                    // The total may be absent. It stays an optional all the way through, so a list
                    // without one is still returned and just carries no total.
                    const std::optional<qint64> total = AccountJson::jsonInt(member(reply.body, "total"));
                    co_return panelpages::Page{std::move(reply.body["data"]), total,
                                               std::size_t(reply.bodyBytes)};
                },
                "id", {"id", "trade_no", "order_amount", "get_amount", "created_at"},
                appLocalizations().getCommissionFailed());
            panelpages::Page read = co_await std::move(reading);
            // Rebuilds the shape of a single reply around the joined rows, so the same conversion
            // that checked each page also reads the whole. With 23 records in pages of 10, 10 and
            // 3, it sees one data list of 23 rows.
            Json records{{"data", std::move(read.rows)}};
            if (read.total)
                records["total"] = *read.total;
            co_return fromJson<CommissionRecordsResponse>(records);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().getCommissionFailed()));
    auto fetching = ppanelHttp().fetchCommissionDetails();
    co_return co_await std::move(fetching);
}

// The strings are taken by value so that the coroutine owns them while it is suspended. The result
// has two negative forms: false when the panel answers with a value that is not true, and an
// exception when the request is refused or fails.
QCoro::Task<bool> ApiService::submitWithdraw(QString account, QString method)
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotSubmitWithdraw());
        if (!_isPpanel()) {
            const Json fields{{"withdraw_account", account.toStdString()},
                              {"withdraw_method", method.toStdString()}};
            auto sending = panelRequest("POST", QStringLiteral("/user/ticket/withdraw"), Json::object(),
                                        fields, sentOnce(PanelChange::account, anyStatus(formType)));
            const PanelResponse reply = co_await std::move(sending);
            if (!reply.body.is_object())
                fail(appLocalizations().submitWithdrawFailedServerError());
            failOnMessageWithoutData(reply.body);
            const Json &data = member(reply.body, "data");
            // Needs both status 200 and some data. A 200 with data false returns false to the
            // caller, while a 200 with null data, or any other status, ends in the server error
            // below.
            if (reply.statusCode == 200 && !data.is_null())
                co_return legacyTruth(data);
            fail(appLocalizations().submitWithdrawFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A transport or reading failure is replaced by the general request text, except when the
        // outcome is unknown. That case goes on to mapped, because the withdrawal may already have
        // been made and the user must not be told simply that the request failed. This fail is
        // outside the try, so its text is not mapped again.
        if (isExceptionObject(failure) && !isOutcomeUnknown(failure))
            fail(appLocalizations().getApiRequestFailed());
        std::rethrow_exception(mapped(failure, appLocalizations().submitWithdrawFailed()));
    }
    auto submitting = ppanelHttp().submitWithdraw(std::move(account), std::move(method));
    co_return co_await std::move(submitting);
}

// The amount goes to either panel as the integer it was given, with no conversion here. As with
// withdrawals, a false result is an answer from the panel and not an exception, so callers have to
// check it.
QCoro::Task<bool> ApiService::transferCommission(qint64 cents)
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotTransfer());
        if (!_isPpanel()) {
            auto sending = panelRequest("POST", QStringLiteral("/user/transfer"), Json::object(),
                                        Json{{"transfer_amount", cents}},
                                        sentOnce(PanelChange::account, anyStatus(formType)));
            const PanelResponse reply = co_await std::move(sending);
            if (!reply.body.is_object())
                fail(appLocalizations().transferCommissionFailedServerError());
            failOnMessageWithoutData(reply.body);
            const Json &data = member(reply.body, "data");
            if (reply.statusCode == 200 && !data.is_null()) {
                // Evaluated once for both the log line and the result, so success is logged only
                // when the caller is told true.
                const bool done = legacyTruth(data);
                if (done)
                    commonPrint().log(QStringLiteral("划转佣金成功"));
                co_return done;
            }
            fail(appLocalizations().transferCommissionFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().transferCommissionFailed()));
    auto transferring = ppanelHttp().transferCommission(cents);
    co_return co_await std::move(transferring);
}

// ---- Traffic, withdrawal settings and account ----

QCoro::Task<ApiService::TrafficLogList> ApiService::fetchTrafficLogs()
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetTrafficLog());
        if (!_isPpanel()) {
            // Unlike the other reads, this one does not accept every status: a server error is
            // left to panelRequest to raise. A 4xx reply still arrives here, so the error in its
            // body can be shown.
            auto sending =
                panelRequest("GET", QStringLiteral("/user/stat/getTrafficLog"), Json::object(),
                             Json::object(), PanelRequestOptions{.acceptStatus = acceptStatusBelow500});
            const PanelResponse reply = co_await std::move(sending);
            const Json &data = member(reply.body, "data");
            // The status is not consulted at this point. Any accepted reply with data is read as a
            // log list, and only one without data is searched for an error text.
            if (reply.body.is_object() && !data.is_null()) {
                if (!data.is_array())
                    throw JsonReadError("data", "expected a list, got " + json_detail::kindName(data));
                TrafficLogList logs;
                // Rows that are not objects are skipped, so [null, {...}] yields one entry. An
                // empty list gives an empty result and not an error.
                for (const Json &row : data) {
                    if (row.is_object())
                        logs.append(fromJson<TrafficLog>(row));
                }
                co_return logs;
            }
            fail(_apiErrorFromBody(reply.body).value_or(appLocalizations().getTrafficLogFailed()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().getTrafficLogFailed()));
    auto fetching = ppanelHttp().fetchTrafficLogs();
    co_return co_await std::move(fetching);
}

QCoro::Task<nlohmann::ordered_json> ApiService::fetchWithdrawConfig()
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetWithdrawConfig());
        if (!_isPpanel()) {
            auto sending = panelRequest("GET", QStringLiteral("/user/comm/config"), Json::object(),
                                        Json::object(), anyStatus(formType));
            const PanelResponse reply = co_await std::move(sending);
            if (reply.body.is_object())
                failOnMessageWithoutData(reply.body);
            const Json &data = member(reply.body, "data");
            if (reply.statusCode == 200 && reply.body.is_object() && !data.is_null()) {
                if (!data.is_object())
                    fail(appLocalizations().getWithdrawConfigFailedFormatError());
                // The copy is needed because data refers into reply, which ends with this
                // coroutine. Parentheses matter too: with braces, the JSON library may build a
                // one-element array holding the object.
                co_return Json(data);
            }
            fail(appLocalizations().getWithdrawConfigFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().getWithdrawConfigFailed()));
    auto fetching = ppanelHttp().fetchWithdrawConfig();
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> ApiService::changePassword(QString oldPassword, QString newPassword)
{
    // Sign-in sends the password trimmed, so the stored one is trimmed too.
    oldPassword = oldPassword.trimmed();
    newPassword = newPassword.trimmed();
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotChangePassword());
        // Both passwords are already trimmed here, so the two dialects send the same text.
        if (!_isPpanel()) {
            const Json body{{"old_password", oldPassword.toStdString()},
                            {"new_password", newPassword.toStdString()}};
            auto sending = panelRequest("POST", QStringLiteral("/user/changePassword"), Json::object(), body,
                                        sentOnce(PanelChange::account, anyStatus()));
            const PanelResponse reply = co_await std::move(sending);
            if (!reply.body.is_object())
                fail(appLocalizations().changePasswordFailed());
            const Json &data = member(reply.body, "data");
            // Stricter than legacyTruth: 1 or "true" is not accepted, and the status plays no
            // part. Everything else throws, so the legacy branch returns true or not at all.
            if (data.is_boolean() && data.get<bool>())
                co_return true;
            if (!member(reply.body, "message").is_null())
                fail(panelreply::textOf(member(reply.body, "message")));
            fail(appLocalizations().changePasswordFailed());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().changePasswordFailed()));
    auto changing = ppanelHttp().changePassword(std::move(oldPassword), std::move(newPassword));
    co_return co_await std::move(changing);
}

QCoro::Task<> ApiService::startNextSubscriptionPeriod()
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetSubscribe());
        if (!_isPpanel()) {
            auto sending = panelRequest("POST", QStringLiteral("/user/newPeriod"), Json::object(), Json(),
                                        sentOnce(PanelChange::account, anyStatus(formType)));
            const PanelResponse reply = co_await std::move(sending);
            if (!reply.body.is_object())
                fail(appLocalizations().advanceNextPeriodFailed());
            const Json &data = member(reply.body, "data");
            // A missing or null message becomes an empty string, so it shares the fallback text
            // with a message that is present but empty.
            const QString message =
                member(reply.body, "message").is_null() ? QString() : panelreply::textOf(member(reply.body, "message"));
            // With status 200, any data except null and a boolean false counts as done, so true, 1
            // or an object all pass. A reply of data false with a message fails with that message.
            if (reply.statusCode == 200 && !data.is_null() && !(data.is_boolean() && !data.get<bool>()))
                co_return;
            fail(message.isEmpty() ? appLocalizations().advanceNextPeriodFailed() : message);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().advanceNextPeriodFailed()));
    auto starting = ppanelHttp().startNextSubscriptionPeriod();
    co_await std::move(starting);
}
