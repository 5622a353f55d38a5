/*
 * Builds the subscription card of the home page, which shows one of three views: a loading row, an
 * error block with a retry, or the figures with their action buttons. The store's subscription
 * record is the source: refresh() turns it into m_figures and pushes these into the child widgets,
 * and button presses act on the same m_figures. Network work and page changes go through the hooks
 * of subscriptionCardServices(), awaited in coroutines that hold a QPointer, because the card can
 * be destroyed while they are suspended. openPlanDetail() is a free function and needs only a
 * context widget and a store.
 */
#include "pages/home/user_subscription_card.h"

#include "api/session_errors.h"
#include "common/converter.h"
#include "common/exception_text.h"
#include "common/future_ext.h"
#include "common/json_parse.h"
#include "common/request.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "pages/home/user_subscription_card_parts.h"
#include "providers/account_state.h"
#include "providers/shell_state.h"
#include "providers/status_manager.h"
#include "state.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr int kLoadingHeight = 52;
constexpr int kSpinner = 20;
constexpr int kSpinnerGap = 10;
constexpr int kErrorIcon = 32;
constexpr int kTileGap = 6;
constexpr int kUserSubscriptionCardBarGap = 5;
constexpr int kPercentGap = 8;
constexpr qreal kPercentPx = 10;
constexpr int kResetGap = 2;
constexpr int kResetIcon = 10;
constexpr int kResetIconGap = 3;
constexpr qreal kResetPx = 10;
// The limit handed to withTimeout() for one plan lookup in openPlanDetail(). The loading dialog
// shown meanwhile can't be dismissed by the user.
constexpr auto kPlanDetailBound = 30s;
constexpr int kDialogPadding = 24;
constexpr qreal kDialogRadius = 16;
// Compared letter for letter with the "message" field of an error response, so it is matching data
// and not display text; it must not go through the translations.
const QString kPlanNotExistMessage = QStringLiteral("订阅计划不存在");

// A fixed icon of the kit.
class CardIconView : public QWidget
{
  public:
    // Has no colour of its own until setColor() is called; refresh() does that for both icons, and
    // the constructor of the card runs refresh() once at its end.
    CardIconView(IconName icon, int size, QWidget *parent = nullptr) : QWidget(parent), m_icon(icon)
    {
        setFixedSize(size, size);
    }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintIcon(painter, m_icon, QRectF(rect()), m_color);
    }

  private:
    IconName m_icon;
    QColor m_color;
};

