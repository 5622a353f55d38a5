// Tickets, the knowledge base and the notices of ApiService, in both dialects.

#include "api/api_service.h"
#include "api/panel_pages.h"
#include "api/panel_reply.h"
#include "api/ppanel_http.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/task.h"
#include "l10n/app_localizations.h"
#include "models/knowledge.h"
#include "models/notice.h"
#include "models/ticket.h"
#include "models/user_info.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using panelreply::fail;
using panelreply::failOnMessageWithoutData;
using panelreply::httpStatusText;
using panelreply::mapped;
using panelreply::member;

using Json = nlohmann::ordered_json;

// The result of a legacy create, close or reply: a boolean "data" as it is, else true unless it is 0.
bool legacyFlag(const Json &data)
{
    // true and false pass through, 0 and 0.0 give false, while 1, a text such as "0" or an object
    // gives true. A null would give true as well, so callers must rule it out first, as the three
    // below do.
    if (data.is_boolean())
        return data.get<bool>();
    return !(data.is_number() && data.get<double>() == 0);
}

// For the ticket changes. Accepting all statuses lets the callers read the panel's own message out
// of an error reply.
PanelRequestOptions anyStatusForm()
{
    return PanelRequestOptions{.contentType = QStringLiteral("application/x-www-form-urlencoded"),
                               .acceptStatus = acceptAnyStatus};
}

// For the knowledge reads. They check the status themselves so that their error text can name the
// code.
PanelRequestOptions contentAnyStatus()
{
    return PanelRequestOptions{.acceptStatus = acceptAnyStatus};
}

} // namespace

// The notices cache: the last list, when it was stored, and the fetch in flight. `generation` moves on
// when the cache is cleared, so that a fetch started for the previous account stores nothing.
struct ApiService::ContentData
{
    // One running fetch. Copies of the Completer share one outcome, so callers who join hold a
    // copy and wait for the same result.
    struct Flight
    {
        Completer<NoticeList> done;
        // Tells settle() whether the slot still belongs to its fetch. Real ids start at 1, because
        // the counter is raised before it is used.
        quint64 id = 0;
    };

    // Set and reset together with noticesAt; an empty list that was fetched is still a value and
    // counts as cached.
    std::optional<NoticeList> notices;
    std::optional<std::chrono::milliseconds> noticesAt;
    // Empty when there is no fetch to join: before the first one, after one has settled, and right
    // after the cache was cleared.
    std::optional<Flight> inFlight;
    // Not reset when the cache is cleared, so that a fetch from before the clearing cannot share
    // an id with one started after it.
    quint64 lastFlightId = 0;
    quint64 generation = 0;

    // Drives one fetch to its end and hands the outcome to the waiters. fetchNotices does not
    // await it, so exceptions must be caught here and passed on through the Completer. The
    // arguments are taken by value because they live in the coroutine's frame; `self` keeps the
    // cache record alive until the fetch has ended.
    static QCoro::Task<> settle(QCoro::Task<NoticeList> task, Completer<NoticeList> done,
                                std::shared_ptr<ContentData> self, quint64 id)
    {
        std::optional<NoticeList> value;
        std::exception_ptr failure;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        // The slot is freed before the Completer is settled, so that a waiter who asks again on
        // waking starts a new fetch and does not join a finished one. The id matters after a
        // clearing: if fetch 1 ends while fetch 2 holds the slot, the slot must stay with fetch 2.
        if (self->inFlight && self->inFlight->id == id)
            self->inFlight.reset();
        if (failure)
            done.completeError(failure);
        else
            done.complete(std::move(*value));
    }
};

ApiService::ContentData &ApiService::contentData()
{
    // Made on first use, so code that reads m_contentData directly has to call this method first.
    // The connection is made in the same branch and therefore exists once per service, not once
    // per call.
    if (!m_contentData) {
        m_contentData = std::make_shared<ContentData>();
        connect(this, &ApiService::panelCachesCleared, this, [this] { _clearNoticesCache(); });
    }
    return *m_contentData;
}

// ---- Tickets ----

