// The in-app payment view of the web view module (see web_surface.h).
#include "pages/web/web_surface.h"

#include "pages/web/locked_page.h"
#include "pages/web/view_input.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

namespace {

class PaymentEngineSurface : public QWidget, public PaymentSurface
{
  public:
    PaymentEngineSurface(const PaymentSurfaceOptions &options, QWidget *parent) : QWidget(parent), m_options(options)
    {
        // Off the record: cookies and storage live as long as the view.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_page = new OriginLockedPage(
            m_profile, webOriginOf(m_options.url),
            [this](const QUrl &url) {
                if (m_options.openExternally)
                    m_options.openExternally(url);
            },
            // Payment providers frame their card and verification forms from their own hosts.
            [](const QUrl &url) { return isWebScheme(url) || url.scheme().toLower() == QLatin1String("about"); },
            this);
        QWebEngineSettings *settings = m_page->settings();
        // Windows open only from a click or a key press (the engine's own rule), and the page's gate
        // hands one over per press at most.
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        QObject::connect(m_page, &QWebEnginePage::loadProgress, this, [this](int percent) {
            if (m_options.loadProgress)
                m_options.loadProgress(percent);
        });
        QObject::connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (m_options.loadFinished)
                m_options.loadFinished(ok);
        });

        m_view = new QWebEngineView(this);
        new EscapeLeavesView(m_view);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        new GestureWatch(m_view, [page = QPointer<OriginLockedPage>(m_page)] {
            if (page)
                page->noteUserGesture();
        });
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_view);
        m_page->load(m_options.url);
    }

    ~PaymentEngineSurface() override
    {
        // The page goes before its profile.
        m_view->setPage(nullptr);
        delete m_page;
    }

    QWidget *widget() override { return this; }

    bool goBack() override
    {
        if (!m_page->history()->canGoBack())
            return false;
        m_page->history()->back();
        return true;
    }

    QUrl currentUrl() const override { return m_page->url(); }

  private:
    const PaymentSurfaceOptions m_options;
    QWebEngineProfile *m_profile = nullptr;
    OriginLockedPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT PaymentSurface *morvaneCreatePaymentSurface(const PaymentSurfaceOptions &options,
                                                                     QWidget *parent)
{
    return new PaymentEngineSurface(options, parent);
}
