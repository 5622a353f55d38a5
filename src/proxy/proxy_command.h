#pragma once

#include "enums/enum_names.h"

#include <QList>
#include <QString>
#include <array>
#include <string_view>

// The desktop's proxy settings are written by running the desktop's own command-line tools. Every
// command is an executable name and an argument list, started without a shell, so no bypass entry or
// path can ever be read as shell syntax.

struct ProxyCommand
{
    // Looked up on PATH.
    QString executable;
    QList<QString> arguments;

    bool operator==(const ProxyCommand &) const = default;
};

// The settings stores this program knows, in probing order.
enum class LinuxProxyBackend { gnome, mate, kde };
template <> struct EnumNames<LinuxProxyBackend>
{
    static constexpr std::string_view typeName = "LinuxProxyBackend";
    static constexpr std::array<EnumEntry<LinuxProxyBackend>, 3> entries{{
        {LinuxProxyBackend::gnome, "gnome"},
        {LinuxProxyBackend::mate, "mate"},
        {LinuxProxyBackend::kde, "kde"},
    }};
};

// The protocols set to the core's mixed port; the names appear in setting keys and URLs.
enum class ProxyTypes { http, https, socks };
template <> struct EnumNames<ProxyTypes>
{
    static constexpr std::string_view typeName = "ProxyTypes";
    static constexpr std::array<EnumEntry<ProxyTypes>, 3> entries{{
        {ProxyTypes::http, "http"},
        {ProxyTypes::https, "https"},
        {ProxyTypes::socks, "socks"},
    }};
};

namespace SystemProxyConstants {
// The core listens on the local machine only; the desktop is always pointed there.
inline const QString loopbackHost = QStringLiteral("127.0.0.1");
inline const QString gsettings = QStringLiteral("gsettings");
inline const QString kwriteconfig6 = QStringLiteral("kwriteconfig6");
inline const QString kwriteconfig5 = QStringLiteral("kwriteconfig5");
inline const QString which = QStringLiteral("which");
} // namespace SystemProxyConstants

// Bypass entries that can be handed to a settings tool: entries holding control characters or line
// breaks are dropped (each with a warning in the log), since no settings store keeps them intact.
QList<QString> sanitizedBypass(const QList<QString> &bypassDomain);