QCoro::Task<ApiService::TicketList> ApiService::fetchTickets()
{
    // Carries a failure out of the handler to the mapping below. The PPanel call comes after that
    // point and outside the try, so its errors reach the caller unmapped.
    std::exception_ptr failure;
    try {
        // The sign-in check stands before the dialect check and so covers both kinds of panel.
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetTicketList());
        if (!_isPpanel()) {
            auto sending = panelRequest("GET", QStringLiteral("/user/ticket/fetch"));
            PanelResponse reply = co_await std::move(sending);
            if (const std::optional<QString> message = _apiErrorFromBody(reply.body)) {
                // A message alone is no failure: a reply that brings data along with it is read as
                // usual.
                if (!reply.body.is_object() || member(reply.body, "data").is_null())
                    fail(*message);
            }
            if (reply.statusCode == 200 && member(reply.body, "data").is_array()) {
                // Read on a worker: a panel may hold thousands of tickets.
                auto reading = QtConcurrent::run([data = std::move(reply.body["data"])] {
                    // The worker owns the rows, which were moved into its closure, and touches
                    // neither the service nor the reply. The reply's "data" must not be read again
                    // after that move.
                    TicketList tickets;
                    // An upper bound, as rows that are no objects or cannot be read are left out.
                    tickets.reserve(qsizetype(data.size()));
                    for (const Json &row : data) {
                        if (!row.is_object())
                            continue;
                        // Only a JsonReadError costs a single row; another exception ends the
                        // whole read.
                        try {
                            tickets.append(fromJson<Ticket>(row));
                        } catch (const JsonReadError &) {
                            // A broken row must not hide the user's other tickets.
                        }
                    }
                    return tickets;
                });
                co_return co_await std::move(reading);
            }
            // Reached when the status is not 200 or "data" is no array. It throws inside the try,
            // so this text goes through the mapping too.
            fail(appLocalizations().getTicketListFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A legacy panel has returned or failed by now. Getting past this check means a signed-in user
    // on a PPanel site.
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().getTicketListFailed()));
    auto fetching = ppanelHttp().fetchTickets();
    co_return co_await std::move(fetching);
}

QCoro::Task<Ticket> ApiService::fetchTicketDetail(qint64 id)
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetTicketDetail());
        if (!_isPpanel()) {
            auto sending =
                panelRequest("GET", QStringLiteral("/user/ticket/fetch?id=") + QString::number(id));
            PanelResponse reply = co_await std::move(sending);
            // The same rule as for the list: the panel's message is an error only when no data
            // comes with it.
            if (const std::optional<QString> message = _apiErrorFromBody(reply.body)) {
                if (!reply.body.is_object() || member(reply.body, "data").is_null())
                    fail(*message);
            }
            // The detail has to be one object. Unlike in the list, where a bad row is skipped, a
            // record that cannot be read fails the call, since there is nothing else to show.
            if (reply.statusCode == 200 && member(reply.body, "data").is_object()) {
                // Read on a worker: a ticket may hold messages of megabytes. A broken record fails there
                // and the failure comes back here.
                auto reading =
                    runInBackground([data = std::move(reply.body["data"])] { return fromJson<Ticket>(data); });
                co_return co_await std::move(reading);
            }
            fail(appLocalizations().getTicketDetailFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers the sign-in check, the request and the background read alike, because all three run
    // inside the try.
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().getTicketDetailFailed()));
    auto fetching = ppanelHttp().fetchTicketDetail(id);
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> ApiService::createTicket(QString subject, qint64 level, QString message)
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotCreateTicket());
        if (!_isPpanel()) {
            // The level goes only to legacy panels; the PPanel call at the end takes just the
            // subject and the message.
            const Json fields{
                {"subject", subject.toStdString()}, {"level", level}, {"message", message.toStdString()}};
            auto sending = panelRequest("POST", QStringLiteral("/user/ticket/save"), Json::object(), fields,
                                        sentOnce(PanelChange::account, anyStatusForm()));
            const PanelResponse reply = co_await std::move(sending);
            if (!reply.body.is_object())
                fail(appLocalizations().createTicketFailedServerError());
            const Json &data = member(reply.body, "data");
            // A message is an error when data is null or the status is not 200. So {"data": true,
            // "message": "ok"} succeeds with 200, while the same body with 500 fails with the text
            // "ok".
            if (!member(reply.body, "message").is_null() && (data.is_null() || reply.statusCode != 200))
                fail(panelreply::textOf(member(reply.body, "message")));
            // A false from legacyFlag is returned and not thrown, so callers must look at the
            // result as well as catch exceptions.
            if (reply.statusCode == 200 && !data.is_null())
                co_return legacyFlag(data);
            fail(appLocalizations().createTicketFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().createTicketFailed()));
    // The texts can be moved here because the legacy branch, which copies them into its fields,
    // does not reach this line.
    auto creating = ppanelHttp().createTicket(std::move(subject), std::move(message));
    co_return co_await std::move(creating);
}

