#pragma once

#include "common/clock.h"
#include "common/completer.h"
#include "common/store/store.h"
#include "models/notice.h"
#include "models/remote_config.h"
#include "models/subscribe_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// What the start page pops up once its first frame stands: the newest notice (once per sign-in and
// once a day per account) and the daily check-in offer (once per sign-in, never on a day this account
// checked in from here).

// Whether each pop-up has been decided since the program started or the user last signed in.
struct StartPagePopupFlags
{
    bool noticePopupHandled = false;
    bool checkinPopupHandled = false;
};
StartPagePopupFlags &startPagePopupFlags();
// Both false again; run when a sign-in completes and when the local session is cleared. Each run ends a
// sign-in session: what a start page had begun deciding or offering in it is dropped.
void resetStartPagePopupFlags();
// Counts the runs of resetStartPagePopupFlags: the sign-in session a decision belongs to.
quint64 startPagePopupSession();
// Hooks the reset into the panel session's markers (once per run).
void registerStartPagePopupReset();

// The account's key of the day it was last offered the check-in: "checkin_last_shown_date" with a hash
// of the e-mail (accountMarkKey); none for a blank e-mail.
std::optional<QString> checkinStampKey(const QString &email);

// What the pop-ups call; tests replace members and restore them afterwards. Empty members fall back to
// the program's own.
struct StartPagePopupServices
{
    std::function<QCoro::Task<>(QWidget *context, QString title, QString content)> showNotice;
    std::function<QCoro::Task<>(QWidget *context, QString prefsKey)> showCheckin;
    std::function<std::optional<RemoteConfig>()> remoteConfig;
    std::function<QCoro::Task<>()> ensureRemoteConfig;
    // Wall-clock time in milliseconds since the Unix epoch.
    std::function<qint64()> nowMillis;
};
StartPagePopupServices &startPagePopupServices();

// Runs the two decisions for one start page. Both start together and neither waits for the other;
// every wait is followed by a check that the page is still there, and every failure ends its routine
// without a word. Dropping this object (with its page) cancels an offer that has not opened yet.
class StartPagePopups
{
  public:
    // How long the check-in waits for the subscription (and each pop-up for the account's user record),
    // and how long after the decision it opens.
    static constexpr std::chrono::milliseconds subscriptionWait{5000};
    static constexpr std::chrono::milliseconds accountWait{5000};
    static constexpr std::chrono::milliseconds checkinDelay{800};

    StartPagePopups(QWidget *page, store::Store &store);
    ~StartPagePopups();

    // Both decisions, side by side; once per sign-in session (a later call in the same session does
    // nothing), so a page that outlives a sign-out decides again for the next sign-in.
    void start();
    bool hasStarted() const { return m_startedIn == startPagePopupSession(); }
    QCoro::Task<> checkAndShowNotice();
    QCoro::Task<> loadConfigForCheckin();
    // Whether the check-in offer is waiting for its 800 ms.
    bool isCheckinPending() const { return m_checkinTimer.isActive(); }

  private:
    QCoro::Task<> checkAndShowCheckin(RemoteConfig config);
    QCoro::Task<std::optional<SubscribeInfo>> awaitSubscribeInfo();
    // The signed-in account's e-mail once its user record is in; empty when it is not within accountWait.
    QCoro::Task<QString> awaitAccountEmail();
    // Shows one pop-up once no other of these is open: the notice and the check-in come one after the
    // other, never one over the other. Not shown once the sign-in session `session` has ended.
    QCoro::Task<> showInTurn(std::function<QCoro::Task<>()> show, quint64 session);

    QPointer<QWidget> m_page;
    store::Store &m_store;
    std::optional<quint64> m_startedIn;
    Timer m_checkinTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_popupOpen = false;
    std::vector<Completer<>> m_waitingTurn;
};