// The retry pill of the error block: a refresh icon and "Retry" in the primary colour on the surface.
class RetryPill : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit RetryPill(QWidget *parent = nullptr) : KeyboardFocusShown(parent)
    {
        applyTexts();
        // The text is fetched again on a language change, as the button keeps a copy of the old
        // string. The size hint depends on that text, hence the updateGeometry() in applyTexts().
        connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { applyTexts(); });
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        shadow->setColor(style::withOpacity(Qt::black, 0.12));
        setGraphicsEffect(shadow);
    }
    void applyTexts()
    {
        setText(appLocalizations().retry());
        setAccessibleName(text());
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(homeCardFont(13, 500));
        // Left padding 16, icon 16, gap 6, text, right padding 16: a text 40 px wide gives 94 px.
        // The height is the font's plus 12 but at least 32, so a 17 px font (29) still gets 32.
        // paintEvent() places the icon at 16 and the text at 38 by the same numbers, so change
        // both together.
        return {16 + 16 + 6 + fm.horizontalAdvance(text()) + 16, std::max(32, fm.height() + 12)};
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = style::Theme::current().colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(focusShown() ? QPen(c.primary, 1.5) : Qt::NoPen);
        painter.setBrush(c.surface);
        // The inset of 1 px keeps the focus outline inside the widget: a 1.5 px pen reaches 0.75
        // px beyond the rectangle it follows.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), style::radius::small,
                                style::radius::small);
        // A state layer over the surface: pressed wins over hover when both hold. It has to be
        // painted before the icon and text, which would otherwise be tinted too.
        if (isDown() || underMouse()) {
            painter.setBrush(style::withOpacity(c.primary, isDown() ? style::stateLayer::pressed
                                                                    : style::stateLayer::hover));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), style::radius::small,
                                    style::radius::small);
        }
        paintIcon(painter, Icons::refresh, QRectF(16, (height() - 16) / 2.0, 16, 16),
                          c.primary);
        painter.setFont(homeCardFont(13, 500));
        painter.setPen(c.primary);
        painter.drawText(QRectF(16 + 16 + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Remote controls activate it with their select key as well.
        if (event->key() == Qt::Key_Select) {
            // click() takes the same path as a mouse press, so the connected retry runs. Returning
            // here keeps the key from reaching the base class as well.
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

// The plan detail's loading dialog: a spinner and "Getting plan info...".
class PlanLoadingDialog : public QWidget
{
  public:
    explicit PlanLoadingDialog(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding);
        row->setSpacing(16);
        row->addWidget(new HomeCardSpinner(kSpinner, 2, this));
        auto *label = new QLabel(appLocalizations().gettingPlanInfo(), this);
        label->setTextFormat(Qt::PlainText);
        label->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
        row->addWidget(label);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::Theme::current().colors().surfaceContainerHigh);
        painter.drawRoundedRect(QRectF(rect()), kDialogRadius, kDialogRadius);
    }
};

// Starts from the label's present palette so that its other roles survive; WindowText is the role
// in which a QLabel draws its text.
void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Tells whether a failed lookup means that the plan is gone. The general check on the message
// comes first; after that the exception is rethrown to learn its type, and only a bad response
// whose JSON body carries the expected message counts. Other exception types give false. The
// pointer must not be null, as rethrowing a null one is undefined.
bool isPlanNotExistError(const std::exception_ptr &error)
{
    if (isSubscriptionPlanNotExistError(exceptionMessage(error, QString())))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        const auto &response = transport.response();
        if (transport.kind() == TransportErrorKind::badResponse && response) {
            const nlohmann::ordered_json body = jsontext::parse(response->body);
            // The order of these tests matters: on a const JSON object, operator[] requires the
            // key to exist, and get<std::string>() throws on a value of another type.
            return body.is_object() && body.contains("message") && body["message"].is_string() &&
                   QString::fromStdString(body["message"].get<std::string>()) == kPlanNotExistMessage;
        }
    } catch (...) {
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------

UserSubscriptionCard::UserSubscriptionCard(store::Store &store, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Loading row.
    m_loadingRow = new QWidget(this);
    m_loadingRow->setFixedHeight(kLoadingHeight);
    auto *loadingLayout = new QHBoxLayout(m_loadingRow);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setSpacing(kSpinnerGap);
    // Together with the stretch at the other end this centres the spinner and its label in the
    // row.
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new HomeCardSpinner(kSpinner, 2, m_loadingRow));
    auto *loadingLabel = new QLabel(m_loadingRow);
    loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    loadingLabel->setTextFormat(Qt::PlainText);
    loadingLayout->addWidget(loadingLabel);
    loadingLayout->addStretch(1);
    column->addWidget(m_loadingRow);

    // Error block.
    m_errorBlock = new QWidget(this);
    auto *errorLayout = new QVBoxLayout(m_errorBlock);
    errorLayout->setContentsMargins(0, 8, 0, 8);
    errorLayout->setSpacing(8);
    auto *errorIcon = new CardIconView(Icons::error_outline, kErrorIcon, m_errorBlock);
    errorIcon->setObjectName(QStringLiteral("errorIcon"));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    m_errorLabel = new QLabel(m_errorBlock);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorLabel);
    auto *retry = new RetryPill(m_errorBlock);
    m_retry = retry;
    connect(retry, &QAbstractButton::clicked, this, [this] { fetchData(); });
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    column->addWidget(m_errorBlock);

    // Content.
    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    auto *action = new SubscriptionActionButton;
    // applyTexts(), refresh() and the button getters look the two buttons up by object name below
    // m_content. A renamed button has to be renamed in those lookups too.
    action->setObjectName(QStringLiteral("subscriptionActionButton"));
    action->setPressAnimation(true);
    auto *advance = new SubscriptionActionButton;
    advance->setObjectName(QStringLiteral("advanceNextPeriodButton"));
    m_actions = new SubscriptionActionSection(action, advance, m_content);
    connect(action, &QAbstractButton::clicked, this, [this] { pressAction(); });
    connect(advance, &QAbstractButton::clicked, this, [this] { advanceNextPeriod(); });
    content->addWidget(m_actions);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(kTileGap);
    m_expiryTile = new SubscriptionInfoTile(Icons::event, false, m_content);
    m_usageTile = new SubscriptionInfoTile(Icons::data_usage, true, m_content);
    // Equal stretch factors make both tiles share the width evenly, whatever their texts need.
    tiles->addWidget(m_expiryTile, 1);
    tiles->addWidget(m_usageTile, 1);
    content->addLayout(tiles);
    content->addSpacing(kUserSubscriptionCardBarGap);

    auto *usage = new QHBoxLayout;
    usage->setSpacing(kPercentGap);
    m_bar = new SubscriptionUsageBar(m_content);
    usage->addWidget(m_bar, 1, Qt::AlignVCenter);
    m_percent = new QLabel(m_content);
    m_percent->setTextFormat(Qt::PlainText);
    usage->addWidget(m_percent);
    content->addLayout(usage);

    m_resetRow = new QWidget(m_content);
    auto *reset = new QHBoxLayout(m_resetRow);
    reset->setContentsMargins(0, kResetGap, 0, 0);
    reset->setSpacing(kResetIconGap);
    m_resetIcon = new CardIconView(Icons::schedule, kResetIcon, m_resetRow);
    reset->addWidget(m_resetIcon);
    m_resetLabel = new QLabel(m_resetRow);
    m_resetLabel->setTextFormat(Qt::PlainText);
    reset->addWidget(m_resetLabel, 1);
    content->addWidget(m_resetRow);
    column->addWidget(m_content);

    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTheme(); });
    // Both calls are needed: applyTexts() sets only the fixed strings, while the tile titles and
    // the action label are translated in refresh().
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        applyTexts();
        refresh();
    });
    applyTexts();

    // Any change of the record redraws the card. The second subscription below reacts only when
    // there is a record, because there is no status to derive from an empty one.
    m_infoWatch =
        m_store.watch(subscribeInfoProvider, [this](const std::optional<SubscribeInfo> &) { refresh(); });
    m_infoListen = m_store.listen(subscribeInfoProvider, [this](const std::optional<SubscribeInfo> *,
                                                                const std::optional<SubscribeInfo> &next) {
        if (next)
            updateSubscriptionStatus();
    });
    refresh();
    // Comes last because a QCoro task starts at once: the part up to its first suspension runs
    // inside this constructor and already calls setLoading(), which touches all the child widgets.
    // The discarded task object doesn't stop the coroutine.
    loadDataIfNeeded();
}