QCoro::Task<bool> ApiService::closeTicket(qint64 id)
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotCloseTicket());
        if (!_isPpanel()) {
            auto sending = panelRequest("POST", QStringLiteral("/user/ticket/close"), Json::object(),
                                        Json{{"id", id}}, sentOnce(PanelChange::account, anyStatusForm()));
            const PanelResponse reply = co_await std::move(sending);
            if (!reply.body.is_object())
                fail(appLocalizations().closeTicketFailedServerError());
            // Checked before the status, so that the panel's own message comes ahead of the
            // general server error.
            failOnMessageWithoutData(reply.body);
            const Json &data = member(reply.body, "data");
            // Status 200 with non-null data is an answer, even when that answer is false or 0;
            // what is left becomes the server error below.
            if (reply.statusCode == 200 && !data.is_null())
                co_return legacyFlag(data);
            fail(appLocalizations().closeTicketFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().closeTicketFailed()));
    auto closing = ppanelHttp().closeTicket(id);
    co_return co_await std::move(closing);
}

QCoro::Task<bool> ApiService::replyTicket(qint64 id, QString message)
{
    std::exception_ptr failure;
    try {
        // The check comes before the request is built, so without a token nothing is sent.
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotReplyTicket());
        if (!_isPpanel()) {
            auto sending = panelRequest("POST", QStringLiteral("/user/ticket/reply"), Json::object(),
                                        Json{{"id", id}, {"message", message.toStdString()}},
                                        sentOnce(PanelChange::account, anyStatusForm()));
            const PanelResponse reply = co_await std::move(sending);
            if (!reply.body.is_object())
                fail(appLocalizations().replyTicketFailedServerError());
            const Json &data = member(reply.body, "data");
            // The rule of createTicket: the message counts as an error when data is missing or the
            // status is not 200.
            if (!member(reply.body, "message").is_null() && (data.is_null() || reply.statusCode != 200))
                fail(panelreply::textOf(member(reply.body, "message")));
            if (reply.statusCode == 200 && !data.is_null())
                co_return legacyFlag(data);
            fail(appLocalizations().replyTicketFailedServerError());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().replyTicketFailed()));
    auto replying = ppanelHttp().replyTicket(id, std::move(message));
    co_return co_await std::move(replying);
}

// ---- Knowledge ----

