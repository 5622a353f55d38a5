#include "proxy/network_cleanup.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "proxy/system_proxy.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <exception>

ProxyPlatform *NetworkCleanup::defaultPlatform()
{
    return &systemProxy();
}

QString NetworkCleanup::markerPath()
{
    return appPath().homeDirPath() + QStringLiteral("/system_proxy_active.marker");
}

QCoro::Task<bool> NetworkCleanup::startSystemProxy(qint64 port, QList<QString> bypass)
{
    if (!m_platform || port < 1)
        co_return false;
    // The marker comes first: a kill between switching and marking would leave the desktop pointed at a
    // port nobody listens on, with nothing to set it right at the next start. A switch that fails never
    // turns the desktop proxy on (it is switched last), so the marker is then put back as it was: gone
    // when there was none, kept when an earlier switch may still be on.
    const bool wasMarked = hasStaleProxyMarker();
    auto markTask = markProxyActive();
    co_await markTask;
    bool ok = false;
    try {
        auto startTask = m_platform->startProxy(port, std::move(bypass));
        const std::optional<bool> started = co_await startTask;
        ok = started.value_or(false);
    } catch (...) {
        if (!wasMarked)
            clearProxyMarker();
        throw;
    }
    if (!ok && !wasMarked)
        clearProxyMarker();
    co_return ok;
}

QCoro::Task<bool> NetworkCleanup::stopSystemProxy()
{
    if (!m_platform)
        co_return false;
    std::optional<bool> stopped;
    try {
        auto stopTask = m_platform->stopProxy();
        stopped = co_await stopTask;
    } catch (...) {
        clearProxyMarker();
        throw;
    }
    clearProxyMarker();
    auto flushTask = flushSystemDnsCache();
    co_await flushTask;
    co_return stopped.value_or(true);
}

QCoro::Task<> NetworkCleanup::markProxyActive()
{
    try {
        auto write = FileExt::safeWriteAsString(markerPath(), QStringLiteral("1"));
        co_await write;
    } catch (...) {
        // A missing marker only costs the clean-up after a crash; the switch itself stands.
    }
}

void NetworkCleanup::clearProxyMarker()
{
    try {
        QFile::remove(markerPath());
    } catch (...) {
        // No application-support directory: there is no marker either.
    }
}

bool NetworkCleanup::hasStaleProxyMarker() const
{
    try {
        return QFileInfo::exists(markerPath());
    } catch (...) {
        return false;
    }
}

QCoro::Task<> NetworkCleanup::recoverFromAbnormalExit()
{
    if (!hasStaleProxyMarker())
        co_return;
    commonPrint().log(QStringLiteral("detected stale system proxy from abnormal exit, recovering network"),
                      LogLevel::warning);
    try {
        auto stopTask = stopSystemProxy();
        const bool stopped = co_await stopTask;
        if (!stopped)
            commonPrint().log(QStringLiteral("recovering the system proxy failed"), LogLevel::warning);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("recovering the system proxy failed: ") +
                              QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
}

QCoro::Task<> NetworkCleanup::flushSystemDnsCache()
{
    co_return;
}

NetworkCleanup &networkCleanup()
{
    static NetworkCleanup instance;
    return instance;
}