UserSubscriptionCard::~UserSubscriptionCard() = default;

// An invalid colour removes the override, after which accentColor() follows the primary colour of
// the current theme, including later theme changes.
void UserSubscriptionCard::setAccentColor(const QColor &color)
{
    m_accentColor = color.isValid() ? std::optional<QColor>(color) : std::nullopt;
    refresh();
}

QColor UserSubscriptionCard::accentColor() const
{
    return m_accentColor.value_or(style::Theme::current().colors().primary);
}

// Loading takes precedence over an error, so a retry hides the error block even before its message
// is cleared.
UserSubscriptionCard::View UserSubscriptionCard::view() const
{
    if (m_isLoading)
        return View::loading;
    if (m_errorMessage)
        return View::error;
    return View::content;
}

// Maps a tone to a colour at the time of the call. Error and accent can change with the theme,
// while the warning colour is a fixed constant.
QColor UserSubscriptionCard::toneColor(FigureTone tone) const
{
    switch (tone) {
    case FigureTone::error:
        return style::Theme::current().colors().error;
    case FigureTone::warning:
        return QColor::fromRgba(homeCardColor::usageWarning);
    case FigureTone::accent:
        break;
    }
    return accentColor();
}

QColor UserSubscriptionCard::usageColor() const
{
    return toneColor(m_figures.usageTone);
}

