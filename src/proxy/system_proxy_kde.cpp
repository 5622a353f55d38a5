#include "proxy/system_proxy_kde.h"

namespace SystemProxyKde {
namespace {
ProxyCommand writeKey(const QString &writer, const QString &kioslaverc, const QString &key,
                      const QString &value)
{
    return ProxyCommand{writer,
                        {QStringLiteral("--file"), kioslaverc, QStringLiteral("--group"),
                         QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key, value}};
}

QString proxyUrl(ProxyTypes type, qint64 port)
{
    // Only socks differs: there is no TLS listener, so an "https://" URL would make clients fail.
    const QString scheme = type == ProxyTypes::socks ? QStringLiteral("socks") : QStringLiteral("http");
    return scheme + QStringLiteral("://") + SystemProxyConstants::loopbackHost + QLatin1Char(':') +
           QString::number(port);
}
} // namespace

QString kioslavercPath(const QString &home)
{
    return home + QStringLiteral("/.config/kioslaverc");
}

QList<ProxyCommand> startCommands(const QString &writer, const QString &kioslaverc, qint64 port,
                                  const QList<QString> &bypassDomain)
{
    QList<ProxyCommand> commands{
        writeKey(writer, kioslaverc, QStringLiteral("NoProxyFor"), bypassDomain.join(QLatin1Char(','))),
    };
    for (const ProxyTypes type : enumValues<ProxyTypes>())
        commands.append(
            writeKey(writer, kioslaverc, qName(type) + QStringLiteral("Proxy"), proxyUrl(type, port)));
    // The proxy type goes last, once the addresses it switches to are in place.
    commands.append(writeKey(writer, kioslaverc, QStringLiteral("ProxyType"), QStringLiteral("1")));
    return commands;
}

QList<ProxyCommand> stopCommands(const QString &writer, const QString &kioslaverc)
{
    return {writeKey(writer, kioslaverc, QStringLiteral("ProxyType"), QStringLiteral("0"))};
}
} // namespace SystemProxyKde
