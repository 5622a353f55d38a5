// The PPanel requests behind tickets, the knowledge base, notices, invitations, commission, traffic and
// the account operations. Failures are thrown unmapped: the panel's message, the localised server-error
// text, or the transport failure.

#include "api/panel_pages.h"
#include "api/panel_reply.h"
#include "api/ppanel_content_adapters.h"
#include "api/ppanel_http.h"
#include "common/date_time_ext.h"
#include "common/task.h"
#include "l10n/app_localizations.h"
#include "models/commission.h"
#include "models/invite.h"
#include "models/knowledge.h"
#include "models/ppanel_adapters.h"
#include "models/subscribe_info.h"
#include "models/ticket.h"
#include "models/traffic_log.h"
#include "models/user_info.h"

#include <QCoro/QCoroFuture>
#include <QSet>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

using panelreply::fail;
using panelreply::httpStatusText;
using panelreply::member;
using panelreply::readRecord;

using Json = nlohmann::ordered_json;
using Adapters = PpanelContentAdapters;

// A write the panel confirmed: status 200 with an envelope that reports success. Anything else fails
// with the panel's words, else `fallback`, so that a refusal never shows as done.
void requireConfirmed(const PanelResponse &reply, const QString &fallback)
{
    if (reply.statusCode == 200 && reply.body.is_object() && PpanelAdapters::isOkEnvelope(reply.body))
        return;
    if (reply.body.is_object()) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body))
            fail(*message);
    }
    fail(fallback);
}

// The list requests' refusal: a message with no "data".
void failOnContentMessageWithoutData(const Json &body)
{
    if (const std::optional<QString> message = PpanelAdapters::failureMessage(body)) {
        if (!body.is_object() || member(body, "data").is_null())
            fail(*message);
    }
}

// The commission balance of a raw user record, in cents.
qint64 commissionBalance(const Json &user)
{
    const Json &commission = member(user, "commission");
    return PpanelAdapters::ni(commission.is_null() ? member(user, "commission_balance") : commission)
        .value_or(0);
}

} // namespace

// ---- Tickets ----

namespace {

// One ticket list as the panel answers `query`, its rows reshaped and read on a worker (a panel may hold
// thousands of tickets), which also frees the reply: the loop neither copies nor frees its rows. A failure
// travels back as it is.
QCoro::Task<QList<Ticket>> readTicketList(PpanelHttp &http, Json query)
{
    // A row keeps only what is read of it, the rows as many as any list keeps.
    PanelRequestOptions options = http._jsonOpts();
    options.maxRows = panelpages::maxRows;
    options.rowMembers = std::make_shared<const std::vector<std::string>>(Adapters::ticketRowMembers());
    auto sending =
        http._send("GET", QStringLiteral("public/ticket/list"), std::move(query), Json::object(), options);
    PanelResponse reply = co_await std::move(sending);
    failOnContentMessageWithoutData(reply.body);
    if (reply.statusCode == 200 && PpanelAdapters::_envelopeRows(reply.body)) {
        struct Outcome
        {
            QList<Ticket> tickets;
            std::exception_ptr failure;
        };
        auto reading = runInBackground(
            [body = std::move(reply.body), failed = appLocalizations().getTicketListFailed()] {
                Outcome outcome;
                try {
                    for (const Json &row : *PpanelAdapters::_envelopeRows(body)) {
                        if (row.is_object())
                            outcome.tickets.append(readRecord<Ticket>(Adapters::ticketRowToLegacyJson(row), failed));
                    }
                } catch (...) {
                    outcome.failure = std::current_exception();
                }
                return outcome;
            });
        Outcome outcome = co_await std::move(reading);
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return std::move(outcome.tickets);
    }
    fail(appLocalizations().getTicketListFailedServerError());
}

} // namespace

QCoro::Task<QList<Ticket>> PpanelHttp::fetchTickets()
{
    // The panel leaves closed tickets (its status 4) out of a list asked for without a status: they are
    // asked for on their own.
    auto reading = readTicketList(*this, Json{{"page", 1}, {"size", 100}});
    const QList<Ticket> others = co_await std::move(reading);
    auto readingClosed = readTicketList(*this, Json{{"page", 1}, {"size", 100}, {"status", 4}});
    const QList<Ticket> closedRows = co_await std::move(readingClosed);
    // A panel that does not filter answers the first list again: only closed tickets not yet listed count.
    QSet<qint64> listed;
    for (const Ticket &ticket : others)
        listed.insert(ticket.id);
    QList<Ticket> closed;
    for (const Ticket &ticket : closedRows) {
        if (ticket.status == 1 && !listed.contains(ticket.id))
            closed.append(ticket);
    }
    // Each list keeps the panel's order, newest first; the closed tickets go in among the others by the
    // time they were opened.
    QList<Ticket> tickets;
    tickets.reserve(others.size() + closed.size());
    qsizetype next = 0;
    for (const Ticket &ticket : others) {
        while (next < closed.size() && closed[next].createdAt > ticket.createdAt)
            tickets.append(closed[next++]);
        tickets.append(ticket);
    }
    while (next < closed.size())
        tickets.append(closed[next++]);
    co_return tickets;
}

