#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The signed-in account's hold on new orders. A request that makes or pays an order ended with its outcome
// unknown: the panel may have made or paid that order, so no page of the account makes or pays a new one
// until the account's orders, asked for after that, have been read. The hold belongs to the account, not to
// the page that saw the failure nor to one sign-in: it is written down for the account (under a key made
// from its e-mail, never the e-mail itself) as it is made, so it outlives leaving the page, a sign-out and
// sign-in of the same account, and a restart or a crash of the program. Another account signing in is not
// held by it, and finds it again only once the first account is back.
//
// A request that makes or pays an order is written down for its account too, before it leaves, and struck
// off once its answer is known (an answer, or a failure that shows the panel made nothing): a program that
// ends while one is under way (killed, or the power gone) finds it at its next start, or at the next
// sign-in of that account, and holds the account as for an answer that was lost.
class UnsettledOrderHold : public QObject
{
    Q_OBJECT

  public:
    // What a request is sent under, taken as it is sent: what comes of it is that sign-in's and that
    // account's.
    struct Ticket
    {
        quint64 signIn = 0;
        // The account's key; none when the sign-in names no account.
        std::optional<QString> accountKey;
        // How many holds the sign-in had made (see ordersRead).
        quint64 holdsMade = 0;
    };

    // The hold of the account signed in now.
    static UnsettledOrderHold &account();

    // True also while the account's written hold is being read back.
    bool isHeld() const { return m_held || m_reading; }
    // Why new orders wait, to say while the hold lasts.
    QString text() const;
    static Ticket ticketNow();
    // Holds new orders for the account the request was sent for (`sentUnder`): at once when it is the one
    // signed in now, else (an answer lost by an account that has left) only for when it is back.
    void hold(QString text, const Ticket &sentUnder);
    // The account's orders were read from the panel, asked for under `askedUnder`: the hold ends, unless it
    // was made after they were asked for (such a list may not show the order whose answer was lost) or
    // they were asked for by another sign-in.
    void ordersRead(const Ticket &askedUnder);
    // Ends the hold of the account signed in now.
    void release();

    // The preference key of the account's hold; none for a blank e-mail.
    static std::optional<QString> storeKey(const QString &email);
    // The preference key of the mark of the account's order requests under way; none for a blank e-mail.
    static std::optional<QString> underWayStoreKey(const QString &email);

  Q_SIGNALS:
    // Held or released.
    void changed();

  private:
    UnsettledOrderHold();
    // The account signed in changed: its own hold, if it left one, is read back.
    void followAccount();
    void setHeld(bool held, QString text);
    // Before a request that makes or pays an order leaves: once this is done its account's mark is on
    // disk. What it gives is called with the request's outcome.
    QCoro::Task<std::function<void(bool outcomeKnown)>> noteOrderRequest();
    void orderRequestEnded(const Ticket &sentUnder, bool outcomeKnown);

    bool m_held = false;
    bool m_reading = false;
    QString m_text;
    quint64 m_holdsMade = 0;
    // Which reading of a written hold is the latest.
    quint64 m_readings = 0;
    // The order requests of this run still under way, by the key of their account's mark. A mark of an
    // account with none under way was left by a run that ended before an answer.
    QHash<QString, int> m_underWay;
};
