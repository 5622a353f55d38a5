#include "pages/account/account_centre_wiring.h"

#include "pages/account/account_centre_links.h"
#include "pages/auth/change_password_page.h"
#include "pages/content/knowledge_pages.h"
#include "pages/shop/balance_recharge_page.h"
#include "pages/shop/orders_page.h"
#include "pages/home/traffic_detail_page.h"
#include "pages/support/customer_service_launcher.h"
#include "pages/support/ticket_list_page.h"
#include "pages/tools/tools_view.h"
#include "models/shop_pricing.h"
#include "providers/currency_symbol.h"
#include "providers/ticket_unread_state.h"

#include <QPointer>

namespace {

// A free coroutine taking the guarded pointer by value, so the pointer lives in the coroutine's
// own frame and does not depend on the lambda that started it. If the page is already gone, the
// refresh ends at once without an error.
QCoro::Task<> refreshKnowledge(QPointer<KnowledgeCenterPage> page)
{
    if (!page)
        co_return;
    auto refreshing = page->refresh();
    co_await std::move(refreshing);
}

QCoro::Task<> refreshOrders(QPointer<OrdersPage> page)
{
    if (!page)
        co_return;
    auto refreshing = page->handleRefresh();
    co_await std::move(refreshing);
}

} // namespace

void installAccountCentreLinks(store::Store &store)
{
    // The lambdas below keep this pointer inside a process-wide object, so the store must outlive
    // every use of the links. A second call does not replace the store held by links that are
    // already filled.
    store::Store *shared = &store;
    AccountCentreLinks &links = accountCentreLinks();
    if (!links.trafficDetail)
        links.trafficDetail = [](SheetType type) { return buildTrafficDetail(type); };
    if (!links.ticketList)
        links.ticketList = [shared](SheetType type) { return buildTicketList(*shared, type); };
    if (!links.tools)
        links.tools = [shared](SheetType) -> QWidget * { return new ToolsView(*shared); };
    if (!links.changePassword)
        links.changePassword = [shared](SheetType) { return buildChangePasswordSheet(*shared); };
    if (!links.knowledgeCenter)
        links.knowledgeCenter = [shared] {
            // The caller gets the plain pointer to show the page, while the refresh action holds a
            // QPointer, which turns null when the page is destroyed; a late refresh then does
            // nothing.
            auto *page = new KnowledgeCenterPage(*shared);
            return RefreshablePage{page, [guarded = QPointer<KnowledgeCenterPage>(page)] {
                                       return refreshKnowledge(guarded);
                                   }};
        };
    if (!links.orders)
        links.orders = [shared] {
            auto *page = new OrdersPage(*shared);
            return RefreshablePage{page, [guarded = QPointer<OrdersPage>(page)] { return refreshOrders(guarded); }};
        };
    if (!links.balanceRecharge)
        links.balanceRecharge = [shared](SheetType) { return buildBalanceRecharge(*shared); };
    if (!links.openCustomerService)
        links.openCustomerService = [shared](QWidget *context, std::optional<UserInfo> user,
                                             std::optional<SubscribeInfo> subscription) {
            return openCustomerService(context, *shared, std::move(user), std::move(subscription));
        };

    // The shop's prices carry the account's currency symbol.
    setShopCurrencySymbolSource([] { return currencySymbolService().symbol(); });

    // The four badge links below share this one object, so a reset or a cleared flag shows in the
    // next reading of the badges.
    TicketUnreadState &unread = TicketUnreadState::instance();
    if (!links.badges)
        links.badges = [&unread] {
            return SupportBadges{unread.hasUnreadReply(), unread.pendingTicketCount(), unread.pendingOrderCount()};
        };
    if (!links.watchBadges)
        links.watchBadges = [&unread](QObject *receiver, std::function<void()> changed) {
            // `receiver` is the context of each connection, so destroying it ends them all.
            // `changed` gets no value and runs once per signal; the listener reads the counters
            // again through `badges`.
            QObject::connect(&unread, &TicketUnreadState::hasUnreadReplyChanged, receiver, [changed] { changed(); });
            QObject::connect(&unread, &TicketUnreadState::pendingOrderCountChanged, receiver,
                             [changed] { changed(); });
            return QObject::connect(&unread, &TicketUnreadState::pendingTicketCountChanged, receiver,
                                    [changed] { changed(); });
        };
    if (!links.resetBadges)
        links.resetBadges = [&unread] { unread.reset(); };
    if (!links.clearUnreadReply)
        links.clearUnreadReply = [&unread] { unread.clearGlobal(); };
}
