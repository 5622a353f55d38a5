#pragma once

#include "providers/status_manager.h"

#include <QObject>
#include <QString>

class QWidget;

// The user's orders were read from the panel again (the orders list loaded): every page that held back a
// new order hears of it.
void announceOrdersRead();

// "Orders" beside a message of `page`: opens the orders sheet over whatever shows when it is pressed (a
// dialog on top, else the page, else, once the page has gone, the outermost navigator it was in), so the
// way to the orders stays good as long as the message stays.
MessageAction ordersMessageAction(QWidget *page);

// A page's hold on new orders. A request that makes an order ended with its outcome unknown: the panel may
// have made that order, so the page sends no new one until the orders have been read again (anywhere) or the
// page has been loaded again.
class UnsettledOrderHold : public QObject
{
    Q_OBJECT

  public:
    explicit UnsettledOrderHold(QObject *parent);

    bool isHeld() const { return m_held; }
    // What the failure said, to say again while the hold lasts.
    const QString &text() const { return m_text; }
    void hold(QString text);
    void release();

  Q_SIGNALS:
    // Held or released.
    void changed();

  private:
    bool m_held = false;
    QString m_text;
};
