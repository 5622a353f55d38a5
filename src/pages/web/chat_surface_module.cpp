// The customer-service chat view of the web view module (see web_surface.h).
#include "pages/web/web_surface.h"

#include "pages/web/locked_page.h"
#include "pages/web/view_input.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>

namespace {

// Shared by the registration, the handler and the sub-frame rule. It must stay above the
// constructor function below, because static objects in one source file are initialised in order
// and the registration reads this one.
const QByteArray crispSchemeName = QByteArrayLiteral("crisp");

// Registered when the module loads, before the engine makes its first profile.
void registerCrispScheme()
{
    QWebEngineUrlScheme scheme(crispSchemeName);
    // Path syntax means a scheme and a path with no host, so the path of "crisp:blank" is "blank",
    // the key looked up in requestStarted.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // SecureScheme keeps such a frame inside an https page from counting as mixed content.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}
Q_CONSTRUCTOR_FUNCTION(registerCrispScheme)

// The "crisp" scheme serves these few in-memory resources and nothing else; it never reads a file.
class CrispSchemeHandler : public QWebEngineUrlSchemeHandler
{
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        // Maps a path to its MIME type and its body; a path that is not listed fails as not found.
        static const QMap<QString, QPair<QByteArray, QByteArray>> resources{
            {QStringLiteral("blank"), {QByteArrayLiteral("text/html"), QByteArrayLiteral("<!doctype html><title></title>")}},
        };
        const auto it = resources.constFind(job->requestUrl().path());
        if (it == resources.cend()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the buffer after this function has returned, so the job owns it and it
        // lives as long as the request.
        auto *buffer = new QBuffer(job);
        buffer->setData(it->second);
        buffer->open(QIODevice::ReadOnly);
        job->reply(it->first, buffer);
    }
};

// The chat's page: locked to the chat's origin; sub-frames load web pages and the chat's own resources.
class ChatPage : public OriginLockedPage
{
  public:
    // Keeps a reference to `options`, in the callback as well as in the member, so the object must
    // outlive the page. ChatEngineSurface passes its own copy rather than its caller's.
    ChatPage(QWebEngineProfile *profile, const ChatSurfaceOptions &options, QString origin, QObject *parent)
        : OriginLockedPage(
              profile, std::move(origin),
              [&options](const QUrl &url) {
                  if (options.openExternally)
                      options.openExternally(url);
              },
              [](const QUrl &url) {
                  const QString scheme = url.scheme().toLower();
                  return isWebScheme(url) || scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
                         scheme == QString::fromLatin1(crispSchemeName);
              },
              parent),
          m_options(options)
    {
    }

  protected:
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &, const QStringList &acceptedMimeTypes) override
    {
        // An empty list tells the engine that nothing was chosen.
        if (!m_options.chooseFiles)
            return {};
        return m_options.chooseFiles(mode == FileSelectOpenMultiple, acceptedMimeTypes);
    }

  private:
    const ChatSurfaceOptions &m_options;
};

// Wraps the text in a one-element array, since that makes QJsonDocument do the escaping, then cuts
// off the two brackets: a"b becomes ["a\"b"] and then "a\"b" with its quotes. A quote in the text
// therefore cannot end the literal early.
QString quoted(const QString &text)
{
    // A JSON string literal is a JavaScript string literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

class ChatEngineSurface : public QWidget, public ChatSurface
{
  public:
    ChatEngineSurface(const ChatSurfaceOptions &options, QWidget *parent)
        : QWidget(parent), m_options(options), m_origin(webOriginOf(options.url))
    {
        // A profile made without a name is off the record, so cookies and local storage last no
        // longer than this surface.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        if (!m_options.userAgent.isEmpty())
            m_profile->setHttpUserAgent(m_options.userAgent);
        // Installing does not pass ownership, so the handler is made a child of the profile.
        if (m_options.crispScheme)
            m_profile->installUrlSchemeHandler(crispSchemeName, new CrispSchemeHandler(m_profile));

        m_page = new ChatPage(m_profile, m_options, m_origin, this);
        QWebEngineSettings *settings = m_page->settings();
        // Windows open only from a click or a key press (the engine's own rule), and the page's gate
        // hands one over per press at most.
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);

        if (!m_options.documentScript.isEmpty()) {
            QWebEngineScript script;
            script.setName(QStringLiteral("chat"));
            // Runs before the page's own scripts, and in the main world, so the page can see the
            // globals it sets.
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            // Only on the chat's own origin, whatever the main frame shows.
            script.setSourceCode(QStringLiteral("if (window.location.origin === ") + quoted(m_origin) +
                                 QStringLiteral(") {\n") + m_options.documentScript + QStringLiteral("\n}\n"));
            m_page->scripts().insert(script);
        }
        QObject::connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (m_options.loadFinished)
                m_options.loadFinished(ok);
        });

        m_view = new QWebEngineView(this);
        new EscapeLeavesView(m_view);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        // Without these reports the page's gate would refuse each new window and let a single
        // main-frame move through. The guarded pointer matters at the end, when the destructor
        // deletes the page while the view still exists.
        new GestureWatch(m_view, [page = QPointer<OriginLockedPage>(m_page)] {
            if (page)
                page->noteUserGesture();
        });
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_view);
        // Comes last, so the settings, the script and the loadFinished connection are in place for
        // the first document.
        m_page->load(m_options.url);
    }

    // The page has to go before its profile. Left to QObject, children are deleted in the order
    // they were added, profile first, and only after m_options, which the page refers to, is gone.
    // The view lets go of the page before that.
    ~ChatEngineSurface() override
    {
        m_view->setPage(nullptr);
        delete m_page;
    }

    QWidget *widget() override { return this; }
    // Loads the starting address again, not whatever the page has moved to since.
    void reload() override { m_page->load(m_options.url); }

    // `script` is a function body and must use return to give a result: "return 1 + 1;" yields
    // "2". A body that returns nothing gives an empty string.
    void evaluate(const QString &script, std::function<void(const QString &json)> done) override
    {
        // Off the chat's origin, for instance before the first load has got there, the script is
        // not run and `done` gets a null string before this call returns. Otherwise the answer
        // comes later.
        if (webOriginOf(m_page->url()) != m_origin) {
            done(QString());
            return;
        }
        QPointer<ChatEngineSurface> self(this);
        m_page->runJavaScript(QStringLiteral("JSON.stringify((function(){") + script + QStringLiteral("})())"),
                              QWebEngineScript::MainWorld, [self, done](const QVariant &result) {
                                  // If the surface is destroyed before the answer arrives, `done`
                                  // is not called, so callers must not rely on it for cleaning up.
                                  if (self)
                                      done(result.toString());
                              });
    }

  private:
    // A copy of its own, because the page's callbacks read it long after the constructor's caller
    // has returned.
    const ChatSurfaceOptions m_options;
    QString m_origin;
    QWebEngineProfile *m_profile = nullptr;
    ChatPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by that exact string. A
// parent, when given, owns the new surface as its child widget.
extern "C" Q_DECL_EXPORT ChatSurface *morvaneCreateChatSurface(const ChatSurfaceOptions &options, QWidget *parent)
{
    return new ChatEngineSurface(options, parent);
}
