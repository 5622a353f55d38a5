#include "pages/auth/turnstile_web_view.h"

#include "pages/auth/turnstile.h"
#include "pages/web/web_surface.h"

#include <QVBoxLayout>

namespace {

// The challenge in the web view module. A page that does not load (no module, no network, or the
// provider's script missing, which leaves the page empty) reports loadFailed.
class TurnstileWebView : public TurnstileView
{
  public:
    explicit TurnstileWebView(QWidget *parent) : TurnstileView(parent)
    {
        WebSurfaceOptions options;
        options.bridgeName = QStringLiteral("morvaneBridge");
        options.handlerName = QString::fromLatin1(turnstile::tokenHandler);
        options.maxValueLength = turnstile::maxTokenLength;
        options.navigationAllowed = [](const QUrl &url, bool isMainFrame, bool initialLoadDone, const QUrl &pageUrl) {
            return turnstile::navigationAllowed(url, isMainFrame, initialLoadDone, pageUrl);
        };
        options.handlerCalled = [this](const QString &name, const QString &value) { Q_EMIT handlerCalled(name, value); };
        // The provider's script defines its one global object.
        options.loadedCheck = QStringLiteral("!!window.turnstile");
        options.loadFinished = [this](bool ok) {
            if (!ok)
                Q_EMIT loadFailed();
        };

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_surface = createWebSurface(options, this);
        if (m_surface)
            column->addWidget(m_surface->widget());
    }

    void loadPage(const QString &html, const QUrl &baseUrl) override
    {
        if (m_surface)
            m_surface->loadPage(html, baseUrl);
        else
            Q_EMIT loadFailed();
    }

    void removeHandler(const QString &name) override
    {
        if (name == QLatin1String(turnstile::tokenHandler) && m_surface)
            m_surface->closeBridge();
    }

  private:
    // Owned through its widget, a child of this view.
    WebSurface *m_surface = nullptr;
};

} // namespace

TurnstileView *createTurnstileWebView(QWidget *parent)
{
    return new TurnstileWebView(parent);
}
