#include "proxy/system_proxy_gnome.h"

namespace SystemProxyGnome {
namespace {
ProxyCommand gsettingsSet(const QString &schema, const QString &key, const QString &value)
{
    return ProxyCommand{SystemProxyConstants::gsettings, {QStringLiteral("set"), schema, key, value}};
}
} // namespace

QString schema(LinuxProxyBackend backend)
{
    return backend == LinuxProxyBackend::mate ? QStringLiteral("org.mate.system.proxy")
                                              : QStringLiteral("org.gnome.system.proxy");
}

QString ignoreHostsList(const QList<QString> &bypassDomain)
{
    QStringList items;
    items.reserve(bypassDomain.size());
    for (QString entry : bypassDomain) {
        // Backslashes first, or the backslash added before a quote would be doubled again.
        entry.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        entry.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        items.append(QLatin1Char('\'') + entry + QLatin1Char('\''));
    }
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QList<ProxyCommand> startCommands(const QString &schema, qint64 port, const QList<QString> &bypassDomain)
{
    QList<ProxyCommand> commands{
        gsettingsSet(schema, QStringLiteral("ignore-hosts"), ignoreHostsList(bypassDomain)),
    };
    for (const ProxyTypes type : enumValues<ProxyTypes>()) {
        const QString typeSchema = schema + QLatin1Char('.') + qName(type);
        commands.append(gsettingsSet(typeSchema, QStringLiteral("host"), SystemProxyConstants::loopbackHost));
        commands.append(gsettingsSet(typeSchema, QStringLiteral("port"), QString::number(port)));
    }
    // The mode goes last: desktop programs act on it at once, and until the hosts and ports are written
    // they would be sent to whatever an earlier run or another program left there.
    commands.append(gsettingsSet(schema, QStringLiteral("mode"), QStringLiteral("manual")));
    return commands;
}

QList<ProxyCommand> stopCommands(const QString &schema)
{
    return {gsettingsSet(schema, QStringLiteral("mode"), QStringLiteral("none"))};
}
} // namespace SystemProxyGnome
