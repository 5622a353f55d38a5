/*
 * Shows a Cloudflare Turnstile check in an embedded web page and brings its token back into the
 * program. pageHtml writes the page, whose callback hands the token to a script bridge; the view
 * reports that as handlerCalled. TurnstileChallenge loads the page and swaps in a tappable notice
 * when loading fails. The dialog and the inline widget both wrap a challenge and filter the calls
 * through a TokenGate, which lets one token pass. The dialog then closes its route with the token
 * as the result, while the inline widget passes it to a callback.
 */
#include "pages/auth/turnstile.h"

#include "api/api_service.h"
#include "l10n/app_localizations.h"
#include "pages/auth/turnstile_web_view.h"
#include "widgets/dialog_text_button.h"
#include "widgets/elided_text.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace turnstile {

namespace {

// Makes text fit for a quoted HTML attribute. It reads the source once and writes to a second
// string, so the ampersands it inserts are not escaped again: a"b&c becomes a&quot;b&amp;c.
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

// The environment is read on each call, and a value of blanks counts as unset.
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
    // The path brings its own leading slash, so the origin is expected without a trailing one.
    html += QStringLiteral("<script src=\"") + attributeEscaped(origin) +
            QStringLiteral("/turnstile/v0/api.js\" async defer></script>\n");
    html += QStringLiteral("<style>body{margin:0;padding:8px;font-family:system-ui;background:transparent;}"
                           "</style>\n");
    html += QStringLiteral("</head><body>\n");
    // data-callback names the global function defined in the script below; the two names must stay
    // equal or a solved check goes nowhere.
    html += QStringLiteral("<div class=\"cf-turnstile\" data-sitekey=\"") + attributeEscaped(siteKey.trimmed()) +
            QStringLiteral("\" data-callback=\"onTsOk\"></div>\n");
    // A fixed literal: the site key and the origin are put only into attributes, which is what
    // attributeEscaped covers. The handler name must equal turnstile::tokenHandler, or TokenGate
    // drops the token. Without the bridge the callback does nothing.
    html += QStringLiteral("<script>\nfunction onTsOk(token) {\n  try {\n"
                           "    if (window.morvaneBridge && window.morvaneBridge.callHandler) {\n"
                           "      window.morvaneBridge.callHandler('cfToken', token);\n"
                           "    }\n  } catch (e) {}\n}\n</script>\n");
    html += QStringLiteral("</body></html>\n");
    return html;
}

// Turnstile ties a site key to host names, so the page is loaded under the panel's origin. Only
// scheme, host and port are kept: https, panel.example, port 8443 and path /api/v1 give the same
// first three with path /. An unset, relative or non-web base falls back to localhost.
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
            // port() is -1 when the address names none, and setPort(-1) leaves it unset as well.
            origin.setPort(url.port());
            origin.setPath(QStringLiteral("/"));
            return origin;
        }
    }
    return QUrl(QStringLiteral("https://localhost/"));
}

// Decides where the embedded page may go. The main frame may load its own page once and then stays
// there; subframes may be blank, srcdoc or on the provider's host.
bool navigationAllowed(const QUrl &url, bool isMainFrame, bool initialLoadDone, const QUrl &pageUrl,
                       const QString &origin)
{
    if (isMainFrame) {
        if (initialLoadDone)
            return false;
        // A page given as a string can appear as a data: address instead of its base address, so
        // both are accepted. The trailing slash is ignored in the comparison.
        return url.scheme() == QStringLiteral("data") || url.adjusted(QUrl::StripTrailingSlash) ==
                                                               pageUrl.adjusted(QUrl::StripTrailingSlash);
    }
    if (url.scheme() == QStringLiteral("about"))
        return url.path() == QStringLiteral("blank") || url.path() == QStringLiteral("srcdoc");
    const QUrl provider(origin);
    // The host must match as a whole, so a subdomain of the provider is refused; the port is not
    // compared. The empty-host test keeps an unusable origin from matching addresses that have no
    // host.
    return url.scheme() == QStringLiteral("https") && !provider.host().isEmpty() &&
           url.host().compare(provider.host(), Qt::CaseInsensitive) == 0;
}

// Passes one token in the gate's life. A wrong handler name, an empty value or one longer than
// maxTokenLength is dropped without closing the gate, so a proper token can still follow; a value
// of exactly maxTokenLength passes.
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

// Returned by reference so that factory can read the slot and setFactory can replace its content.
// The local static is created on first use.
TurnstileView::Factory &factorySlot()
{
    static TurnstileView::Factory slot;
    return slot;
}

} // namespace

// An empty slot means the real web view.
TurnstileView::Factory TurnstileView::factory()
{
    if (factorySlot())
        return factorySlot();
    return [](QWidget *parent) { return createTurnstileWebView(parent); };
}

