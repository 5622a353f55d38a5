/*
 * Decides, once per sign-in session, whether the start page pops up the newest notice and the
 * check-in offer, and shows them one after the other. StartPagePopups::start launches two
 * independent coroutines; each gathers what it needs from the store, the config and the stored
 * marks, then passes its dialog to showInTurn. The handled flags and the session counter are
 * shared by the whole process, while the queue of waiting dialogs belongs to one page. After a
 * wait, a routine compares the session number it took beforehand with the current one before it
 * writes a flag, because a reset in between hands the flags to the next sign-in.
 */
#include "pages/home/start_page_popups.h"

#include "api/notice_client.h"
#include "api/panel_session.h"
#include "common/account_marks.h"
#include "common/completer.h"
#include "common/date_time_ext.h"
#include "l10n/app_localizations.h"
#include "pages/home/checkin_dialog.h"
#include "pages/home/notice_dialog.h"
#include "providers/account_state.h"
#include "providers/notice.h"
#include "remote_config/config_service.h"

#include <QDateTime>
#include <exception>
#include <stdexcept>

namespace {

quint64 &sessionCount()
{
    static quint64 count = 0;
    return count;
}

constexpr char checkinStampBase[] = "checkin_last_shown_date";

QString userEmail(store::Store &store)
{
    const std::optional<UserInfo> &user = store.read(userInfoProvider);
    return user ? user->email : QString();
}

// Gives an empty string both for a missing key and for a value that is not a string, so a null or
// a number in the row cannot raise a type error.
QString jsonText(const Json &row, const char *key)
{
    const auto found = row.find(key);
    if (found == row.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// The client's notices once they have loaded; the loading error when they fail.
QCoro::Task<NoticeRows> awaitClientNotices(store::Store &store)
{
    // A value already in the store is used at once, even while a newer load runs. The listener
    // below is stricter and skips states that are still loading.
    const ClientNotices::State &now = store.read(clientNoticesProvider);
    if (now.hasValue())
        co_return *now.value();
    if (now.hasError())
        std::rethrow_exception(now.error());
    // No wait lies between the read above and the listen here, so no change slips through. The
    // subscription is a local of the coroutine and therefore lasts until the answer is in; there
    // is no time limit.
    Completer<NoticeRows> settled;
    store::Subscription watching = store.listen(
        clientNoticesProvider, [settled](const auto *, const ClientNotices::State &state) mutable {
            if (settled.isCompleted() || state.isLoading())
                return;
            if (state.hasValue())
                settled.complete(*state.value());
            else
                settled.completeError(state.error());
        });
    co_return co_await settled;
}

} // namespace

StartPagePopupFlags &startPagePopupFlags()
{
    static StartPagePopupFlags flags;
    return flags;
}

void resetStartPagePopupFlags()
{
    // Overwrites the one shared object in place, so references that waiting routines hold stay
    // valid but now describe the new session. Raising the count tells those routines apart: one
    // that noted session 3 finds 4 after its wait and leaves the flags alone.
    startPagePopupFlags() = StartPagePopupFlags{};
    ++sessionCount();
}

quint64 startPagePopupSession()
{
    return sessionCount();
}

void registerStartPagePopupReset()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    panelSessionHooks().resetSessionMarkers.push_back(resetStartPagePopupFlags);
}

std::optional<QString> checkinStampKey(const QString &email)
{
    return accountMarkKey(QLatin1String(checkinStampBase), email);
}

StartPagePopupServices &startPagePopupServices()
{
    static StartPagePopupServices services;
    return services;
}

StartPagePopups::StartPagePopups(QWidget *page, store::Store &store) : m_page(page), m_store(store) {}

// The routines hold copies of this shared pointer, so they can still read the false after the
// object is gone and then stay away from its members.
StartPagePopups::~StartPagePopups()
{
    *m_alive = false;
}

void StartPagePopups::start()
{
    // The session number is noted before either routine runs, so a repeated call returns here.
    // m_startedIn begins without a value, which keeps the very first session, number 0, from
    // looking already started.
    if (!m_page || hasStarted())
        return;
    m_startedIn = startPagePopupSession();
    // A QCoro task begins running when it is called and goes on after its task object is dropped,
    // so neither line waits for a decision.
    auto notice = checkAndShowNotice();
    Q_UNUSED(notice);
    auto checkin = loadConfigForCheckin();
    Q_UNUSED(checkin);
}

QCoro::Task<> StartPagePopups::checkAndShowNotice()
{
    StartPagePopupFlags &flags = startPagePopupFlags();
    if (flags.noticePopupHandled)
        co_return;
    // Copied into the coroutine, because after a wait the object may be destroyed and its members
    // must not be read before alive has been checked.
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<QWidget> page = m_page;
    store::Store *store = &m_store;
    // A sign-out or a new sign-in while it waits ends the question for this account: the next session
    // asks it again, for its own account.
    const quint64 session = startPagePopupSession();
    try {
        auto knowing = awaitAccountEmail();
        const QString email = co_await std::move(knowing);
        // The account is not known yet: the question stays open rather than be settled for nobody.
        if (!*alive || !page || session != startPagePopupSession() || email.trimmed().isEmpty())
            co_return;
        auto reading = hasReadNoticePopupToday(email);
        const bool readToday = co_await std::move(reading);
        // Comes before the flag is touched: after a reset the flag belongs to the next account.
        // The page is checked only after the flag is set, since having read the notice today holds
        // for the account whether or not this page still stands.
        if (session != startPagePopupSession())
            co_return;
        if (readToday) {
            flags.noticePopupHandled = true;
            co_return;
        }
        if (!*alive || !page)
            co_return;
        auto loading = awaitClientNotices(*store);
        const NoticeRows rows = co_await std::move(loading);
        if (session != startPagePopupSession())
            co_return;
        if (!*alive || !page || rows.empty()) {
            flags.noticePopupHandled = true;
            co_return;
        }
        QString title = jsonText(rows.front(), "title");
        // jsonText cannot tell a missing title from an empty one, hence the second look. Only a
        // missing or non-string title gets the general heading; an empty string stays empty.
        if (!rows.front().contains("title") || !rows.front()["title"].is_string())
            title = appLocalizations().noticeCenter();
        const QString content = jsonText(rows.front(), "content");
        // Set before the dialog opens, so another call in this session returns at the top instead
        // of queueing the same notice again.
        flags.noticePopupHandled = true;
        const StartPagePopupServices &services = startPagePopupServices();
        auto showing = showInTurn(
            [page, title, content]() -> QCoro::Task<> {
                const StartPagePopupServices &current = startPagePopupServices();
                return current.showNotice ? current.showNotice(page, title, content)
                                          : showNoticeDialog(page, title, content);
            },
            session);
        co_await std::move(showing);
        // Has its own handler, so failing to store the mark changes nothing else. The e-mail is
        // the one taken before the waits, not whoever is signed in by the time the dialog closes.
        try {
            auto marking = markNoticePopupReadToday(email);
            co_await std::move(marking);
        } catch (...) {
        }
    } catch (...) {
    }
}

QCoro::Task<> StartPagePopups::loadConfigForCheckin()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<QWidget> page = m_page;
    const quint64 session = startPagePopupSession();
    const StartPagePopupServices &services = startPagePopupServices();
    const auto current = [&services]() -> std::optional<RemoteConfig> {
        return services.remoteConfig ? services.remoteConfig() : currentRemoteConfig();
    };
    try {
        std::optional<RemoteConfig> config = current();
        if (!config) {
            auto loading = services.ensureRemoteConfig ? services.ensureRemoteConfig()
                                                       : configService().ensureOssConfigLoaded();
            co_await std::move(loading);
            if (!*alive || session != startPagePopupSession())
                co_return;
            // Loading returns no config itself, so it is read again. If there is still none, the
            // routine ends without setting the flag and the question stays open.
            config = current();
        }
        if (!config || !page)
            co_return;
        auto checking = checkAndShowCheckin(std::move(*config));
        co_await std::move(checking);
    } catch (...) {
    }
}

