#include "pages/auth/turnstile.h"

#include "api/api_service.h"
#include "l10n/app_localizations.h"
#include "pages/auth/turnstile_web_view.h"
#include "widgets/dialog_text_button.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace turnstile {

namespace {

QString attributeEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString providerOrigin()
{
    const QString configured = qEnvironmentVariable("MORVANE_TURNSTILE_ORIGIN").trimmed();
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("https://challenges.cloudflare.com");
}

QString pageHtml(const QString &siteKey, const QString &origin)
{
    QString html;
    html += QStringLiteral("<!DOCTYPE html><html><head>\n");
    html += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    html += QStringLiteral("<script src=\"") + attributeEscaped(origin) +
            QStringLiteral("/turnstile/v0/api.js\" async defer></script>\n");
    html += QStringLiteral("<style>body{margin:0;padding:8px;font-family:system-ui;background:transparent;}"
                           "</style>\n");
    html += QStringLiteral("</head><body>\n");
    html += QStringLiteral("<div class=\"cf-turnstile\" data-sitekey=\"") + attributeEscaped(siteKey.trimmed()) +
            QStringLiteral("\" data-callback=\"onTsOk\"></div>\n");
    html += QStringLiteral("<script>\nfunction onTsOk(token) {\n  try {\n"
                           "    if (window.morvaneBridge && window.morvaneBridge.callHandler) {\n"
                           "      window.morvaneBridge.callHandler('cfToken', token);\n"
                           "    }\n  } catch (e) {}\n}\n</script>\n");
    html += QStringLiteral("</body></html>\n");
    return html;
}

QUrl pageBaseUrl()
{
    const std::optional<QString> &base = ApiService::apiBaseUrl();
    if (base && !base->trimmed().isEmpty()) {
        const QUrl url(base->trimmed());
        if (url.isValid() && !url.host().isEmpty() &&
            (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http"))) {
            QUrl origin;
            origin.setScheme(url.scheme());
            origin.setHost(url.host());
            origin.setPort(url.port());
            origin.setPath(QStringLiteral("/"));
            return origin;
        }
    }
    return QUrl(QStringLiteral("https://localhost/"));
}

bool navigationAllowed(const QUrl &url, bool isMainFrame, bool initialLoadDone, const QUrl &pageUrl,
                       const QString &origin)
{
    if (isMainFrame) {
        if (initialLoadDone)
            return false;
        return url.scheme() == QStringLiteral("data") || url.adjusted(QUrl::StripTrailingSlash) ==
                                                               pageUrl.adjusted(QUrl::StripTrailingSlash);
    }
    if (url.scheme() == QStringLiteral("about"))
        return url.path() == QStringLiteral("blank") || url.path() == QStringLiteral("srcdoc");
    const QUrl provider(origin);
    return url.scheme() == QStringLiteral("https") && !provider.host().isEmpty() &&
           url.host().compare(provider.host(), Qt::CaseInsensitive) == 0;
}

std::optional<QString> TokenGate::accept(const QString &handler, const QString &value)
{
    if (m_closed || handler != QLatin1String(tokenHandler) || value.isEmpty() || value.size() > maxTokenLength)
        return std::nullopt;
    m_closed = true;
    return value;
}

} // namespace turnstile

// ---- TurnstileView factory ---------------------------------------------------------------------------

namespace {

TurnstileView::Factory &factorySlot()
{
    static TurnstileView::Factory slot;
    return slot;
}

} // namespace

TurnstileView::Factory TurnstileView::factory()
{
    if (factorySlot())
        return factorySlot();
    return [](QWidget *parent) { return createTurnstileWebView(parent); };
}

TurnstileView::Factory TurnstileView::setFactory(Factory factory)
{
    return std::exchange(factorySlot(), std::move(factory));
}

// ---- PpanelTurnstileDialog ---------------------------------------------------------------------------

PpanelTurnstileDialog::PpanelTurnstileDialog(const QString &siteKey, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("turnstileDialog"));
    const style::Theme &theme = style::Theme::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(16);
    auto *title = new QLabel(appLocalizations().securityVerification(), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme.font(style::TextRole::titleLarge));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, theme.colors().onSurface);
    title->setPalette(palette);
    column->addWidget(title);

    m_view = TurnstileView::factory()(this);
    m_view->setMinimumSize(320, 84);
    column->addWidget(m_view, 1);
    connect(m_view, &TurnstileView::handlerCalled, this, [this](const QString &name, const QString &value) {
        if (auto token = m_gate.accept(name, value))
            finish(std::move(token));
    });
    m_view->loadPage(turnstile::pageHtml(siteKey), turnstile::pageBaseUrl());

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new DialogTextButton(appLocalizations().cancel(), this);
    cancel->setObjectName(QStringLiteral("turnstileCancel"));
    m_cancel = cancel;
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    actions->addWidget(cancel);
    column->addLayout(actions);
    setMinimumWidth(368);
}

PpanelTurnstileDialog::~PpanelTurnstileDialog()
{
    m_gate.close();
    if (m_view)
        m_view->removeHandler(QString::fromLatin1(turnstile::tokenHandler));
}

void PpanelTurnstileDialog::finish(std::optional<QString> token)
{
    m_gate.close();
    if (ModalRoute *route = ModalRoute::of(this))
        route->pop(token ? QVariant(*token) : QVariant());
}

void PpanelTurnstileDialog::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors().surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(rect()), style::radius::extraLarge, style::radius::extraLarge);
}

QCoro::Task<std::optional<QString>> showPpanelTurnstileDialog(QWidget *context, QString siteKey)
{
    const QString key = siteKey.trimmed();
    if (key.isEmpty())
        co_return std::nullopt;
    auto *dialog = new PpanelTurnstileDialog(key);
    auto shown = showCommonDialog<QString>(context, dialog, DialogOptions{.dismissible = false});
    std::optional<QString> token = co_await std::move(shown);
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

// ---- PpanelTurnstileInline ---------------------------------------------------------------------------

PpanelTurnstileInline::PpanelTurnstileInline(const QString &siteKey, std::function<void(const QString &)> onToken,
                                             int height, QWidget *parent)
    : QWidget(parent), m_onToken(std::move(onToken)), m_height(height)
{
    const QString key = siteKey.trimmed();
    if (key.isEmpty()) {
        setFixedSize(0, 0);
        return;
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = TurnstileView::factory()(this);
    column->addWidget(m_view);
    setFixedHeight(height);
    auto gate = std::make_shared<turnstile::TokenGate>();
    connect(m_view, &TurnstileView::handlerCalled, this, [this, gate](const QString &name, const QString &value) {
        if (auto token = gate->accept(name, value); token && m_onToken)
            m_onToken(*token);
    });
    m_view->loadPage(turnstile::pageHtml(key), turnstile::pageBaseUrl());
}

PpanelTurnstileInline::~PpanelTurnstileInline()
{
    if (m_view)
        m_view->removeHandler(QString::fromLatin1(turnstile::tokenHandler));
}

QSize PpanelTurnstileInline::sizeHint() const
{
    if (!m_view)
        return {0, 0};
    return {320, m_height};
}
