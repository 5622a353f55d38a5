/*
 * Shows a web chat behind a loading cover, swaps in an error box when setup or loading fails, and
 * saves the chat's state when the frame goes. The constructor builds the layers and starts
 * initWebView, which awaits the configured preparation, creates the view and listens for its load
 * signals. Failures go through handleError, which sets the error state, counts retries and may
 * start a timer that calls initWebView again. The methods change m_state, m_pageLoading and
 * m_error first and then call redraw, which alone decides which layer is seen.
 */
#include "pages/support/chat_frame.h"

#include "common/common_print.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/support/support_kit.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// The error icon, 48 wide, in the error colour.
class ErrorMark : public QWidget
{
  public:
    explicit ErrorMark(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(48, 48); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintIcon(painter, Icons::error_outline, QRectF(rect()), style::Theme::current().colors().error);
    }
};

// Reads the ended chat's state and stores it; the view goes once that is done or the bound passed.
QCoro::Task<> saveStateAndDispose(QPointer<ChatView> view, QString key, QString readState,
                                  std::function<std::optional<QString>(const QString &)> storedForm)
{
    // Works on its own copies of the key, script and function, because the frame that started it
    // is being destroyed. With an empty key or script nothing is read and the view is just
    // deleted.
    if (view && !key.isEmpty() && !readState.isEmpty()) {
        auto reading = view->read(readState, ChatFrame::stateReadBound);
        const std::optional<QString> json = co_await std::move(reading);
        if (json) {
            // A storedForm that returns nothing means nothing is written; without a storedForm the
            // text is stored as it was read.
            const std::optional<QString> stored = storedForm ? storedForm(*json) : json;
            if (stored) {
                // A failed write is logged and swallowed here so that the deletion below still
                // runs.
                try {
                    auto writing = securePreferences().setString(key, *stored);
                    co_await std::move(writing);
                } catch (...) {
                    commonPrint().log(QStringLiteral("customer service: the chat state was not saved"), LogLevel::warning);
                }
            }
        }
    }
    // Checked again because the view may have been destroyed during the awaits above.
    if (view)
        view->deleteLater();
}

// The accent that reads on the loading cover's white in either theme: the primary colour of a light
// scheme, which a dark one keeps as its inverse primary.
QColor accentOnWhite()
{
    const style::Theme &theme = style::Theme::current();
    return theme.isDark() ? theme.colors().inversePrimary : theme.colors().primary;
}

} // namespace

ChatFrame::ChatFrame(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    setObjectName(QStringLiteral("chatFrame"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    m_stack = new QStackedLayout(this);
    // StackAll keeps the layers visible together, so the cover can lie over a view that is loading
    // beneath it; redraw must hide and raise layers itself.
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_viewBox = new QWidget(this);
    auto *viewColumn = new QVBoxLayout(m_viewBox);
    viewColumn->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_viewBox);

    // The white cover with a spinner and "Loading..." while the chat's page loads.
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("chatLoadingCover"));
    m_cover->setAutoFillBackground(true);
    m_cover->setPalette(palette);
    auto *coverColumn = new QVBoxLayout(m_cover);
    coverColumn->addStretch();
    coverColumn->addWidget(supportSpinnerState(m_cover), 0, Qt::AlignCenter);
    if (auto *spinner = m_cover->findChild<AuthSpinner *>()) {
        spinner->setColor(accentOnWhite());
        // The spinner is the connection's context, so the lambda cannot run after the spinner is
        // gone.
        connect(&style::Theme::current(), &style::Theme::changed, spinner,
                [spinner] { spinner->setColor(accentOnWhite()); });
    }
    auto *loading = new QLabel(m_cover);
    loading->setTextFormat(Qt::PlainText);
    setTranslatedText(loading, &MessageAccessors::loading);
    loading->setAlignment(Qt::AlignCenter);
    QPalette ink = loading->palette();
    // A fixed dark ink, since the cover stays white in a dark theme too, where the theme's own
    // text colour would be light.
    ink.setColor(QPalette::WindowText, QColor(0x44, 0x47, 0x4e));
    loading->setPalette(ink);
    coverColumn->addSpacing(16);
    coverColumn->addWidget(loading);
    coverColumn->addStretch();
    m_stack->addWidget(m_cover);
    redraw();
    // The error's box is made with the colours and texts of the moment.
    const auto renew = [this] {
        if (m_state == State::error)
            redraw();
    };
    connect(&style::Theme::current(), &style::Theme::changed, this, renew);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, renew);
    // The coroutine runs at once up to its first suspension and goes on after this task object is
    // dropped.
    auto starting = initWebView();
    Q_UNUSED(starting);
}

ChatFrame::~ChatFrame()
{
    // The timer's callback uses this frame, so it must not fire once destruction has begun.
    m_retryTimer.cancel();
    if (m_view) {
        // The view outlives the frame just long enough to hand over its state.
        m_view->hide();
        // Without a parent the view escapes the deletion of the frame's children; from here
        // saveStateAndDispose is what deletes it.
        m_view->setParent(nullptr);
        auto saving = saveStateAndDispose(m_view, m_config.stateKey, m_config.readState, m_config.storedForm);
        Q_UNUSED(saving);
    }
}