QCoro::Task<Ticket> PpanelHttp::fetchTicketDetail(qint64 id)
{
    auto sending =
        _send("GET", QStringLiteral("public/ticket/detail"), Json{{"id", id}}, Json::object(), _jsonOpts());
    PanelResponse reply = co_await std::move(sending);
    failOnContentMessageWithoutData(reply.body);
    if (reply.statusCode == 200) {
        // Read on a worker: a ticket may hold follows of megabytes. A broken record fails there and the
        // failure comes back here.
        const QString failed = appLocalizations().getTicketDetailFailed();
        auto reading = runInBackground([body = std::move(reply.body), failed]() -> std::optional<Ticket> {
            if (const std::optional<Json> row = PpanelAdapters::mapFromEnvelope(body))
                return readRecord<Ticket>(Adapters::ticketRowToLegacyJson(*row), failed);
            return std::nullopt;
        });
        if (std::optional<Ticket> ticket = co_await std::move(reading))
            co_return std::move(*ticket);
    }
    fail(appLocalizations().getTicketDetailFailedServerError());
}

QCoro::Task<bool> PpanelHttp::createTicket(QString subject, QString message)
{
    auto sending = _send("POST", QStringLiteral("public/ticket/"), Json::object(),
                         Json{{"title", subject.toStdString()}, {"description", message.toStdString()}},
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    requireConfirmed(reply, appLocalizations().createTicketFailedServerError());
    co_return true;
}

QCoro::Task<bool> PpanelHttp::closeTicket(qint64 id)
{
    auto sending = _send("PUT", QStringLiteral("public/ticket/"), Json::object(),
                         // 4 is the panel's closed state; 1 would put the ticket back to pending.
                         Json{{"id", id}, {"status", 4}}, sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    requireConfirmed(reply, appLocalizations().closeTicketFailedServerError());
    co_return true;
}

QCoro::Task<bool> PpanelHttp::replyTicket(qint64 id, QString content)
{
    // Type 1 is a text follow; the panel's operator page draws nothing for any other type it does not know.
    const Json body{{"ticket_id", id}, {"from", "User"}, {"type", 1}, {"content", content.toStdString()}};
    auto sending = _send("POST", QStringLiteral("public/ticket/follow"), Json::object(), body,
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    requireConfirmed(reply, appLocalizations().replyTicketFailedServerError());
    co_return true;
}

// ---- Knowledge ----

QCoro::Task<KnowledgeListResponse> PpanelHttp::fetchKnowledgeList()
{
    auto sending =
        _send("GET", QStringLiteral("public/document/list"), Json::object(), Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (reply.statusCode != 200)
        fail(httpStatusText(appLocalizations().getKnowledgeListFailed(), reply.statusCode));
    if (reply.body.is_null())
        fail(appLocalizations().getKnowledgeListFailedEmptyResponse());
    // Not an envelope at all (a proxy's page, cut-off JSON): no answer, rather than no articles.
    if (!reply.body.is_object())
        fail(appLocalizations().getKnowledgeListFailedFormatError());
    if (reply.body.is_object() && !PpanelAdapters::mapFromEnvelope(reply.body) &&
        !PpanelAdapters::listFromEnvelope(reply.body)) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body))
            fail(*message);
    }
    co_return readRecord<KnowledgeListResponse>(
        Json{{"data", Adapters::documentsEnvelopeToLegacyKnowledgeData(reply.body)}},
        appLocalizations().getKnowledgeListFailed());
}

QCoro::Task<KnowledgeDetailResponse> PpanelHttp::fetchKnowledgeDetail(qint64 id, QString language)
{
    if (id < 1)
        fail(appLocalizations().getKnowledgeDetailFailedEmptyData());
    auto sending = _send("GET", QStringLiteral("public/document/detail"),
                         Json{{"id", QString::number(id).toStdString()}}, Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (reply.statusCode != 200)
        fail(httpStatusText(appLocalizations().getKnowledgeDetailFailed(), reply.statusCode));
    if (reply.body.is_null())
        fail(appLocalizations().getKnowledgeDetailFailedEmptyResponse());
    if (!reply.body.is_object())
        fail(appLocalizations().getKnowledgeDetailFailedFormatError());
    const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body);
    const std::optional<Json> document = PpanelAdapters::mapFromEnvelope(reply.body);
    const bool hidden =
        document && document->contains("show") && !PpanelAdapters::_truthy(document->at("show"));
    if (!document || hidden)
        fail(message.value_or(appLocalizations().getKnowledgeDetailFailedEmptyData()));
    co_return readRecord<KnowledgeDetailResponse>(
        Json{{"data", Adapters::documentToLegacyKnowledgeDetail(*document, language)}},
        appLocalizations().getKnowledgeDetailFailed());
}

// ---- Notices ----

QCoro::Task<std::vector<nlohmann::ordered_json>> PpanelHttp::fetchNotices()
{
    auto sending = _send("GET", QStringLiteral("public/announcement/list"), Json{{"page", 1}, {"size", 50}},
                         Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (reply.statusCode != 200) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body))
            fail(*message);
        fail(httpStatusText(appLocalizations().getNoticeFailedServerError(), reply.statusCode));
    }
    // A refusing envelope reads as no notices, but a body that is no envelope at all is no answer.
    if (!reply.body.is_object())
        fail(appLocalizations().getNoticeFailedServerError());
    std::vector<Json> rows = Adapters::announcementRowsFromEnvelope(reply.body);
    std::stable_sort(rows.begin(), rows.end(), [](const Json &a, const Json &b) {
        return PpanelAdapters::ni(member(a, "created_at")).value_or(0) >
               PpanelAdapters::ni(member(b, "created_at")).value_or(0);
    });
    co_return rows;
}

