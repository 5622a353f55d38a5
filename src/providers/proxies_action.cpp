#include "providers/proxies_action.h"

QCoro::Task<> ProxiesAction::updateGroups() { co_return; }
void ProxiesAction::updateGroupsDebounce(std::optional<std::chrono::milliseconds>) {}
QCoro::Task<> ProxiesAction::changeProxy(QString, QString) { co_return; }
void ProxiesAction::changeProxyDebounce(const QString &, const QString &) {}
void ProxiesAction::updateCurrentGroupName(const QString &) {}
QString ProxiesAction::updateCurrentSelectedMap(const QString &, const QString &proxyName) { return proxyName; }
std::optional<QString> ProxiesAction::fixGlobalGroupProxySelection() { return std::nullopt; }
void ProxiesAction::setDelay(const Delay &) {}
QCoro::Task<> ProxiesAction::updateProviders() { co_return; }
void ProxiesAction::onEffectiveTestUrlChanged() {}
void ProxiesAction::pruneStaleDelayCache() {}
