#pragma once

#include "common/store/store.h"
#include "widgets/sheet.h"

#include <QList>
#include <QString>
#include <QWidget>

class ListItem;

// The rows of the "Basic configuration" page, in order: User-Agent, keep-alive interval, test URL,
// ports, hosts, IPv6, allow LAN, unified delay, append system DNS, find process, TCP concurrent and the
// geodata loader.
QList<ListItem *> generalItems(store::Store &store);

ListItem *uaItem(store::Store &store);
ListItem *keepAliveIntervalItem(store::Store &store);
ListItem *testUrlItem(store::Store &store);
ListItem *portItem(store::Store &store);
ListItem *hostsItem(store::Store &store);
ListItem *ipv6Item(store::Store &store);
ListItem *allowLanItem(store::Store &store);
ListItem *unifiedDelayItem(store::Store &store);
ListItem *appendSystemDnsItem(store::Store &store);
ListItem *findProcessItem(store::Store &store);
ListItem *tcpConcurrentItem(store::Store &store);
ListItem *geodataLoaderItem(store::Store &store);

// The hosts list is shown masked while the DNS override and the DNS use of hosts are both on (the state
// in which the campus network keeps entries of its own there): every label of a domain becomes "****",
// an address "***.***.***.***" (IPv6: "****:****:****:****"), an empty value "***".
QString maskHostDomain(const QString &domain);
QString maskHostAddress(const QString &address);

// The "Basic configuration" page and the "Advanced configuration" menu in their page frames.
QWidget *makeConfigView(store::Store &store);
QWidget *makeAdvancedConfigView(store::Store &store);