QColor UserSubscriptionCard::expiryColor() const
{
    return toneColor(m_figures.expiryTone);
}

SubscriptionActionButton *UserSubscriptionCard::actionButton() const
{
    auto *button =
        m_content->findChild<SubscriptionActionButton *>(QStringLiteral("subscriptionActionButton"));
    // isHidden() covers only the button's own flag and, unlike isVisible(), also works before the
    // window is shown. The view() check adds the case in which the content around the button is
    // hidden.
    return button && !button->isHidden() && view() == View::content ? button : nullptr;
}

SubscriptionActionButton *UserSubscriptionCard::advanceButton() const
{
    auto *button =
        m_content->findChild<SubscriptionActionButton *>(QStringLiteral("advanceNextPeriodButton"));
    return button && !button->isHidden() && view() == View::content ? button : nullptr;
}

QWidget *UserSubscriptionCard::retryButton() const
{
    return view() == View::error ? m_retry : nullptr;
}

// refresh() sets fonts and palettes on child labels, not on the card itself, so handling these
// events here doesn't trigger them again.
void UserSubscriptionCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        applyTheme();
}

// Both values are replaced together: an empty error clears the earlier one, so no stale message
// can bring the error view back once loading ends.
void UserSubscriptionCard::setLoading(bool loading, std::optional<QString> error)
{
    m_isLoading = loading;
    m_errorMessage = std::move(error);
    refresh();
}

void UserSubscriptionCard::applyTheme()
{
    refresh();
}

void UserSubscriptionCard::applyTexts()
{
    const AppLocalizations &l = appLocalizations();
    if (auto *label = m_loadingRow->findChild<QLabel *>(QStringLiteral("loadingLabel")))
        label->setText(l.loading());
    // The label shows this fixed text. The message kept in m_errorMessage decides in view() that
    // the error block appears, but isn't put into the label.
    m_errorLabel->setText(l.loadUserInfoFailed());
    if (auto *advance =
            m_content->findChild<SubscriptionActionButton *>(QStringLiteral("advanceNextPeriodButton")))
        advance->setContent(Icons::event_repeat, l.advanceNextPeriod(), SubscriptionActionButton::Look::outlined);
}

// Redraws everything from the current state, theme and store record, and keeps nothing between
// calls except m_figures. It can be called at any time once the constructor has made the widgets.
void UserSubscriptionCard::refresh()
{
    const View shown = view();
    m_loadingRow->setVisible(shown == View::loading);
    m_errorBlock->setVisible(shown == View::error);
    m_content->setVisible(shown == View::content);

    const ColorScheme &c = style::Theme::current().colors();
    const auto &info = m_store.read(subscribeInfoProvider);
    // Must come before the widgets are filled, since usageColor() and expiryColor() read their
    // tones from m_figures. pressAction() later relies on the same values, so a press does what
    // the button showed.
    m_figures = subscriptionFigures(info, QDateTime::currentDateTime(), isShopAvailable());

    if (auto *label = m_loadingRow->findChild<QLabel *>(QStringLiteral("loadingLabel")))
        setLabelColor(label, c.onSurfaceVariant);
    // CardIconView has no Q_OBJECT, so findChild() can't search for that type. The lookup goes by
    // name as a plain QWidget, and the cast holds because the constructor gives this name to a
    // CardIconView.
    if (auto *icon = m_errorBlock->findChild<QWidget *>(QStringLiteral("errorIcon")))
        static_cast<CardIconView *>(icon)->setColor(c.error);
    setLabelColor(m_errorLabel, c.onSurface);

    auto *action =
        m_content->findChild<SubscriptionActionButton *>(QStringLiteral("subscriptionActionButton"));
    const SubscriptionFigures &f = m_figures;
    if (f.action != SubscriptionAction::none) {
        // These are the defaults for an action not handled below. Renewing keeps the autorenew
        // icon and changes only the look to outlined; buying a plan or a reset package replaces
        // both.
        IconName icon = Icons::autorenew;
        SubscriptionActionButton::Look look = SubscriptionActionButton::Look::filledError;
        if (f.action == SubscriptionAction::buyPlan) {
            icon = Icons::shopping_cart;
            look = SubscriptionActionButton::Look::filledPrimary;
        } else if (f.action == SubscriptionAction::buyResetPackage) {
            icon = Icons::refresh;
            look = SubscriptionActionButton::Look::filledPrimary;
        } else if (f.action == SubscriptionAction::renewPlan) {
            look = SubscriptionActionButton::Look::outlined;
        }
        action->setContent(icon, subscriptionActionLabel(f.action, f.daysLeft), look);
    }
    m_actions->setShown(f.action != SubscriptionAction::none, f.showAdvanceNextPeriod);

    m_expiryTile->setContent(appLocalizations().expirationTime(), f.expiryText, expiryColor());
    m_usageTile->setContent(appLocalizations().alreadyTraffic(),
                            f.usedText + QStringLiteral(" / ") + f.totalText, usageColor());
    m_bar->setProgress(f.progress, usageColor());
    m_percent->setFont(homeCardFont(kPercentPx, 700));
    m_percent->setText(f.percentText);
    setLabelColor(m_percent, usageColor());
    m_resetRow->setVisible(f.resetText.has_value());
    m_resetLabel->setText(f.resetText.value_or(QString()));
    m_resetLabel->setFont(homeCardFont(kResetPx));
    setLabelColor(m_resetLabel, c.onSurfaceVariant);
    static_cast<CardIconView *>(m_resetIcon)->setColor(c.onSurfaceVariant);
    updateGeometry();
}

