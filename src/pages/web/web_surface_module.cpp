// The web view module: the only code that touches the web engine. The program loads it on the first page
// that needs a browser (see web_surface.h).
#include "pages/web/web_surface.h"

#include "pages/web/view_input.h"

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
#include <QWidget>

namespace {

// The one object the page sees. It forwards a call only for the allowed handler, with a string value
// within the bound, and only while the bridge is open.
class Bridge : public QObject
{
    Q_OBJECT

  public:
    Bridge(const WebSurfaceOptions &options, QObject *parent) : QObject(parent), m_options(options) {}

    // Starts open and is cleared by closeBridge(); no code here sets it back, so a closed bridge
    // stays closed for the life of its surface.
    bool open = true;

    // Invoked from the page's script over the web channel, so neither argument can be relied on.
    // Each check drops the call silently and the script gets no error back.
    Q_INVOKABLE void callHandler(const QString &name, const QVariant &value)
    {
        if (!open || name != m_options.handlerName || !m_options.handlerCalled)
            return;
        // The type is compared before converting because QVariant would turn a number or a boolean
        // into text: a call with 42 is dropped, not delivered as "42".
        if (value.metaType() != QMetaType::fromType<QString>())
            return;
        const QString text = value.toString();
        // The length is in UTF-16 units, so a character outside the basic plane counts as two.
        // With the default maxValueLength of 0 every value is dropped.
        if (text.isEmpty() || text.size() > m_options.maxValueLength)
            return;
        m_options.handlerCalled(name, text);
    }

  private:
    // Refers to the surface's own copy of the options, not to the argument of the creating call.
    const WebSurfaceOptions &m_options;
};

// A page that asks the program before every navigation and opens no new windows.
class GuardedPage : public QWebEnginePage
{
  public:
    GuardedPage(QWebEngineProfile *profile, const WebSurfaceOptions &options, QObject *parent)
        : QWebEnginePage(profile, parent), m_options(options)
    {
    }

    // Set by loadPage() and handed to the navigation rule with every request.
    QUrl pageUrl;
    bool initialLoadDone = false;

  protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        const bool allowed = !m_options.navigationAllowed ||
                             m_options.navigationAllowed(url, isMainFrame, initialLoadDone, pageUrl);
        // Set after the rule has been asked, so the first allowed main-frame request is judged
        // with false and later ones with true. Refused requests and sub-frames leave the flag
        // alone.
        if (allowed && isMainFrame)
            initialLoadDone = true;
        return allowed;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

  private:
    const WebSurfaceOptions &m_options;
};

// Builds the script that connects the page to the channel: Qt's client library followed by a short
// starter. For the name "app" the starter ends in window.app = channel.objects.app, so the name
// has to be a valid JavaScript identifier.
QString channelBootstrap(const QString &bridgeName)
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (file.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(file.readAll());
    // arg() binds to the literal alone, before the append, so a percent sign in the library's text
    // is never taken for a placeholder.
    script += QStringLiteral("\n(function(){ if (typeof qt === 'undefined' || !qt.webChannelTransport) return;"
                             " new QWebChannel(qt.webChannelTransport, function(channel) {"
                             " window.%1 = channel.objects.%1; }); })();\n")
                  .arg(bridgeName);
    return script;
}

class EngineSurface : public QWidget, public WebSurface
{
  public:
    EngineSurface(const WebSurfaceOptions &options, QWidget *parent) : QWidget(parent), m_options(options)
    {
        // Off the record: nothing of the page (cookies, cache) outlives the view.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // Takes the member copy, since the page keeps a reference and the constructor's argument
        // may be gone after the call.
        m_page = new GuardedPage(m_profile, m_options, this);
        m_page->setBackgroundColor(Qt::transparent);
        QWebEngineSettings *settings = m_page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);

        if (!m_options.bridgeName.isEmpty()) {
            m_bridge = new Bridge(m_options, this);
            auto *channel = new QWebChannel(this);
            channel->registerObject(m_options.bridgeName, m_bridge);
            // The channel and the bootstrap script below must share one script world, or the
            // script would not find the transport, nor the page the object.
            m_page->setWebChannel(channel, QWebEngineScript::MainWorld);

            QWebEngineScript bootstrap;
            bootstrap.setName(m_options.bridgeName);
            bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
            bootstrap.setWorldId(QWebEngineScript::MainWorld);
            bootstrap.setRunsOnSubFrames(false);
            bootstrap.setSourceCode(channelBootstrap(m_options.bridgeName));
            m_page->scripts().insert(bootstrap);
        }

        QObject::connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { reportLoad(ok); });

        m_view = new QWebEngineView(this);
        // Owned by the view; the Escape it catches is sent to the view's parent, which is this
        // surface.
        new EscapeLeavesView(m_view);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_view);
    }

    ~EngineSurface() override
    {
        // The page goes before its profile.
        m_view->setPage(nullptr);
        // Left to QObject, the children would be deleted in creation order, profile first, and
        // only after m_options is gone, which the page still refers to.
        delete m_page;
    }

    QWidget *widget() override { return this; }

    void loadPage(const QString &html, const QUrl &baseUrl) override
    {
        // Both values are set before setHtml(), because the navigation rule may be asked about the
        // load it starts.
        m_page->pageUrl = baseUrl;
        m_page->initialLoadDone = false;
        m_page->setHtml(html, baseUrl);
    }

    void closeBridge() override
    {
        if (m_bridge)
            m_bridge->open = false;
    }

  private:
    // Reports a failed load, or one without a check, at once. Otherwise the check's result
    // decides, so a load that succeeded can still be reported as false.
    void reportLoad(bool ok)
    {
        if (!m_options.loadFinished)
            return;
        if (!ok || m_options.loadedCheck.isEmpty()) {
            m_options.loadFinished(ok);
            return;
        }
        // The script answers asynchronously, possibly after the surface is deleted; the guarded
        // pointer then reads null and the answer is dropped.
        QPointer<EngineSurface> self(this);
        m_page->runJavaScript(m_options.loadedCheck, QWebEngineScript::MainWorld,
                              [self](const QVariant &result) {
                                  if (self)
                                      self->m_options.loadFinished(result.toBool());
                              });
    }

    // Declared const and held by value: the page and the bridge refer to it, and the callbacks
    // tested once stay set.
    const WebSurfaceOptions m_options;
    QWebEngineProfile *m_profile = nullptr;
    GuardedPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    // Null when no bridge name was given, which closeBridge() allows for.
    QPointer<Bridge> m_bridge;
};

} // namespace

// The name must equal webSurfaceEntry, by which the program looks it up; a mismatch shows only at
// run time, as a null surface.
extern "C" Q_DECL_EXPORT WebSurface *morvaneCreateWebSurface(const WebSurfaceOptions &options, QWidget *parent)
{
    return new EngineSurface(options, parent);
}

#include "web_surface_module.moc"