QCoro::Task<KnowledgeListResponse> ApiService::fetchKnowledgeList(QString language)
{
    // Stands ahead of the token check and of the try, so this path neither asks for sign-in nor
    // maps its errors.
    if (_isPpanel()) {
        // The PPanel knowledge base is public: no token needed.
        auto fetching = ppanelHttp().fetchKnowledgeList();
        co_return co_await std::move(fetching);
    }
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetKnowledgeList());
        auto sending = panelRequest("GET", QStringLiteral("/user/knowledge/fetch"),
                                    Json{{"language", language.toStdString()}}, Json::object(), contentAnyStatus());
        const PanelResponse reply = co_await std::move(sending);
        // The status comes first, so an error page is reported by its code and not as a format
        // error.
        if (reply.statusCode != 200)
            fail(httpStatusText(appLocalizations().getKnowledgeListFailed(), reply.statusCode));
        // A null body gets a text of its own; the object check below would otherwise call it a
        // format error.
        if (reply.body.is_null())
            fail(appLocalizations().getKnowledgeListFailedEmptyResponse());
        if (!reply.body.is_object())
            fail(appLocalizations().getKnowledgeListFailedFormatError());
        failOnMessageWithoutData(reply.body);
        // A copy, because the reply is const and the value may be replaced below.
        Json data = member(reply.body, "data");
        if (data.is_null())
            fail(appLocalizations().getKnowledgeListFailedEmptyData());
        // An array, empty or not, is read as an object without entries: "data": [] becomes "data":
        // {}, and the caller gets an empty knowledge base where the next check would have failed.
        if (data.is_array())
            data = Json::object();
        if (!data.is_object())
            fail(appLocalizations().getKnowledgeListFailedFormatError());
        // The data is wrapped under "data" again, since the model reads a whole reply. Other
        // members of the body are left behind.
        co_return fromJson<KnowledgeListResponse>(Json{{"data", std::move(data)}});
    } catch (...) {
        failure = std::current_exception();
    }
    // Not conditional, because a success has already returned inside the try.
    std::rethrow_exception(mapped(failure, appLocalizations().getKnowledgeListFailed()));
}

QCoro::Task<KnowledgeDetailResponse> ApiService::fetchKnowledgeDetail(qint64 id, QString language)
{
    if (_isPpanel()) {
        auto fetching = ppanelHttp().fetchKnowledgeDetail(id, std::move(language));
        co_return co_await std::move(fetching);
    }
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetKnowledgeDetail());
        // The list uses the same path; the id in the query is what sets this request apart.
        auto sending =
            panelRequest("GET", QStringLiteral("/user/knowledge/fetch"),
                         Json{{"id", id}, {"language", language.toStdString()}}, Json::object(), contentAnyStatus());
        const PanelResponse reply = co_await std::move(sending);
        if (reply.statusCode != 200)
            fail(httpStatusText(appLocalizations().getKnowledgeDetailFailed(), reply.statusCode));
        if (reply.body.is_null())
            fail(appLocalizations().getKnowledgeDetailFailedEmptyResponse());
        if (!reply.body.is_object())
            fail(appLocalizations().getKnowledgeDetailFailedFormatError());
        failOnMessageWithoutData(reply.body);
        // A reference into the reply, which lives in this coroutine's frame until the return below
        // has copied the value.
        const Json &data = member(reply.body, "data");
        if (data.is_null())
            fail(appLocalizations().getKnowledgeDetailFailedEmptyData());
        // An array is a format error here, whereas fetchKnowledgeList takes one as an empty
        // answer.
        if (!data.is_object())
            fail(appLocalizations().getKnowledgeDetailFailedFormatError());
        co_return fromJson<KnowledgeDetailResponse>(Json{{"data", data}});
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(mapped(failure, appLocalizations().getKnowledgeDetailFailed()));
}

// ---- Notices ----

QCoro::Task<ApiService::NoticeList> ApiService::fetchNotices(bool forceRefresh)
{
    ContentData &data = contentData();
    // Taken after contentData(), which creates the record. This copy also keeps the `data`
    // reference valid while the coroutine is suspended.
    const std::shared_ptr<ContentData> self = m_contentData;
    // The list is fresh only while its age is strictly below the limit; at exactly noticesCacheAge
    // it is fetched again.
    if (!forceRefresh && data.notices && data.noticesAt &&
        appClock().now() - *data.noticesAt < noticesCacheAge)
        co_return NoticeList(*data.notices);
    // A forced refresh skips the cache but still joins a running fetch, so two requests do not run
    // side by side.
    if (data.inFlight) {
        // A copy, because the slot may be emptied by settle() or by a clearing while this caller
        // waits.
        const Completer<NoticeList> running = data.inFlight->done;
        co_return co_await running;
    }
    // Held here: a fetch that fails at once settles (and leaves the slot) before settle() returns.
    const Completer<NoticeList> done;
    const quint64 id = ++data.lastFlightId;
    // The slot is filled before the fetch starts. Filled afterwards, it would keep a fetch that
    // had already ended at once, and later callers would go on joining that one.
    data.inFlight = ContentData::Flight{done, id};
    // The fetch starts as the argument is evaluated. The task is not awaited; the outcome arrives
    // through `done`.
    ContentData::settle(_performFetchNotices(), done, self, id);
    co_return co_await done;
}

