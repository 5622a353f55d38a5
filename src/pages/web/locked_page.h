#pragma once

// Part of the web view module only (see web_surface.h).

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

// "scheme://host[:port]" in lower case; empty for an address without a host.
inline QString webOriginOf(const QUrl &url)
{
    if (url.host().isEmpty())
        return {};
    QString origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
    if (url.port() != -1)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

inline bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A page locked to one origin. Main-frame navigations stay on it; one to another http or https origin
// goes to `openExternally` (the desktop's browser) and any other scheme is refused. A new window is
// caught by a page of its own and handed over like a navigation, except that one on the locked origin
// opens in this page. Sub-frames load what `subFrameAllowed` accepts.
class OriginLockedPage : public QWebEnginePage
{
  public:
    OriginLockedPage(QWebEngineProfile *profile, QString origin, std::function<void(const QUrl &)> openExternally,
                     std::function<bool(const QUrl &)> subFrameAllowed, QObject *parent)
        : QWebEnginePage(profile, parent), m_origin(std::move(origin)), m_openExternally(std::move(openExternally)),
          m_subFrameAllowed(std::move(subFrameAllowed))
    {
    }

    const QString &lockedOrigin() const { return m_origin; }

  protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return m_subFrameAllowed && m_subFrameAllowed(url);
        if (webOriginOf(url) == m_origin)
            return true;
        handOver(url);
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override { return new Catcher(profile(), this); }

  private:
    void handOver(const QUrl &url)
    {
        if (isWebScheme(url) && m_openExternally)
            m_openExternally(url);
    }

    // Takes the first address of a new window and goes away.
    class Catcher : public QWebEnginePage
    {
      public:
        Catcher(QWebEngineProfile *profile, OriginLockedPage *owner) : QWebEnginePage(profile, owner), m_owner(owner)
        {
        }

      protected:
        bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
        {
            if (m_owner) {
                if (webOriginOf(url) == m_owner->m_origin)
                    m_owner->load(url);
                else
                    m_owner->handOver(url);
            }
            deleteLater();
            return false;
        }

      private:
        QPointer<OriginLockedPage> m_owner;
    };

    QString m_origin;
    std::function<void(const QUrl &)> m_openExternally;
    std::function<bool(const QUrl &)> m_subFrameAllowed;
};
