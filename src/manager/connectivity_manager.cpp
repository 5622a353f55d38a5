#include "manager/connectivity_manager.h"

#include "common/common_print.h"
#include "common/route_monitor.h"
#include "providers/app_state.h"
#include "wifi_ssid/wifi_ssid_manager.h"

QString textForm(const QList<ConnectivityResult> &kinds)
{
    QStringList names;
    for (const ConnectivityResult kind : kinds)
        names.append(textForm(kind));
    return QStringLiteral("[") + names.join(QStringLiteral(", ")) + QStringLiteral("]");
}

ConnectivityManager::ConnectivityManager(store::Store &store, Callback onChanged, SsidLookup lookup,
                                         QObject *parent)
    : QObject(parent), m_store(store), m_onChanged(std::move(onChanged)), m_lookup(std::move(lookup))
{
    if (!m_lookup)
        m_lookup = [] { return wifiSsidManager().getSsid(); };
}

ConnectivityManager::~ConnectivityManager()
{
    *m_alive = false;
}

void ConnectivityManager::onConnectivityChanged(const QList<ConnectivityResult> &kinds)
{
    const quint64 generation = ++m_generation;
    if (kinds.contains(ConnectivityResult::wifi))
        lookUpSsid(generation);
    else
        m_store.notifier(currentSSIDProvider).setValue(std::nullopt);
    if (m_onChanged)
        m_onChanged(kinds);
}

QCoro::Task<> ConnectivityManager::lookUpSsid(quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> ssid;
    try {
        auto lookup = m_lookup();
        ssid = co_await lookup;
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("Wi-fi SSID lookup failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
        co_return;
    }
    // A newer change owns the name now (it may already have cleared it).
    if (!*alive || generation != m_generation)
        co_return;
    m_store.notifier(currentSSIDProvider).setValue(ssid);
    commonPrint().log(QStringLiteral("Wi-fi SSID: ") + ssid.value_or(QStringLiteral("null")) + u' ',
                      LogLevel::info);
}

void ConnectivityManager::follow(RouteMonitor &monitor, StateReader read)
{
    m_read = std::move(read);
    connect(&monitor, &RouteMonitor::changed, this, &ConnectivityManager::reportIfChanged);
    // The kernel tells of changes only: the state at start is reported once here.
    m_reported = m_read();
    onConnectivityChanged(m_reported.kinds);
}

void ConnectivityManager::reportIfChanged()
{
    // Most bursts (a bridge's link going up or down, a route to a local subnet) leave the default
    // routes, their kinds and our addresses as they were. A new Wi-Fi network on the same card still brings a
    // new gateway or address, so the frame refreshes the local address.
    RouteState state = m_read();
    if (state == m_reported)
        return;
    m_reported = std::move(state);
    onConnectivityChanged(m_reported.kinds);
}

bool ConnectivityManager::listenToPlatform()
{
    auto monitor = std::make_unique<RouteMonitor>();
    if (!monitor->listen()) {
        commonPrint().log(QStringLiteral("no connectivity reports on this desktop"));
        // What depends on the network (the intranet address) is still worked out once.
        onConnectivityChanged({ConnectivityResult::other});
        return false;
    }
    m_monitor = std::move(monitor);
    follow(*m_monitor, [] { return route_state::read(); });
    return true;
}
