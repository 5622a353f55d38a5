#pragma once

#include "common/route_state.h"
#include "common/store/store.h"
#include "enums/connectivity_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class RouteMonitor;

// "[ConnectivityResult.wifi, …]".
QString textForm(const QList<ConnectivityResult> &kinds);

// Follows the machine's network connectivity: keeps the current Wi-Fi name in the store and tells the
// frame about every change (the frame refreshes the local address).
class ConnectivityManager : public QObject
{
    Q_OBJECT

  public:
    using Callback = std::function<void(const QList<ConnectivityResult> &)>;
    using SsidLookup = std::function<QCoro::Task<std::optional<QString>>()>;

    // `lookup` asks for the Wi-Fi name; the process-wide Wi-Fi channel by default.
    ConnectivityManager(store::Store &store, Callback onChanged, SsidLookup lookup = {},
                        QObject *parent = nullptr);
    ~ConnectivityManager() override;

    // One change. Without Wi-Fi the name is cleared at once; with Wi-Fi it is set when the lookup
    // answers (a failed lookup leaves it as it was, an answer overtaken by a newer change is dropped).
    // The frame hears of the change before the name arrives.
    void onConnectivityChanged(const QList<ConnectivityResult> &kinds);

    // Follows the machine's routes from now on; false (said once in the log) when the system does
    // not let us watch them.
    bool listenToPlatform();

    using StateReader = std::function<RouteState()>;
    // Reports the state `read` gives now, then after each of `monitor`'s changes whenever it differs
    // from the state last reported.
    void follow(RouteMonitor &monitor, StateReader read);

  private:
    QCoro::Task<> lookUpSsid(quint64 generation);
    void reportIfChanged();

    store::Store &m_store;
    Callback m_onChanged;
    SsidLookup m_lookup;
    quint64 m_generation = 0;
    std::unique_ptr<RouteMonitor> m_monitor;
    StateReader m_read;
    RouteState m_reported;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
