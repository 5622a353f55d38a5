#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QCoro/QCoroTask>
#include <optional>

class QWidget;
namespace store {
class Store;
} // namespace store

// Opens the customer-service chat the remote configuration's `crisp` value names (Crisp, Chatwoot or
// SaleSmartly) in a side sheet 450 wide, "Online customer service"; with no value, or one that cannot
// be used, a short message says so instead. From the account page with the user and subscription, from
// the sign-in page without them. Completes when the sheet closes or the message was shown.
QCoro::Task<> openCustomerService(QWidget *context, store::Store &store, std::optional<UserInfo> userInfo = std::nullopt,
                                  std::optional<SubscribeInfo> subscribeInfo = std::nullopt);

// Shows any of the chat pages (taken over) in the customer-service side sheet.
QCoro::Task<> showCustomerServicePage(QWidget *context, store::Store &store, QWidget *page);

// Connects the sign-in page's headset button to the launcher (unless a hook is set already).
void installSupportHooks(store::Store &store);
