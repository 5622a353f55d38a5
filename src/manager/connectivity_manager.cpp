#include "manager/connectivity_manager.h"

#include "common/common_print.h"
#include "providers/app_state.h"
#include "wifi_ssid/wifi_ssid_manager.h"

#include <QNetworkInformation>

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

QList<ConnectivityResult> ConnectivityManager::kindsFor(bool reachable, int transportMedium)
{
    if (!reachable)
        return {ConnectivityResult::none};
    switch (QNetworkInformation::TransportMedium(transportMedium)) {
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityResult::wifi};
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityResult::ethernet};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityResult::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityResult::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {ConnectivityResult::other};
}

void ConnectivityManager::reportPlatformState()
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    const auto reachability = info->reachability();
    // A backend that cannot tell reachability still knows the medium.
    const bool reachable = reachability != QNetworkInformation::Reachability::Disconnected;
    onConnectivityChanged(kindsFor(reachable, int(info->transportMedium())));
}

bool ConnectivityManager::listenToPlatform()
{
    using Feature = QNetworkInformation::Feature;
    if (!QNetworkInformation::loadBackendByFeatures(Feature::Reachability | Feature::TransportMedium) &&
        !QNetworkInformation::loadBackendByFeatures(Feature::Reachability)) {
        commonPrint().log(QStringLiteral("no connectivity reports on this desktop"));
        // What depends on the network (the intranet address) is still worked out once.
        onConnectivityChanged({ConnectivityResult::other});
        return false;
    }
    const QNetworkInformation *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &ConnectivityManager::reportPlatformState);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &ConnectivityManager::reportPlatformState);
    // The desktop reports changes only: the state at start is reported once here.
    reportPlatformState();
    return true;
}
