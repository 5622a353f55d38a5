/*
 * Keeps a process-wide list of holds so that one announcement can release them together, and
 * builds the message action that opens the orders. A hold joins the list when constructed and is
 * released directly or through announceOrdersRead. Either way changed() tells its listeners.
 */
#include "pages/shop/unsettled_order.h"

#include "l10n/app_localizations.h"
#include "pages/shop/shop_services.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace {

QList<QPointer<UnsettledOrderHold>> &liveHolds()
{
    static QList<QPointer<UnsettledOrderHold>> holds;
    return holds;
}

} // namespace

void announceOrdersRead()
{
    // A copy: a released page may go away while the others are told.
    const QList<QPointer<UnsettledOrderHold>> holds = liveHolds();
    for (const QPointer<UnsettledOrderHold> &hold : holds) {
        if (hold)
            hold->release();
    }
}

MessageAction ordersMessageAction(QWidget *page)
{
    // The window and outermost navigator are looked up now, while the page exists; by the time of
    // the press the page may be gone and its pointer null.
    const auto anchor = [page = QPointer<QWidget>(page), window = QPointer<QWidget>(page->window()),
                         outermost = QPointer<BaseNavigator>(BaseNavigator::outermost(page))]() -> QWidget * {
        if (ModalRoute *route = window ? ModalRoute::topmost(window) : nullptr)
            return route->content() ? route->content() : route;
        if (page)
            return page;
        return outermost;
    };
    return MessageAction{appLocalizations().orders(), [anchor] {
                             if (QWidget *context = anchor(); context && shopServices().showOrders)
                                 shopServices().showOrders(context);
                         }};
}

UnsettledOrderHold::UnsettledOrderHold(QObject *parent) : QObject(parent)
{
    QList<QPointer<UnsettledOrderHold>> &holds = liveHolds();
    // Destroyed holds leave null pointers behind; they are dropped here so the list does not keep
    // growing.
    holds.removeAll(QPointer<UnsettledOrderHold>());
    holds.append(this);
}

void UnsettledOrderHold::hold(QString text)
{
    m_held = true;
    m_text = std::move(text);
    Q_EMIT changed();
}

void UnsettledOrderHold::release()
{
    // Releasing an idle hold emits nothing, so an announcement only stirs pages that were held.
    if (!m_held)
        return;
    m_held = false;
    m_text.clear();
    Q_EMIT changed();
}