QCoro::Task<> ChatFrame::initWebView()
{
    if (m_initialised)
        co_return;
    // The frame can be destroyed while the preparation is awaited, so no member may be touched
    // afterwards until this pointer has been checked.
    QPointer<ChatFrame> self(this);
    m_state = State::loading;
    m_error.reset();
    m_pageLoading = true;
    redraw();
    std::exception_ptr failure;
    std::optional<ChatViewSetup> setup;
    try {
        if (m_config.prepare) {
            auto preparing = m_config.prepare();
            setup = co_await std::move(preparing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // An empty setup counts as a failure like an exception does, so a config without prepare ends
    // in the error state.
    if (failure || !setup) {
        handleError(appLocalizations().initFailedWithError(supportFailureText(failure)));
        co_return;
    }
    // Set only once a setup exists; from then on further calls return at the top until handleError
    // or retry clears the flag.
    m_initialised = true;
    if (m_view)
        m_view->deleteLater();
    m_view = ChatView::create(*setup, m_viewBox);
    m_view->setObjectName(QStringLiteral("chatView"));
    m_viewBox->layout()->addWidget(m_view);
    // Leaves m_state alone: a finish that arrives after a failure redraws the error instead of
    // uncovering the view.
    connect(m_view, &ChatView::loadFinished, this, [this] {
        m_pageLoading = false;
        redraw();
    });
    connect(m_view, &ChatView::loadFailed, this, [this](const QString &message) { handleError(message); });
    redraw();
}

void ChatFrame::handleError(const QString &message)
{
    // Drops a restart still pending from an earlier failure, so at most one is scheduled.
    m_retryTimer.cancel();
    m_error = message;
    m_state = State::error;
    m_initialised = false;
    m_pageLoading = false;
    // With automatic retries the wait grows with the count: the first failure makes it 1 and waits
    // 2000 ms, the second makes it 2 and waits 4000 ms. At maxRetries no timer is started and the
    // error stays.
    if (m_config.countedRetries && m_config.automaticRetries && m_retryCount < maxRetries) {
        ++m_retryCount;
        m_retryTimer = appClock().start(std::chrono::milliseconds(2000 * m_retryCount), [this] {
            auto starting = initWebView();
            Q_UNUSED(starting);
        });
    } else if (m_config.countedRetries && !m_config.automaticRetries && m_retryCount < maxRetries) {
        ++m_retryCount;
    }
    redraw();
}

QCoro::Task<> ChatFrame::retry()
{
    if (m_config.countedRetries && m_retryCount >= maxRetries)
        co_return;
    m_retryCount = 0;
    m_error.reset();
    m_state = State::loading;
    // Lets initWebView past its guard, which would otherwise return at once.
    m_initialised = false;
    auto starting = initWebView();
    co_await std::move(starting);
}

void ChatFrame::redraw()
{
    if (m_errorBox) {
        m_stack->removeWidget(m_errorBox);
        // Deferred because a click on Retry reaches this line while the button inside the box is
        // still emitting its signal.
        m_errorBox->deleteLater();
        m_errorBox = nullptr;
    }
    if (m_state == State::error) {
        const ColorScheme &colors = style::Theme::current().colors();
        m_errorBox = new QWidget(this);
        m_errorBox->setObjectName(QStringLiteral("chatError"));
        m_errorBox->setAutoFillBackground(true);
        QPalette white = m_errorBox->palette();
        white.setColor(QPalette::Window, Qt::white);
        m_errorBox->setPalette(white);
        auto *column = new QVBoxLayout(m_errorBox);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addStretch();
        column->addWidget(new ErrorMark(m_errorBox), 0, Qt::AlignCenter);
        auto *text = new QLabel(m_error.value_or(appLocalizations().loadingFailed()), m_errorBox);
        text->setObjectName(QStringLiteral("chatErrorText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        QPalette ink = text->palette();
        ink.setColor(QPalette::WindowText, colors.error);
        text->setPalette(ink);
        column->addWidget(text);
        m_retryButton = nullptr;
        if (!m_config.countedRetries || m_retryCount < maxRetries) {
            // handleError has raised the count before this is drawn, so after a first counted
            // failure m_retryCount is 1 and the label is given 2.
            const QString label = m_config.countedRetries
                                      ? appLocalizations().retryWithCount(m_retryCount + 1, maxRetries)
                                      : appLocalizations().retry();
            auto *button = new SupportButton(SupportButton::Kind::filled, label, Icons::refresh, m_errorBox);
            button->setObjectName(QStringLiteral("chatRetry"));
            connect(button, &QAbstractButton::clicked, this, [this] {
                auto retrying = retry();
                Q_UNUSED(retrying);
            });
            m_retryButton = button;
            column->addWidget(button, 0, Qt::AlignCenter);
        }
        column->addStretch();
        m_stack->addWidget(m_errorBox);
        m_stack->setCurrentWidget(m_errorBox);
        m_errorBox->raise();
        // Both other layers are hidden explicitly, as StackAll would leave them showing; the path
        // below brings them back.
        m_viewBox->hide();
        m_cover->hide();
        return;
    }
    m_viewBox->show();
    // The cover depends on m_pageLoading, not on m_state, which stays at loading even after the
    // page has finished.
    m_cover->setVisible(m_pageLoading);
    if (m_pageLoading)
        m_cover->raise();
}