// ---- Invitations and commission ----

QCoro::Task<InviteCodeResponse> PpanelHttp::fetchInviteCodes()
{
    auto readingUser = _fetchUserRawMap();
    const Json user = co_await std::move(readingUser);

    std::optional<Json> counts;
    auto counting = _send("GET", QStringLiteral("public/user/affiliate/count"), Json::object(),
                          Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(counting);
    if (reply.statusCode == 200) {
        counts = PpanelAdapters::mapFromEnvelope(reply.body);
    } else if (reply.body.is_object()) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body))
            fail(*message);
    }

    std::optional<Json> site;
    try {
        auto loading = loadSiteConfigForWithdraw();
        site.emplace(co_await std::move(loading));
    } catch (...) {
        // The rate then comes from the user record alone.
    }
    co_return readRecord<InviteCodeResponse>(Adapters::inviteCodeResponseToLegacyJson(counts, site, user),
                                             appLocalizations().getInviteCodeFailed());
}

QCoro::Task<> PpanelHttp::createInviteCode()
{
    auto readingUser = _fetchUserRawMap();
    const Json user = co_await std::move(readingUser);
    // The PPanel invite code is the user's referral code: nothing to create, only to confirm.
    const Json &code = member(user, "refer_code");
    if (code.is_null() || panelreply::textOf(code).trimmed().isEmpty())
        fail(appLocalizations().createInviteCodeFailed());
}

QCoro::Task<CommissionRecordsResponse> PpanelHttp::fetchCommissionDetails()
{
    // Fifty records a page, with the total beside them.
    auto reading = panelpages::readPages(
        [this](panelpages::PageAsk ask) -> QCoro::Task<std::optional<panelpages::Page>> {
            auto sending =
                _send("GET", QStringLiteral("public/user/commission_log"),
                      Json{{"page", ask.page}, {"size", 50}}, Json::object(), ask.options(_jsonOpts()));
            PanelResponse reply = co_await std::move(sending);
            panelreply::requireCommissionPage(reply.statusCode, reply.body);
            if (!member(reply.body, "message").is_null() && member(reply.body, "data").is_null())
                fail(panelreply::textOf(member(reply.body, "message")));
            const Json &data = member(reply.body, "data");
            if (data.is_object() && member(data, "list").is_array()) {
                const std::optional<qint64> total = AccountJson::jsonInt(member(data, "total"));
                co_return panelpages::Page{std::move(reply.body["data"]["list"]), total,
                                           std::size_t(reply.bodyBytes)};
            }
            // Any other list stands alone; a refusal without rows is an empty log.
            co_return panelpages::Page{
                PpanelAdapters::listFromEnvelope(std::move(reply.body)).value_or(Json::array()), std::nullopt,
                std::size_t(reply.bodyBytes)};
        },
        "id", Adapters::commissionLogRowMembers(), appLocalizations().getCommissionFailed());
    panelpages::Page read = co_await std::move(reading);
    Json log{{"list", std::move(read.rows)}};
    if (read.total)
        log["total"] = *read.total;
    co_return readRecord<CommissionRecordsResponse>(
        Adapters::commissionLogsEnvelopeToLegacyJson(Json{{"code", 200}, {"data", std::move(log)}}),
        appLocalizations().getCommissionFailed());
}

