#pragma once

#include "common/store/store.h"
#include "widgets/sheet.h"

#include <QList>
#include <QWidget>

class IconButton;
class ListItem;

// The DNS page's rows: the override switch, the 15 options and the 5 rows of the fallback filter. Each
// row writes one field of the DNS section and keeps every other one (the direct nameservers included).
ListItem *overrideDnsItem(store::Store &store);
QList<ListItem *> dnsOptionItems(store::Store &store);
QList<ListItem *> fallbackFilterItems(store::Store &store);

QWidget *makeDnsListView(store::Store &store);
// The "DNS" page with its Reset action, framed for `type`.
QWidget *makeDnsView(store::Store &store, SheetType type);
// Asks first, then puts the whole DNS section back to its defaults; the override switch stays.
QCoro::Task<> resetDns(store::Store &store);