QCoro::Task<std::optional<SubscribeInfo>> StartPagePopups::awaitSubscribeInfo()
{
    // Whichever comes first ends the wait: a change in the store, even one to no subscription, or
    // the timer, which answers with none after subscriptionWait.
    Completer<std::optional<SubscribeInfo>> first;
    store::Subscription watching = m_store.listen(
        subscribeInfoProvider, [first](const auto *, const std::optional<SubscribeInfo> &info) mutable {
            safeCompleter(first, info);
        });
    Timer bound = appClock().start(
        subscriptionWait, [first]() mutable { safeCompleter(first, std::optional<SubscribeInfo>()); });
    co_return co_await first;
}

QCoro::Task<QString> StartPagePopups::awaitAccountEmail()
{
    const QString known = userEmail(m_store);
    if (!known.trimmed().isEmpty())
        co_return known;
    Completer<QString> first;
    store::Subscription watching =
        m_store.listen(userInfoProvider, [first](const auto *, const std::optional<UserInfo> &user) mutable {
            // Blank addresses are passed over, so the wait goes on until a usable one arrives or
            // accountWait ends it with an empty string.
            if (user && !user->email.trimmed().isEmpty())
                safeCompleter(first, user->email);
        });
    Timer bound = appClock().start(accountWait, [first]() mutable { safeCompleter(first, QString()); });
    co_return co_await first;
}

