#include "pages/auth/turnstile_web_view.h"

#include "l10n/app_localizations.h"
#include "pages/auth/turnstile.h"
#include "pages/web/web_surface.h"
#include "widgets/style_tokens.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace {

// The challenge in the web view module. Without the module the view says the captcha did not load, and
// the dialog's Cancel still closes it.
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

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_surface = createWebSurface(options, this);
        if (m_surface) {
            column->addWidget(m_surface->widget());
            return;
        }
        auto *failed = new QLabel(appLocalizations().captchaLoadFailed(), this);
        failed->setObjectName(QStringLiteral("turnstileUnavailable"));
        failed->setTextFormat(Qt::PlainText);
        failed->setAlignment(Qt::AlignCenter);
        failed->setWordWrap(true);
        QPalette palette = failed->palette();
        palette.setColor(QPalette::WindowText, style::Theme::current().colors().onSurfaceVariant);
        failed->setPalette(palette);
        column->addWidget(failed);
    }

    void loadPage(const QString &html, const QUrl &baseUrl) override
    {
        if (m_surface)
            m_surface->loadPage(html, baseUrl);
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
