/*
 * Passes host events on to registered listeners and ties the session manager's save request to the
 * "shouldTerminate" event. The list and its revision counter change together, which lets
 * handleMethodCall notice a listener that edits the list while being called.
 */
#include "window_ext/window_ext_manager.h"

#include "common/common_print.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <algorithm>

WindowExtManager::WindowExtManager() = default;

WindowExtManager::~WindowExtManager() = default;

void WindowExtManager::addListener(WindowExtListener *listener)
{
    // The pointer is not owned, so a listener must be removed before it is destroyed; adding it
    // twice gets it called twice.
    m_listeners.push_back(listener);
    ++m_revision;
}

void WindowExtManager::removeListener(WindowExtListener *listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    m_listeners.erase(it);
    ++m_revision;
}

std::optional<QString> WindowExtManager::handleMethodCall(const QString &method)
{
    if (method != shouldTerminate)
        return std::nullopt;
    // With three listeners, if the first removes itself the revision differs after its call, and
    // the other two are not called.
    const quint64 revision = m_revision;
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        m_listeners[i]->onShouldTerminate();
        if (m_revision != revision)
            return QStringLiteral("listener list changed during %1").arg(method);
    }
    return std::nullopt;
}

void WindowExtManager::attachSessionHost()
{
    if (m_sessionHostAttached)
        return;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // Set only once an application was found, so a call made too early can be repeated later.
    m_sessionHostAttached = true;
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        if (const auto error = handleMethodCall(shouldTerminate))
            commonPrint().log(*error, LogLevel::warning);
    });
}

WindowExtManager &windowExtManager()
{
    static WindowExtManager manager;
    manager.attachSessionHost();
    return manager;
}
