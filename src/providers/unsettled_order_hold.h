#pragma once

#include <QObject>
#include <QString>

// The signed-in account's hold on new orders. A request that makes or pays an order ended with its outcome
// unknown: the panel may have made or paid that order, so no page of the account makes or pays a new one
// until the account's orders have been read again (the orders list loaded anywhere). The hold belongs to
// the account, not to the page that saw the failure: leaving that page keeps it, and the account's end
// (sign-out, or the next sign-in) ends it.
class UnsettledOrderHold : public QObject
{
    Q_OBJECT

  public:
    // The hold of the account signed in now.
    static UnsettledOrderHold &account();

    bool isHeld() const { return m_held; }
    // What the failure said, to say again while the hold lasts.
    const QString &text() const { return m_text; }
    // The sign-in a request is sent under, taken as it is sent: what came of it is that sign-in's.
    static quint64 signInNow();
    // Holds new orders for the sign-in `sentUnder` (signInNow()), unless it has ended since: an answer
    // lost by an account that has left holds nothing of whoever signed in after it.
    void hold(QString text, quint64 sentUnder);
    void release();
    // How many holds have been made, taken as the orders are asked for (see announceOrdersRead).
    quint64 holdsMade() const { return m_holdsMade; }

  Q_SIGNALS:
    // Held or released.
    void changed();

  private:
    UnsettledOrderHold() = default;

    bool m_held = false;
    QString m_text;
    quint64 m_holdsMade = 0;
};

// The user's orders were read from the panel again (the orders list loaded), asked for when `askedAt`
// holds had been made (holdsMade()): the account's hold ends, unless it was made after they were asked
// for. Such a list may not show the order whose answer was lost.
void announceOrdersRead(quint64 askedAt);