QCoro::Task<bool> PpanelHttp::submitWithdraw(QString account, QString method)
{
    auto readingUser = _fetchUserRawMap();
    const Json user = co_await std::move(readingUser);
    const qint64 balance = commissionBalance(user);
    if (balance < 1)
        fail(appLocalizations().withdrawFailed());
    const Json body{{"amount", balance},
                    {"content", (method + QStringLiteral(": ") + account).toStdString()}};
    auto sending = _send("POST", QStringLiteral("public/user/commission_withdraw"), Json::object(), body,
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    requireConfirmed(reply, appLocalizations().submitWithdrawFailedServerError());
    co_return true;
}

QCoro::Task<bool> PpanelHttp::transferCommission(qint64 cents)
{
    if (cents < 1)
        co_return false;
    const Json body{{"amount", cents}, {"content", "transfer_to_balance"}};
    auto sending = _send("POST", QStringLiteral("public/user/commission_withdraw"), Json::object(), body,
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    requireConfirmed(reply, appLocalizations().transferCommissionFailedServerError());
    co_return true;
}

// ---- Traffic and account ----

QList<TrafficLog> PpanelHttp::_trafficLogsFromMaps(const std::vector<Json> &rows)
{
    QList<TrafficLog> logs;
    for (const Json &row : rows)
        logs.append(readRecord<TrafficLog>(row, appLocalizations().getTrafficLogFailed()));
    // Panels mix seconds and milliseconds: compare the times in one unit.
    std::stable_sort(logs.begin(), logs.end(), [](const TrafficLog &a, const TrafficLog &b) {
        return unixEpochToMillis(a.recordAt) > unixEpochToMillis(b.recordAt);
    });
    return logs;
}

QCoro::Task<QList<TrafficLog>> PpanelHttp::fetchTrafficLogs()
{
    auto finding = _heldUserSubscribeId();
    const std::optional<qint64> subscribeId = co_await std::move(finding);
    if (!subscribeId)
        fail(appLocalizations().getTrafficLogFailed());

    auto sending =
        _send("GET", QStringLiteral("public/user/traffic_stats"),
              Json{{"user_subscribe_id", *subscribeId}, {"days", 30}}, Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (reply.statusCode == 200 && !reply.body.is_null()) {
        const std::vector<Json> rows = Adapters::trafficLogMapsFromTrafficStatsResponse(reply.body);
        // A confirmed empty log is an empty list, not a failure.
        if (!rows.empty() ||
            (PpanelAdapters::isOkEnvelope(reply.body) && PpanelAdapters::listFromEnvelope(reply.body)))
            co_return _trafficLogsFromMaps(rows);
    }
    if (reply.body.is_object()) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body))
            fail(*message);
    }
    fail(appLocalizations().getTrafficLogFailed());
}

QCoro::Task<nlohmann::ordered_json> PpanelHttp::fetchWithdrawConfig()
{
    auto loading = loadSiteConfigForWithdraw();
    const Json site = co_await std::move(loading);
    co_return Adapters::withdrawCompatFromSiteConfig(site);
}

QCoro::Task<bool> PpanelHttp::changePassword(QString oldPassword, QString newPassword)
{
    const Json body{{"old_password", oldPassword.toStdString()}, {"new_password", newPassword.toStdString()}};
    auto sending = _send("POST", QStringLiteral("public/user/changePassword"), Json::object(), body,
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    if (reply.statusCode == 404) {
        // The published server has no such route; its own takes the new password alone and answers
        // with an envelope that carries no data.
        auto updating =
            _send("PUT", QStringLiteral("public/user/password"), Json::object(),
                  Json{{"password", newPassword.toStdString()}}, sentOnce(PanelChange::account, _jsonOpts()));
        const PanelResponse updated = co_await std::move(updating);
        requireConfirmed(updated, appLocalizations().changePasswordFailed());
        co_return true;
    }
    const Json &data = member(reply.body, "data");
    if (data.is_boolean() && data.get<bool>())
        co_return true;
    if (!member(reply.body, "message").is_null())
        fail(panelreply::textOf(member(reply.body, "message")));
    fail(appLocalizations().changePasswordFailed());
}

QCoro::Task<> PpanelHttp::startNextSubscriptionPeriod()
{
    auto sending =
        _send("POST", QStringLiteral("public/user/newPeriod"), Json::object(), Json(),
              sentOnce(PanelChange::account,
                       PanelRequestOptions{.contentType = QStringLiteral("application/x-www-form-urlencoded"),
                                           .acceptStatus = acceptAnyStatus}));
    const PanelResponse reply = co_await std::move(sending);
    const Json &data = member(reply.body, "data");
    if (reply.body.is_object() && reply.statusCode == 200 && !data.is_null() &&
        !(data.is_boolean() && !data.get<bool>()))
        co_return;
    const Json &message = member(reply.body, "message");
    if (!message.is_null() && !panelreply::textOf(message).isEmpty())
        fail(panelreply::textOf(message));
    fail(appLocalizations().advanceNextPeriodFailed());
}
