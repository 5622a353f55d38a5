#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <stdexcept>

// A Wi-Fi name lookup that the host could not answer (the tool failed or hung).
class WifiSsidError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The "wifi_ssid" channel: the name of the Wi-Fi network in use. On this desktop the host end is
// NetworkManager, asked through its command-line client with an argument list (no shell).
class WifiSsidManager
{
  public:
    static inline const QString channelName = QStringLiteral("wifi_ssid");
    static constexpr std::chrono::milliseconds lookupTimeout{3000};
    // nmcli's exit status when the NetworkManager service is not running.
    static constexpr int exitServiceNotRunning = 8;
    // nmcli's exit status when there is no Wi-Fi device at all.
    static constexpr int exitNoSuchDevice = 10;

    explicit WifiSsidManager(QString program = QStringLiteral("nmcli"));

    // The SSID of the active Wi-Fi network; none when the machine is not on Wi-Fi, the network hides
    // its name, or nothing on this machine can tell (no nmcli, no NetworkManager: logged once per
    // manager). Throws WifiSsidError when the tool fails otherwise or does not answer in time.
    QCoro::Task<std::optional<QString>> getSsid();

    // The arguments handed to the tool.
    static QStringList arguments();
    // The SSID of the first active entry of the tool's terse "ACTIVE:SSID" listing, unescaped.
    static std::optional<QString> parseActiveSsid(const QByteArray &output);

  private:
    void logUnavailableOnce(const QString &why);

    QString m_program;
    bool m_loggedUnavailable = false;
};

// The process-wide channel.
WifiSsidManager &wifiSsidManager();
