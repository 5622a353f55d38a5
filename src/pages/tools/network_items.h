#pragma once

#include "common/store/store.h"
#include "widgets/sheet.h"

#include <QWidget>

class ListItem;

// The network rows. Each stands on its own, so the start page's tiles can place them in their sheets
// as they are: the TUN sheet holds tunItem and tunStackItem, the system-proxy sheet systemProxyItem and
// bypassDomainItem.
ListItem *systemProxyItem(store::Store &store);
ListItem *proxyGuardItem(store::Store &store);
// Takes no room while the guard is off.
ListItem *proxyGuardIntervalItem(store::Store &store);
ListItem *bypassDomainItem(store::Store &store);
// Shows the stored switch, not whether TUN is in effect.
ListItem *tunItem(store::Store &store);
ListItem *tunStackItem(store::Store &store);
ListItem *vpnItem(store::Store &store);
ListItem *vpnSystemProxyItem(store::Store &store);

// "System" (system proxy, guard, guard interval, bypass domains) and "Options" (TUN, stack).
QWidget *makeNetworkListView(store::Store &store);
// The "Network" page in its page frame.
QWidget *makeNetworkView(store::Store &store);
