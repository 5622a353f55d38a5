#include "pages/auth/turnstile_web_view.h"

#include "pages/auth/turnstile.h"

#include <QFile>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The one object the page sees. It forwards a call only for the token handler, with a string value
// within the bound, and only while the handler is registered.
class TurnstileBridge : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;

    bool registered = true;

    Q_INVOKABLE void callHandler(const QString &name, const QVariant &value)
    {
        if (!registered || name != QLatin1String(turnstile::tokenHandler))
            return;
        if (value.metaType() != QMetaType::fromType<QString>())
            return;
        const QString text = value.toString();
        if (text.isEmpty() || text.size() > turnstile::maxTokenLength)
            return;
        Q_EMIT called(name, text);
    }

  Q_SIGNALS:
    void called(const QString &name, const QString &value);
};

// A page that stays on the generated challenge: no main-frame navigation after the first load, no
// sub-frames but the provider's, no new windows.
class LockedPage : public QWebEnginePage
{
  public:
    LockedPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

    QUrl pageUrl;
    bool initialLoadDone = false;

  protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        const bool allowed = turnstile::navigationAllowed(url, isMainFrame, initialLoadDone, pageUrl);
        if (allowed && isMainFrame)
            initialLoadDone = true;
        return allowed;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

QString channelBootstrap()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (file.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(file.readAll());
    script += QStringLiteral("\n(function(){ if (typeof qt === 'undefined' || !qt.webChannelTransport) return;"
                             " new QWebChannel(qt.webChannelTransport, function(channel) {"
                             " window.morvaneBridge = channel.objects.morvaneBridge; }); })();\n");
    return script;
}

class TurnstileWebView : public TurnstileView
{
  public:
    explicit TurnstileWebView(QWidget *parent) : TurnstileView(parent)
    {
        // Off the record: nothing of the challenge (cookies, cache) outlives the view.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_page = new LockedPage(m_profile, this);
        m_page->setBackgroundColor(Qt::transparent);
        QWebEngineSettings *settings = m_page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);

        m_bridge = new TurnstileBridge(this);
        connect(m_bridge, &TurnstileBridge::called, this, &TurnstileView::handlerCalled);
        auto *channel = new QWebChannel(this);
        channel->registerObject(QStringLiteral("morvaneBridge"), m_bridge);
        m_page->setWebChannel(channel, QWebEngineScript::MainWorld);

        QWebEngineScript bootstrap;
        bootstrap.setName(QStringLiteral("morvaneBridge"));
        bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
        bootstrap.setWorldId(QWebEngineScript::MainWorld);
        bootstrap.setRunsOnSubFrames(false);
        bootstrap.setSourceCode(channelBootstrap());
        m_page->scripts().insert(bootstrap);

        m_view = new QWebEngineView(this);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_view);
    }

    ~TurnstileWebView() override
    {
        // The page goes before its profile.
        m_view->setPage(nullptr);
        delete m_page;
    }

    void loadPage(const QString &html, const QUrl &baseUrl) override
    {
        m_page->pageUrl = baseUrl;
        m_page->initialLoadDone = false;
        m_page->setHtml(html, baseUrl);
    }

    void removeHandler(const QString &name) override
    {
        if (name == QLatin1String(turnstile::tokenHandler) && m_bridge)
            m_bridge->registered = false;
    }

  private:
    QWebEngineProfile *m_profile = nullptr;
    LockedPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    QPointer<TurnstileBridge> m_bridge;
};

} // namespace

TurnstileView *createTurnstileWebView(QWidget *parent)
{
    return new TurnstileWebView(parent);
}

#include "turnstile_web_view.moc"