// Returns what the slot held, not the default that factory would supply. If nothing was set that
// is an empty function, and passing it back restores the web view.
TurnstileView::Factory TurnstileView::setFactory(Factory factory)
{
    return std::exchange(factorySlot(), std::move(factory));
}

// ---- TurnstileChallenge ------------------------------------------------------------------------------

namespace {

// What stands in place of a challenge that did not load: the failure text on the tile look of the image
// captcha, tappable to load the challenge again.
class ChallengeFailureNotice : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit ChallengeFailureNotice(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setObjectName(QStringLiteral("turnstileLoadFailed"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the pointer comes and goes, for the hover layer.
        setAttribute(Qt::WA_Hover);
        setText(appLocalizations().captchaLoadFailedRefresh());
        // The notice can outlive a language change, so its text is set again rather than only at
        // construction.
        connect(&localeNotifier(), &LocaleNotifier::changed, this,
                [this] { setText(appLocalizations().captchaLoadFailedRefresh()); });
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        const ColorScheme &colors = theme.colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inward puts the middle of the 1-wide outline on pixel centres, which keeps
        // it sharp and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(focusShown() ? colors.primary : style::withOpacity(colors.outlineVariant, 0.55),
                            focusShown() ? 2 : 1));
        painter.setBrush(style::withOpacity(colors.surfaceContainerHighest, 0.45));
        painter.drawRoundedRect(box, style::radius::medium, style::radius::medium);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::withOpacity(colors.onSurface, style::stateLayer::hover));
            painter.drawRoundedRect(box, style::radius::medium, style::radius::medium);
        }
        const qreal icon = 20;
        const qreal gap = 8;
        const QRectF inner = box.adjusted(16, 4, -16, -4);
        const TextBlock text =
            layoutTextBlock(this->text(), style::TextRole::bodyMedium, inner.width() - icon - gap, 0);
        // Centres icon, gap and text as one group. With an inner width of 300 and text 150 wide,
        // the group starts (300 - 20 - 8 - 150) / 2 = 61 from the inner edge; the lower limit of 0
        // keeps it from starting outside that edge.
        const qreal left = inner.left() + std::max<qreal>(0, (inner.width() - icon - gap - text.width) / 2);
        paintIcon(painter, Icons::refresh, QRectF(left, inner.center().y() - icon / 2, icon, icon),
                  colors.primary);
        paintTextBlock(
            painter, text,
            QRectF(left + icon + gap, inner.center().y() - text.height() / 2, text.width, text.height()),
            colors.onSurfaceVariant);
    }
};

} // namespace

TurnstileChallenge::TurnstileChallenge(const QString &siteKey, QWidget *parent)
    : QWidget(parent), m_html(turnstile::pageHtml(siteKey)), m_baseUrl(turnstile::pageBaseUrl())
{
    // The first widget added to a QStackedLayout becomes the current one, so the view is added
    // before the notice.
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_view = TurnstileView::factory()(this);
    m_stack->addWidget(m_view);
    m_failure = new ChallengeFailureNotice(this);
    m_stack->addWidget(m_failure);
    // Connected before loadPage, so a failure reported during that call is not missed.
    connect(m_view, &TurnstileView::loadFailed, this, [this] { m_stack->setCurrentWidget(m_failure); });
    connect(m_failure, &QAbstractButton::clicked, this, &TurnstileChallenge::reload);
    m_view->loadPage(m_html, m_baseUrl);
}

bool TurnstileChallenge::hasFailed() const
{
    return m_stack->currentWidget() == m_failure;
}

void TurnstileChallenge::reload()
{
    if (!m_view)
        return;
    // The view is brought forward before loading: in the reverse order, a failure reported inside
    // loadPage would show the notice and this line would hide it again.
    m_stack->setCurrentWidget(m_view);
    m_view->loadPage(m_html, m_baseUrl);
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
    setWindowTitle(title->text());
    title->setFont(theme.font(style::TextRole::titleLarge));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, theme.colors().onSurface);
    title->setPalette(palette);
    column->addWidget(title);

    m_challenge = new TurnstileChallenge(siteKey, this);
    m_challenge->setMinimumSize(320, 84);
    m_view = m_challenge->view();
    column->addWidget(m_challenge, 1);
    // Calls the gate turns down leave the dialog open; the first accepted token closes it.
    connect(m_view, &TurnstileView::handlerCalled, this, [this](const QString &name, const QString &value) {
        if (auto token = m_gate.accept(name, value))
            finish(std::move(token));
    });

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new DialogTextButton(appLocalizations().cancel(), this);
    cancel->setObjectName(QStringLiteral("turnstileCancel"));
    m_cancel = cancel;
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    actions->addWidget(cancel);
    column->addLayout(actions);
    // The challenge's minimum width of 320 plus the two side margins of 24.
    setMinimumWidth(368);
}