QCoro::Task<> StartPagePopups::checkAndShowCheckin(RemoteConfig config)
{
    StartPagePopupFlags &flags = startPagePopupFlags();
    if (flags.checkinPopupHandled)
        co_return;
    if (config.checkIn != 1) {
        flags.checkinPopupHandled = true;
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<QWidget> page = m_page;
    // As for the notice: the offer belongs to the sign-in session it was decided in.
    const quint64 session = startPagePopupSession();
    std::optional<SubscribeInfo> info = m_store.read(subscribeInfoProvider);
    if (!info) {
        auto waiting = awaitSubscribeInfo();
        info = co_await std::move(waiting);
        if (!*alive || !page || session != startPagePopupSession())
            co_return;
    }
    const StartPagePopupServices &services = startPagePopupServices();
    const qint64 now = services.nowMillis ? services.nowMillis() : QDateTime::currentMSecsSinceEpoch();
    // Becomes 0 when there is no subscription, when it did not arrive in time, or when it has no
    // end date; each of these settles the question without an offer. An expiry equal to now counts
    // as run out.
    const qint64 expiry = info && info->expiredAt ? unixEpochToMillis(*info->expiredAt) : 0;
    // Only a subscription that runs out in the future is offered the check-in.
    if (expiry == 0 || now >= expiry) {
        flags.checkinPopupHandled = true;
        co_return;
    }
    // Decided for the account signed in, once its user record is in; until then the question stays open.
    auto knowing = awaitAccountEmail();
    const QString email = co_await std::move(knowing);
    if (!*alive || !page || session != startPagePopupSession())
        co_return;
    const std::optional<QString> accountKey = checkinStampKey(email);
    if (!accountKey)
        co_return;
    const QString key = *accountKey;
    // Earlier runs kept the stamp under the e-mail itself, as stored.
    auto reading = readAccountMark(QLatin1String(checkinStampBase), email);
    const std::optional<QString> stamp = co_await std::move(reading);
    if (session != startPagePopupSession())
        co_return;
    if (stamp && *stamp == noticePopupTodayDateString()) {
        flags.checkinPopupHandled = true;
        co_return;
    }
    if (!*alive || !page)
        co_return;
    // Settled before the delay, so a second decision during those 800 ms cannot schedule another
    // offer. The timer callback repeats the checks, because a sign-out may fall within the delay.
    flags.checkinPopupHandled = true;
    m_checkinTimer = appClock().start(checkinDelay, [this, alive, page, key, session] {
        if (!*alive || !page || session != startPagePopupSession())
            return;
        auto showing = showInTurn(
            [page, key]() -> QCoro::Task<> {
                const StartPagePopupServices &current = startPagePopupServices();
                return current.showCheckin ? current.showCheckin(page, key) : showCheckinDialog(page, key);
            },
            session);
        Q_UNUSED(showing);
    });
}

QCoro::Task<> StartPagePopups::showInTurn(std::function<QCoro::Task<>()> show, quint64 session)
{
    const std::shared_ptr<bool> alive = m_alive;
    // A loop rather than a single test: between being woken and running, another pop-up may have
    // taken the place, and then this one queues again.
    while (m_popupOpen) {
        Completer<> turn;
        m_waitingTurn.push_back(turn);
        co_await turn;
        if (!*alive)
            co_return;
    }
    // Its session ended while it waited: it is not shown, and the next one in line takes the turn.
    const bool shown = session == startPagePopupSession();
    if (shown) {
        m_popupOpen = true;
        // A dialog that fails is treated as closed. If the error escaped, m_popupOpen would stay
        // true and later pop-ups would wait for good.
        try {
            auto showing = show();
            co_await std::move(showing);
        } catch (...) {
        }
        if (!*alive)
            co_return;
        m_popupOpen = false;
    }
    if (!m_waitingTurn.empty()) {
        // First come, first served. The entry leaves the list before it is completed, since the
        // woken routine may run at once and change the list itself.
        Completer<> next = m_waitingTurn.front();
        m_waitingTurn.erase(m_waitingTurn.begin());
        safeCompleter(next);
    }
}