QCoro::Task<ApiService::NoticeList> ApiService::_performFetchNotices()
{
    // Called for its effect: it makes sure m_contentData exists before the next line copies it.
    contentData();
    const std::shared_ptr<ContentData> self = m_contentData;
    // Noted before the first suspension, so that a clearing during the fetch shows up as a
    // difference at the end.
    const quint64 generation = self->generation;
    std::optional<NoticeList> rows;
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetNotice());
        if (_isPpanel()) {
            auto fetching = ppanelHttp().fetchNotices();
            std::vector<Json> fetched = co_await std::move(fetching);
            rows.emplace(std::make_move_iterator(fetched.begin()), std::make_move_iterator(fetched.end()));
        } else {
            // The panel hands out a few notices a page with the total beside them.
            auto reading = panelpages::readPages(
                [this](panelpages::PageAsk ask) -> QCoro::Task<std::optional<panelpages::Page>> {
                    // The first page is asked for without a parameter and later ones with their
                    // number, so page 3 sends current=3.
                    const Json query = ask.page == 1 ? Json::object() : Json{{"current", ask.page}};
                    auto sending =
                        panelRequest("GET", QStringLiteral("/user/notice/fetch"), query, Json::object(),
                                     ask.options(PanelRequestOptions{.acceptStatus = acceptStatusBelow500}));
                    PanelResponse reply = co_await std::move(sending);
                    // Answered as "no page" and not as an error; the accepted statuses include 404
                    // so that this line gets to see it.
                    if (reply.statusCode == 404)
                        co_return std::nullopt;
                    if (!reply.body.is_object())
                        fail(appLocalizations().getNoticeFailedServerError());
                    failOnMessageWithoutData(reply.body);
                    const Json &data = member(reply.body, "data");
                    if (reply.statusCode != 200 || !data.is_array())
                        fail(appLocalizations().getNoticeFailedServerError());
                    // Read before the rows are moved out of the body. `data` refers to those rows
                    // and must not be used after the move.
                    const std::optional<qint64> total = AccountJson::jsonInt(member(reply.body, "total"));
                    co_return panelpages::Page{std::move(reply.body["data"]), total,
                                               std::size_t(reply.bodyBytes)};
                },
                "id", noticeRowMembers(), appLocalizations().getNoticeFailedServerError());
            panelpages::Page read = co_await std::move(reading);
            // Makes an empty list, so that a panel without notices gives a value to store and
            // return, not an unset optional.
            rows.emplace();
            rows->reserve(qsizetype(read.rows.size()));
            for (Json &row : read.rows) {
                // A malformed row is left out; the others still show.
                if (row.is_object())
                    rows->push_back(std::move(row));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Thrown before the store below, so a failed refresh leaves the previous list and its time in
    // place.
    if (failure)
        std::rethrow_exception(mapped(failure, appLocalizations().getNoticeFailed()));
    // If the generation was 4 at the start and a clearing made it 5, nothing is stored. The
    // callers already waiting still get the rows.
    if (self->generation == generation) {
        // Shared with the caller, not copied.
        self->notices = *rows;
        // The age counts from the end of the fetch, so a slow one does not shorten the life of its
        // result.
        self->noticesAt = appClock().now();
    }
    co_return std::move(*rows);
}

void ApiService::_clearNoticesCache()
{
    // Dropping the slot does not stop a running fetch. Its waiters hold their own copies of the
    // Completer and still get an answer, while the next call starts a new fetch under a new id.
    ContentData &data = contentData();
    data.notices.reset();
    data.noticesAt.reset();
    data.inFlight.reset();
    // Without this step a fetch begun before the clearing would put its rows back into the emptied
    // cache when it ends.
    ++data.generation;
}