// The gate is closed first, so a call arriving while the handler is being removed can no longer
// finish the dialog.
PpanelTurnstileDialog::~PpanelTurnstileDialog()
{
    m_gate.close();
    if (m_view)
        m_view->removeHandler(QString::fromLatin1(turnstile::tokenHandler));
}

// The common end for a token, the Cancel button and Escape. Closing the gate makes a token that
// arrives after a cancel count for nothing. An invalid QVariant stands for no token; outside a
// modal route nothing is popped.
void PpanelTurnstileDialog::finish(std::optional<QString> token)
{
    m_gate.close();
    if (ModalRoute *route = ModalRoute::of(this))
        route->pop(token ? QVariant(*token) : QVariant());
}

void PpanelTurnstileDialog::keyPressEvent(QKeyEvent *event)
{
    // The route does not dismiss the dialog (a click beside it must not lose the check), but Escape is a
    // deliberate cancel, also from inside the challenge, whose view hands back the keys it leaves alone.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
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

// The key is taken by value because a coroutine keeps its parameters in its frame, while a
// reference could dangle once it suspends. A blank key returns nothing without opening a dialog.
QCoro::Task<std::optional<QString>> showPpanelTurnstileDialog(QWidget *context, QString siteKey)
{
    const QString key = siteKey.trimmed();
    if (key.isEmpty())
        co_return std::nullopt;
    auto *dialog = new PpanelTurnstileDialog(key);
    auto shown = showCommonDialog<QString>(context, dialog, DialogOptions{.dismissible = false});
    std::optional<QString> token = co_await std::move(shown);
    // An empty answer is turned into none, so callers have a single case for a check without a
    // result.
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

// ---- PpanelTurnstileInline ---------------------------------------------------------------------------

namespace {
// The focus ring's width and a pixel of air.
constexpr int kRingRoom = 3;
} // namespace

PpanelTurnstileInline::PpanelTurnstileInline(const QString &siteKey, std::function<void(const QString &)> onToken,
                                             int height, QWidget *parent)
    : QWidget(parent), m_onToken(std::move(onToken)), m_height(height)
{
    const QString key = siteKey.trimmed();
    // A blank key creates no challenge: the widget takes up no space and the callback is not
    // connected.
    if (key.isEmpty()) {
        setFixedSize(0, 0);
        return;
    }
    auto *column = new QVBoxLayout(this);
    // Room for the focus ring around the view, which draws over everything inside its own bounds.
    column->setContentsMargins(kRingRoom, kRingRoom, kRingRoom, kRingRoom);
    m_challenge = new TurnstileChallenge(key, this);
    m_view = m_challenge->view();
    column->addWidget(m_challenge);
    // The ring's margins come out of this height: with 84, the challenge gets 84 - 2 × 3 = 78.
    setFixedHeight(height);
    // The ring follows the focus into and out of the view, and a press inside it (the pointer taking
    // over from the keyboard).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // The focus can land on a child inside the view, whose presses would not reach this
        // widget, so the filter goes on that child. Qt does not install the same filter twice on
        // one object, so returning focus adds no duplicates.
        if (now && m_view && m_view->isAncestorOf(now))
            now->installEventFilter(this);
        // Both sides are tested because leaving has to erase the ring just as entering has to draw
        // it.
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now)))
            update();
    });
    // Shared because the lambda is const and accept changes the gate. It lives as long as the
    // connection, so after one accepted token a reload brings no second one to the callback.
    auto gate = std::make_shared<turnstile::TokenGate>();
    connect(m_view, &TurnstileView::handlerCalled, this,
            [this, gate](const QString &name, const QString &value) {
                if (auto token = gate->accept(name, value); token && m_onToken)
                    m_onToken(*token);
            });
}

PpanelTurnstileInline::~PpanelTurnstileInline()
{
    if (m_view)
        m_view->removeHandler(QString::fromLatin1(turnstile::tokenHandler));
}

bool PpanelTurnstileInline::focusRingShown() const
{
    const QWidget *focus = QApplication::focusWidget();
    // Covers the view and its children but not the failure notice, which draws its own focus
    // outline.
    return focus && m_view && (focus == m_view || m_view->isAncestorOf(focus)) && keyboardFocusActive(this);
}

void PpanelTurnstileInline::paintEvent(QPaintEvent *)
{
    if (!focusRingShown())
        return;
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), style::radius::small);
}

bool PpanelTurnstileInline::eventFilter(QObject *watched, QEvent *event)
{
    // Only a repaint is asked for; the press itself goes on to the view, as the base class filters
    // nothing out.
    if (event->type() == QEvent::MouseButtonPress)
        update();
    return QWidget::eventFilter(watched, event);
}

QSize PpanelTurnstileInline::sizeHint() const
{
    if (!m_view)
        return {0, 0};
    return {320, m_height};
}
