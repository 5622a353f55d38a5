#pragma once

#include "common/store/store.h"
#include "enums/enum_names.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>

// The kinds of connection the machine has, as one connectivity change reports them.
enum class ConnectivityResult { bluetooth, wifi, ethernet, mobile, none, vpn, other };
template <> struct EnumNames<ConnectivityResult>
{
    static constexpr std::string_view typeName = "ConnectivityResult";
    static constexpr std::array<EnumEntry<ConnectivityResult>, 7> entries{{
        {ConnectivityResult::bluetooth, "bluetooth"},
        {ConnectivityResult::wifi, "wifi"},
        {ConnectivityResult::ethernet, "ethernet"},
        {ConnectivityResult::mobile, "mobile"},
        {ConnectivityResult::none, "none"},
        {ConnectivityResult::vpn, "vpn"},
        {ConnectivityResult::other, "other"},
    }};
};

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

    // Follows the platform's connectivity reports from now on; false (said once in the log) when the
    // platform offers none.
    bool listenToPlatform();

    // The kinds for the platform's reachability and transport medium.
    static QList<ConnectivityResult> kindsFor(bool reachable, int transportMedium);

  private:
    QCoro::Task<> lookUpSsid(quint64 generation);
    void reportPlatformState();

    store::Store &m_store;
    Callback m_onChanged;
    SsidLookup m_lookup;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
