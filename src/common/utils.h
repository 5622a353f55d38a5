#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>
#include <utility>

// A locale name taken apart: "zh", "zh_CN" or "zh_Hans_CN". Codes are kept as written, so names the
// platform does not know survive a round trip through the preferences.
struct LocaleName
{
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    bool operator==(const LocaleName &) const = default;

    QString toString() const; // the parts joined with "_"
    QLocale toQLocale() const;
};

// One network interface as the local-address lookup sees it.
struct NetworkInterfaceInfo
{
    QString name;
    QList<QHostAddress> addresses;

    bool operator==(const NetworkInterfaceInfo &) const = default;
};

namespace NetworkInterfaceExt {
// Wi-Fi-like names: containing "wlan" or "wi-fi", or exactly "en0" or "eth0" (any letter case).
bool isWifi(const NetworkInterfaceInfo &networkInterface);
bool includesIPv4(const NetworkInterfaceInfo &networkInterface);
} // namespace NetworkInterfaceExt

// Small routines shared across the program. Stateless; `utils` is the one instance.
class Utils
{
  public:
    // Masks private data in a log line: domains in DNS resolver lines, public IPv4 addresses, IPv6
    // addresses (bracketed and bare), URLs, e-mail addresses and any other dotted name. Every log line
    // goes through this twice, so it is hand-scanned rather than regex-driven.
    static QString filterSensitiveDomains(const QString &text);

    // Current time in microseconds plus 8 random lower-case letters. Ordinary PRNG: for view and status
    // ids only, never for secrets or tokens.
    static QString id();
    // Random version-4 UUID, lower-case 8-4-4-4-12. Ordinary PRNG, same caveat as id().
    static QString uuidV4();
    // 20 to 200 characters, each either an ASCII letter/digit or a CJK ideograph, for developer tests.
    static QString generateRandomString();

    static std::optional<LocaleName> getLocaleForString(const std::optional<QString> &name);

    // "hh:mm:ss", or "Nd hh:mm:ss" from 24 hours on.
    static QString getTimeText(qint64 milliseconds);
    // The last two characters of "0" + n: two-digit fields of times and dates.
    static QString getDateStringLast2(qint64 n);
    // "Work" -> "Work(1)", "Work(9)" -> "Work(10)": always a different label.
    static QString getOverwriteLabel(const QString &label);
    // Base file name from a Content-Disposition value ("filename*" preferred over "filename"), or none
    // when there is no usable name. Never throws: a download does not fail over this header.
    static std::optional<QString> getFileNameForDisposition(const std::optional<QString> &header);
    // "assets/images/icon.png" for no colour or the default one, else "assets/images/icon_<name>.png".
    // Takes the colour's name ("default", "blue", "green", "red").
    static QString getTrayIconPath(const std::optional<QString> &colorName);
    // "Morvane_<local date yyyy-MM-dd>.log".
    static QString logFile();

    // Runs onStart() and then awaits function(), returning its result. The core link logs each command
    // this way just before sending it.
    template <typename Function, typename OnStart>
    static auto handleWatch(Function function, OnStart onStart) -> decltype(function())
    {
        onStart();
        co_return co_await function();
    }

    // Negative, zero or positive as a is older than, equal to or newer than b ("1.2.3+45" form).
    // Throws std::invalid_argument when a piece is not a decimal integer.
    static int compareVersions(const QString &a, const QString &b);

    // The first address of the best interface (Wi-Fi-like first, then ones with IPv4; IPv4 before IPv6),
    // or "" when there is none. Interfaces are listed on a worker thread.
    static QCoro::Task<QString> getLocalIpAddress();
    // The choice above, over an already made listing (loopback and link-local addresses left out here).
    static QString pickLocalIpAddress(QList<NetworkInterfaceInfo> interfaces);
};

inline constexpr Utils utils{};