// Chooses how to load at start. With neither user nor subscription held, it runs the visible load
// with its loading row. If at least one is held, the content appears at once and a silent load
// updates it in the background.
QCoro::Task<> UserSubscriptionCard::loadDataIfNeeded()
{
    QPointer<UserSubscriptionCard> self(this);
    const SubscriptionCardServices &services = subscriptionCardServices();
    // An unset hook counts as no session. The card then leaves the loading view without a request
    // and shows the figures for what the store holds.
    if (!services.hasSession || !services.hasSession()) {
        setLoading(false);
        co_return;
    }
    const bool noUser = !m_store.read(userInfoProvider).has_value();
    const bool noSubscription = !m_store.read(subscribeInfoProvider).has_value();
    if (noUser && noSubscription) {
        auto fetching = fetchData();
        co_await std::move(fetching);
        co_return;
    }
    setLoading(false);
    if (!noSubscription)
        updateSubscriptionStatus();
    // A silent refresh handles its own failures (a refused session returns to sign-in).
    fetchData(true);
}

// Reloads the panel data through the service hook. A silent run never shows the loading row or an
// error message; a visible one ends in the content, in the error block, or in the move to sign-in.
QCoro::Task<> UserSubscriptionCard::fetchData(bool silent)
{
    QPointer<UserSubscriptionCard> self(this);
    const SubscriptionCardServices &services = subscriptionCardServices();
    if (!silent)
        setLoading(true);
    if (!services.hasSession || !services.hasSession()) {
        if (!silent)
            setLoading(false);
        co_return;
    }
    // The failure is carried out of the try block because C++ doesn't allow co_await inside a
    // catch handler, and the way to sign-in below has to be awaited.
    std::exception_ptr failure;
    try {
        if (services.refreshPanelData) {
            auto refreshing = services.refreshPanelData(m_store, !silent, !silent, silent);
            co_await std::move(refreshing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The card may have been destroyed during the await, so members can be used only after
        // this check.
        if (!self)
            co_return;
        if (!silent) {
            updateSubscriptionStatus();
            setLoading(false);
        }
        co_return;
    }
    // Checked before self, so that an expired session leads to sign-in even when the card is
    // already gone. Nothing in this branch touches a member.
    if (isSessionInvalidApiError(failure)) {
        if (services.navigateToLogin) {
            try {
                auto navigating = services.navigateToLogin();
                co_await std::move(navigating);
            } catch (...) {
            }
        }
        co_return;
    }
    if (!self)
        co_return;
    // The error block replaces the content only if there is nothing to show. With a user or a
    // subscription still in the store, a failed reload leaves the old figures visible.
    const bool nothingHeld =
        !m_store.read(subscribeInfoProvider).has_value() && !m_store.read(userInfoProvider).has_value();
    if (!silent && nothingHeld)
        setLoading(false, panelFailureText(failure));
    else
        setLoading(false);
}

// Syncs the status from the record in the store. The timer has the card as its context, so a
// pending call is dropped when the card is destroyed.
void UserSubscriptionCard::updateSubscriptionStatus()
{
    if (!m_store.read(subscribeInfoProvider))
        return;
    // After the current frame, so that the status follows the record the frame shows.
    QTimer::singleShot(0, this, [this] {
        try {
            // Read again here instead of captured, as the record may have been replaced or cleared
            // since the timer was set.
            const std::optional<SubscribeInfo> info = m_store.read(subscribeInfoProvider);
            if (info)
                syncSubscriptionStatus(m_store, *info);
        } catch (...) {
        }
    });
}

// Acts on the figures of the last refresh(): without a plan it opens the plans page, otherwise the
// detail of the held plan, with the preselection that planDetailChoice() derives from the figures.
QCoro::Task<> UserSubscriptionCard::pressAction()
{
    if (!m_figures.shopAvailable || m_figures.action == SubscriptionAction::none)
        co_return;
    if (!m_figures.hasPlan) {
        m_store.notifier(navigationActionProvider).toPage(PageLabel::plans);
        co_return;
    }
    const qint64 planId = m_store.read(subscribeInfoProvider)->plan.id;
    auto opening = navigateToPlanDetail(planId);
    co_await std::move(opening);
}

QCoro::Task<> UserSubscriptionCard::navigateToPlanDetail(qint64 planId)
{
    // One plan lookup at a time: the loading dialog covers the card while it runs anyway.
    if (m_openingPlan)
        co_return;
    m_openingPlan = true;
    QPointer<UserSubscriptionCard> self(this);
    // The final false means that an expired session is reported as an ordinary error notice here
    // instead of leading to sign-in.
    auto opening = openPlanDetail(this, m_store, planId, planDetailChoice(m_figures), false);
    co_await std::move(opening);
    if (self)
        m_openingPlan = false;
}

// Looks up a plan behind a modal loading dialog and hands the result to the showPlanDetail hook. A
// missing plan leads to the plans page, an expired session to sign-in if the caller asked for it,
// and any other failure to an error notice.
QCoro::Task<> openPlanDetail(QWidget *context, store::Store &store, qint64 planId, PlanDefaultChoice choice,
                             bool leaveOnExpiredSession)
{
    QPointer<QWidget> self(context);
    QPointer<ModalRoute> dialog =
        new DialogRoute(context, new PlanLoadingDialog, {.dismissible = false, .filter = false});
    const SubscriptionCardServices &services = subscriptionCardServices();
    std::optional<PlanDetail> detail;
    std::exception_ptr failure;
    try {
        if (!services.fetchPlanDetail)
            throw std::runtime_error(appLocalizations().gettingPlanInfoFailed().toStdString());
        auto fetching = withTimeout(services.fetchPlanDetail(planId), {.limit = kPlanDetailBound});
        detail = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed before the context is checked, so the dialog goes away on every outcome. The QPointer
    // covers a route that was destroyed in the meantime.
    if (dialog)
        dialog->pop();
    if (!self)
        co_return;
    if (detail) {
        if (services.showPlanDetail)
            services.showPlanDetail(self, store, *detail, choice);
        co_return;
    }
    if (isPlanNotExistError(failure)) {
        // The page changes only where the shop is available, but the notice appears in both cases.
        if (isShopAvailable())
            store.notifier(navigationActionProvider).toPage(PageLabel::plans);
        globalState().showNotifier(appLocalizations().planNotExistRedirectToPlans());
        co_return;
    }
    if (leaveOnExpiredSession && isSessionInvalidApiError(failure)) {
        if (services.navigateToLogin) {
            try {
                auto navigating = services.navigateToLogin();
                co_await std::move(navigating);
            } catch (...) {
            }
        }
        co_return;
    }
    QString text = panelFailureText(failure);
    // Removes each occurrence of the marker, not just a leading one: "Exception: timed out" is
    // shown as the failure text, a colon and "timed out".
    globalState().showErrorNotifier(appLocalizations().gettingPlanInfoFailed() + QStringLiteral(": ") +
                      text.remove(QStringLiteral("Exception: ")));
}

// Asks for confirmation, starts the next period, then updates the held record and fetches it anew.
// The busy flag is set only after the confirmation, so cancelling leaves nothing to undo.
QCoro::Task<> UserSubscriptionCard::advanceNextPeriod()
{
    if (m_isAdvancingPeriod)
        co_return;
    QPointer<UserSubscriptionCard> self(this);
    auto *message = new QLabel(appLocalizations().advanceNextPeriodMessage());
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    auto *cancel = new DialogTextButton(appLocalizations().cancel());
    auto *confirm =
        new DialogTextButton(appLocalizations().confirmAdvanceNextPeriod(), DialogTextButton::Look::filled);
    auto *frame = new CommonDialog(appLocalizations().advanceNextPeriodTitle(), message, {cancel, confirm});
    connect(cancel, &QAbstractButton::clicked, frame, [frame] {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop(QVariant(false));
    });
    connect(confirm, &QAbstractButton::clicked, frame, [frame] {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop(QVariant(true));
    });
    auto asking = showCommonDialog<bool>(this, frame);
    const std::optional<bool> confirmed = co_await std::move(asking);
    // A dialog closed without an answer gives an empty optional, which also compares unequal to
    // true and so counts as a refusal.
    if (!self || confirmed != true)
        co_return;

    m_isAdvancingPeriod = true;
    if (auto *button = advanceButton())
        button->setBusy(true);
    const SubscriptionCardServices &services = subscriptionCardServices();
    std::exception_ptr failure;
    try {
        if (!services.startNextSubscriptionPeriod)
            throw std::runtime_error(appLocalizations().advanceNextPeriodFailed().toStdString());
        auto starting = services.startNextSubscriptionPeriod();
        co_await std::move(starting);
        if (!self)
            co_return;
        // The held record is reset at once, with no traffic used and no further period allowed, so
        // the card shows the new period without waiting for the refetch. If that refetch fails,
        // these values stay.
        if (std::optional<SubscribeInfo> held = m_store.read(subscribeInfoProvider)) {
            SubscribeInfo cleared = *held;
            cleared.u = 0;
            cleared.d = 0;
            cleared.allowNewPeriod = false;
            m_store.notifier(subscribeInfoProvider).updateSubscribeInfo(cleared);
        }
        // Has its own handler because the period has already been started: a failed refetch must
        // not reach the outer catch, which would report the whole action as failed.
        try {
            auto refetching = m_store.notifier(subscribeInfoProvider).fetchSubscribeInfo(true);
            co_await std::move(refetching);
        } catch (...) {
        }
        if (self)
            globalState().showNotifier(appLocalizations().advanceNextPeriodSuccess());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showAdvanceNextPeriodError(failure);
    m_isAdvancingPeriod = false;
    // Looked up directly rather than through advanceButton(), which returns null for a hidden
    // button. The updated record may have hidden it by now, and its busy state has to end all the
    // same.
    if (auto *button =
            m_content->findChild<SubscriptionActionButton *>(QStringLiteral("advanceNextPeriodButton")))
        button->setBusy(false);
}

void UserSubscriptionCard::showAdvanceNextPeriodError(const std::exception_ptr &error)
{
    QString text = panelFailureText(error);
    // A message that already starts with the failure text and a colon is cut down to its reason,
    // so "<failure text>: no traffic left" is shown as "no traffic left". Other messages pass
    // unchanged.
    const QString prefix = appLocalizations().advanceNextPeriodFailed() + QStringLiteral(":");
    if (text.startsWith(prefix))
        text = text.mid(prefix.size()).trimmed();
    globalState().showErrorNotifier(text);
}
