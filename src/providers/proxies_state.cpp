#include "providers/proxies_state.h"

#include "common/constant.h"

void Providers::setProvider(const std::optional<ExternalProvider> &) {}
int SortNum::add()
{
    const int before = value();
    setValue(before + 1);
    return before;
}
void DelayDataSource::setDelay(const Delay &) {}
QHash<QString, QString> computeSelectedMap(store::WatchRef &) { return {}; }
QString computeEffectiveTestUrl(store::WatchRef &) { return QString(builtInTestUrl); }
std::optional<QString> computeSelectedProxyName(store::WatchRef &, const QString &) { return std::nullopt; }
