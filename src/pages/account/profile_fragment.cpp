/*
 * Shows the account page: the user card, the support entries and the sign-out row, or a spinner,
 * an error or an empty notice in their place. Records arrive from a panel refresh or from store
 * listeners; both paths pass through applyRecords, which refills the user card, rebuilds the
 * support card and picks the visible state. The support card is thrown away and built anew on each
 * change, while the gift card widget is carried over from one to the next. Slow work runs in QCoro
 * tasks that often outlive the call that started them, so those touching the page after a wait
 * check first that it still exists.
 */
#include "pages/account/profile_fragment.h"

#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/exception_text.h"
#include "common/html_content.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "manager/shell_hooks.h"
#include "pages/account/account_kit.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/profile_gift_card.h"
#include "pages/home/user_subscription_card.h"
#include "pages/home/user_subscription_card_kit.h"
#include "providers/account_state.h"
#include "providers/currency_symbol.h"
#include "providers/panel_refresh_signal.h"
#include "providers/shell_state.h"
#include "providers/status_manager.h"
#include "providers/theme_state.h"
#include "state.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/modal_route.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/scaffold.h"
#include "widgets/screen_placeholder.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/theme_follow.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kSheetWidth = 450;
constexpr int kToolsSheetWidth = 350;
constexpr int kDividerIndent = 50;
constexpr int kRefreshSpinner = 20;

// Looked up at each use and not stored, so code that paints or rebuilds takes the colours of the
// theme in force at that moment.
const ColorScheme &colors()
{
    return style::Theme::current().colors();
}

// Texts are fetched at the time of the call, so a title function built on this gives the current
// language whenever it is asked.
QString entryTitleOf(SupportEntry entry)
{
    const AppLocalizations &l = appLocalizations();
    switch (entry) {
    case SupportEntry::orders:
        return l.orders();
    case SupportEntry::trafficDetail:
        return l.trafficDetail();
    case SupportEntry::myTickets:
        return l.myTickets();
    case SupportEntry::customerService:
        return l.onlineCustomerService();
    case SupportEntry::officialWebsite:
        return l.officialWebsite();
    case SupportEntry::joinGroup:
        return l.joinGroup();
    case SupportEntry::inviteManagement:
        return l.inviteCodeManagement();
    case SupportEntry::knowledgeCenter:
        return l.knowledgeCenter();
    case SupportEntry::giftCard:
        return l.redeemGiftCard();
    case SupportEntry::changePassword:
        return l.changePassword();
    case SupportEntry::tools:
        // Joined without a separator, as the entry has always read.
        return l.tools() + l.settings();
    }
    // Reached only by a value outside the enumeration. With no default branch above, compilers can
    // warn when a new entry lacks a title.
    return {};
}

// A screen that is not built here yet: a page frame titled like its entry, closed by its back button.
SheetBuilder placeholderBuilder(std::function<QString()> title)
{
    // The title travels as a function, not as text, and each call makes a fresh placeholder that
    // closes its own sheet.
    return [title = std::move(title)](SheetType) -> QWidget * {
        auto *placeholder = new ScreenPlaceholder(title);
        QObject::connect(placeholder, &ScreenPlaceholder::leaveRequested, placeholder,
                         [placeholder] { popSheet(placeholder); });
        return placeholder;
    };
}

// The sign-out row: its mark, the title in the error colour and a chevron.
class LogoutRow : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit LogoutRow(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setObjectName(QStringLiteral("logoutRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the row when the pointer enters or leaves, which the highlight in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setTranslatedText(this, &AppLocalizations::logout);
    }
    QSize sizeHint() const override { return {240, SupportEntryRow::rowHeight}; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || focusShown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::withOpacity(colors().error, style::stateLayer::hover));
            painter.drawRoundedRect(QRectF(rect()), style::radius::large, style::radius::large);
        }
        paintIcon(painter, Icons::logout, QRectF(16, (height() - 22) / 2.0, 22, 22),
                         colors().error);
        painter.setFont(accountFont(style::TextRole::bodyLarge, 600));
        painter.setPen(colors().error);
        // The text ends 38 pixels before the right edge and the chevron starts at 34, leaving 4
        // between them. In a row 400 wide the text has from 52 to 362 and the chevron starts at
        // 366.
        painter.drawText(QRectF(52, 0, width() - 90, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        paintIcon(painter, Icons::chevron_right,
                         QRectF(width() - 34, (height() - 20) / 2.0, 20, 20),
                         style::withOpacity(colors().error, 0.7));
    }
};

// The refresh action of a side page: disabled with a 20 px spinner in place of its icon while running.
class RefreshAction : public QWidget
{
  public:
    RefreshAction(std::function<QCoro::Task<>()> refresh, QWidget *parent = nullptr)
        : QWidget(parent), m_refresh(std::move(refresh))
    {
        setObjectName(QStringLiteral("sheetRefresh"));
        auto *stack = new QStackedLayout(this);
        stack->setStackingMode(QStackedLayout::StackOne);
        m_button = new IconButton(materialIcon(Icons::refresh), &AppLocalizations::refresh, this);
        auto *spinnerBox = new QWidget(this);
        auto *centre = new QHBoxLayout(spinnerBox);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(new HomeCardSpinner(kRefreshSpinner, 2, spinnerBox), 0, Qt::AlignCenter);
        stack->addWidget(m_button);
        stack->addWidget(spinnerBox);
        m_stack = stack;
        // The size is pinned to the button's, so swapping in the spinner does not shift the other
        // things in the title bar.
        setFixedSize(m_button->sizeHint());
        connect(m_button, &QAbstractButton::clicked, this, [this] { run(); });
    }

    IconButton *button() const { return m_button; }
    bool isRefreshing() const { return m_refreshing; }

  private:
    // Runs one refresh at a time. The button is disabled and the spinner shown before the wait,
    // and both are undone afterwards whether the refresh succeeded or threw.
    QCoro::Task<> run()
    {
        if (m_refreshing)
            co_return;
        QPointer<RefreshAction> self(this);
        m_refreshing = true;
        m_button->setEnabled(false);
        m_stack->setCurrentIndex(1);
        try {
            if (m_refresh) {
                auto refreshing = m_refresh();
                co_await std::move(refreshing);
            }
        } catch (...) {
            // The page tells its own failures.
        }
        // The sheet may have been closed during the wait; members may be touched only if the
        // widget still exists.
        if (!self)
            co_return;
        m_refreshing = false;
        m_button->setEnabled(true);
        m_stack->setCurrentIndex(0);
    }

    std::function<QCoro::Task<>()> m_refresh;
    IconButton *m_button = nullptr;
    QStackedLayout *m_stack = nullptr;
    bool m_refreshing = false;
};

} // namespace

// ---- ProfileFragment ---------------------------------------------------------------------------------

ProfileFragment::ProfileFragment(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("profileFragment"));
    const AppLocalizations &l = appLocalizations();
    // Made without a parent: the scaffold receives it through its options further down.
    auto *body = new QWidget;
    m_states = new QStackedLayout(body);

    m_loadingView = new QWidget(body);
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->addWidget(new HomeCardSpinner(32, 3, m_loadingView), 0, Qt::AlignCenter);
    m_states->addWidget(m_loadingView);

    m_errorView = new QWidget(body);
    auto *error = new QVBoxLayout(m_errorView);
    error->setContentsMargins(24, 24, 24, 24);
    error->setSpacing(16);
    error->addStretch(1);
    error->addWidget(new IconView(
                         Icons::cloud_off, 64, [] { return colors().error; }, m_errorView),
                     0, Qt::AlignHCenter);
    m_errorLabel = accountLabel(QString(), style::TextRole::bodyLarge, m_errorView);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    error->addWidget(m_errorLabel);
    auto *retry =
        new AccountButton(AccountButton::Look::filled, l.retry(), Icons::refresh, m_errorView);
    retry->setObjectName(QStringLiteral("retryButton"));
    m_retry = retry;
    error->addWidget(retry, 0, Qt::AlignHCenter);
    auto *errorLogout =
        new AccountButton(AccountButton::Look::outlinedError, l.logout(), Icons::logout, m_errorView);
    errorLogout->setObjectName(QStringLiteral("errorLogoutButton"));
    m_errorLogout = errorLogout;
    error->addWidget(errorLogout, 0, Qt::AlignHCenter);
    error->addStretch(1);
    m_states->addWidget(m_errorView);
    // The returned task is dropped on purpose here and in the other handlers: a QCoro task starts
    // at the call and runs on without its handle.
    connect(retry, &QAbstractButton::clicked, this, [this] { fetchData(true); });
    connect(errorLogout, &QAbstractButton::clicked, this, [this] { handleAuthExpired(); });

    m_emptyView = new QWidget(body);
    auto *empty = new QVBoxLayout(m_emptyView);
    auto *emptyLabel = accountLabel(l.noMessage(), style::TextRole::bodyLarge, m_emptyView);
    emptyLabel->setObjectName(QStringLiteral("emptyText"));
    empty->addWidget(emptyLabel, 0, Qt::AlignCenter);
    m_states->addWidget(m_emptyView);

    m_contentView = new QScrollArea(body);
    m_contentView->setObjectName(QStringLiteral("profileContent"));
    m_contentView->setWidgetResizable(true);
    m_contentView->setFrameShape(QFrame::NoFrame);
    m_contentView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hands back the task itself, so the pull gesture can tell when the refresh has ended.
    new PullToRefresh(m_contentView, [this] { return fetchData(true); });
    // A click anywhere on the content lets the keyboard scroll it; Tab stops only at its controls.
    m_contentView->setFocusPolicy(Qt::ClickFocus);
    // The content takes no focus of its own: a click on it gives the keyboard to the scroll area around it.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    m_userCard = new ProfileUserCard(content);
    column->addWidget(m_userCard);
    m_supportCard = new QWidget(content);
    column->addWidget(m_supportCard);
    auto *logoutCard = new AccountCard(content);
    logoutCard->setTint([] { return style::withOpacity(colors().error, 0.06); });
    auto *logoutColumn = new QVBoxLayout(logoutCard);
    logoutColumn->setContentsMargins(0, 0, 0, 0);
    m_logout = new LogoutRow(logoutCard);
    logoutColumn->addWidget(m_logout);
    column->addWidget(logoutCard);
    column->addStretch(1);
    m_contentView->setWidget(content);
    m_contentView->viewport()->setAutoFillBackground(false);
    m_states->addWidget(m_contentView);
    connect(m_logout, &QAbstractButton::clicked, this, [this] { handleLogout(); });
    connect(m_userCard, &ProfileUserCard::storePressed, this, [this] { pressStore(); });
    connect(m_userCard, &ProfileUserCard::rechargePressed, this, [this] { openBalanceRecharge(); });
    // A rebuilt user card has new controls that are not yet in the Tab chain, so the order is laid
    // again.
    connect(m_userCard, &ProfileUserCard::rebuilt, this, [this] { orderTabStops(); });

    // Has no parent at first: rebuildContent moves it into each new support card, which keeps its
    // state across rebuilds. The callback captures the store and not the page.
    m_giftCard = new ProfileGiftCardRedeem(
        [store = &m_store] { store->notifier(panelRefreshSignalProvider).notifyPaymentSuccess(); });

    auto *refresh = new IconButton(materialIcon(Icons::refresh), &AppLocalizations::refresh);
    refresh->setObjectName(QStringLiteral("profileRefresh"));
    m_refresh = refresh;
    connect(refresh, &QAbstractButton::clicked, this, [this] { fetchData(true); });
    ScaffoldOptions options;
    options.title = l.my();
    options.body = body;
    options.actions = {refresh};
    m_scaffold = new CommonScaffold(std::move(options), this);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_scaffold);

    // Read once here because a listener reports changes, and the first rebuild below already needs
    // the value to choose the entries.
    m_mobile = m_store.read(isMobileViewProvider);
    m_userListen = m_store.listen(
        userInfoProvider, [this](const std::optional<UserInfo> *, const std::optional<UserInfo> &next) {
            // No user means the account is gone. If none was held there is nothing to clear.
            if (!next) {
                if (m_user)
                    forgetAccount();
                return;
            }
            // A different email means another account. The old records go first, so the new user
            // is never shown beside the previous subscription: until its own arrives, the page
            // holds a user without a subscription and shows the empty view.
            if (m_user && m_user->email != next->email)
                forgetAccount();
            applyRecords(next, m_subscription, true);
        });
    m_subscriptionListen =
        m_store.listen(subscribeInfoProvider, [this](const std::optional<SubscribeInfo> *,
                                                     const std::optional<SubscribeInfo> &next) {
            // An empty subscription is ignored and the last one stays; dropping it is left to the
            // user listener, through forgetAccount.
            if (next) {
                applyRecords(m_user, next, true);
                updateSubscriptionStatus();
            }
        });
    // Amounts are formatted with the currency symbol when the widgets are filled, so a new symbol
    // means filling both cards again.
    m_currencyListen = m_store.listen(currencySymbolProvider, [this](const QString *, const QString &) {
        m_userCard->setRecords(m_user, m_subscription);
        rebuildContent();
    });
    // The configuration helps decide which support entries exist, so the rows are rebuilt with it.
    m_configListen = m_store.listen(remoteConfigProvider, [this](const std::optional<RemoteConfig> *,
                                                                 const std::optional<RemoteConfig> &) {
        m_userCard->setRecords(m_user, m_subscription);
        rebuildContent();
    });
    m_mobileListen = m_store.listen(isMobileViewProvider, [this](const bool *, const bool &mobile) {
        m_mobile = mobile;
        rebuildContent();
    });
    // The hook is optional. The connection it returns is kept so that the destructor can cut it.
    if (const auto watch = accountCentreLinks().watchBadges)
        m_badgeWatch = watch(this, [this] { refreshBadges(); });
    // Texts set once in the constructor are replaced one by one; the support rows get theirs from
    // the rebuild.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        const AppLocalizations &texts = appLocalizations();
        m_scaffold->setTitle(texts.my());
        m_retry->setText(texts.retry());
        m_errorLogout->setText(texts.logout());
        if (auto *label = m_emptyView->findChild<QLabel *>(QStringLiteral("emptyText")))
            label->setText(texts.noMessage());
        rebuildContent();
    });
    // Comes after all widgets and listeners exist. The page is put into a complete state first,
    // and only then does loading start, since a task runs at once up to its first wait and may
    // already change that state.
    rebuildContent();
    showState();
    loadDataIfNeeded();
}

ProfileFragment::~ProfileFragment()
{
    QObject::disconnect(m_badgeWatch);
    // The gift card may have no parent at this point, when its entry is not shown, so nothing else
    // would delete it. As a child of the support card it is simply deleted early, and a pointer
    // already cleared makes this a no-op.
    delete m_giftCard.data();
}

// The order of the tests is the priority: a running load hides an earlier error, and an error
// hides records still held. Content needs both records; a user without a subscription counts as
// empty.
ProfileFragment::View ProfileFragment::view() const
{
    if (m_loading)
        return View::loading;
    if (m_error)
        return View::error;
    if (!m_user || !m_subscription)
        return View::empty;
    return View::content;
}

void ProfileFragment::showState()
{
    switch (view()) {
    case View::loading:
        m_states->setCurrentWidget(m_loadingView);
        break;
    case View::error:
        m_errorLabel->setText(m_error.value_or(QString()));
        // Coloured each time the error is shown, so a theme changed since then is picked up.
        setAccountLabelColor(m_errorLabel, colors().error);
        m_states->setCurrentWidget(m_errorView);
        break;
    case View::empty:
        m_states->setCurrentWidget(m_emptyView);
        break;
    case View::content:
        m_states->setCurrentWidget(m_contentView);
        break;
    }
}

// Replaces the error as well as the flag, so starting a new load also removes the previous failure
// text.
void ProfileFragment::setLoading(bool loading, std::optional<QString> error)
{
    m_loading = loading;
    m_error = std::move(error);
    showState();
}

void ProfileFragment::forgetAccount()
{
    m_user.reset();
    m_subscription.reset();
    // This widget survives rebuilds, so it has to be cleared on its own; the rebuild would carry
    // its old state over.
    if (m_giftCard)
        m_giftCard->reset();
    // The rebuild below restores the position it finds: the top.
    m_contentView->verticalScrollBar()->setValue(0);
    m_userCard->setRecords(m_user, m_subscription);
    rebuildContent();
    showState();
}

// An empty argument leaves the record already held, so this can add or replace but never clear;
// clearing belongs to forgetAccount. With endLoading false, a spinner or an error stays as it is
// and only the cards behind it change.
void ProfileFragment::applyRecords(const std::optional<UserInfo> &user,
                                   const std::optional<SubscribeInfo> &subscription, bool endLoading)
{
    if (user)
        m_user = user;
    if (subscription)
        m_subscription = subscription;
    if (endLoading) {
        m_loading = false;
        m_error.reset();
    }
    m_userCard->setRecords(m_user, m_subscription);
    rebuildContent();
    showState();
}

// Runs on the next pass of the event loop, after the current store notification or rebuild has
// finished. The page is the timer's context, so the call is dropped if the page goes first.
void ProfileFragment::updateSubscriptionStatus()
{
    if (!m_subscription)
        return;
    QPointer<ProfileFragment> self(this);
    QTimer::singleShot(0, this, [this] {
        try {
            // Checked again because the account can be forgotten between scheduling and running.
            if (m_subscription)
                syncSubscriptionStatus(m_store, *m_subscription);
        } catch (...) {
        }
    });
}

// With both records in the store the page appears at once, and a silent refresh updates it in the
// background. If either is missing, the ordinary fetch with its spinner runs instead.
QCoro::Task<> ProfileFragment::loadDataIfNeeded()
{
    const std::optional<UserInfo> user = m_store.read(userInfoProvider);
    const std::optional<SubscribeInfo> subscription = m_store.read(subscribeInfoProvider);
    if (!user || !subscription) {
        auto fetching = fetchData();
        co_await std::move(fetching);
        co_return;
    }
    applyRecords(user, subscription, true);
    updateSubscriptionStatus();
    auto silent = fetchData(false, true);
    Q_UNUSED(silent);
}

// Refreshes the panel data, then reads both records back from the store. A silent run shows no
// spinner and reports no ordinary failure; an expired session is acted on in both modes.
// `immediate` is passed to safeSetState for each state change.
QCoro::Task<> ProfileFragment::fetchData(bool immediate, bool silent)
{
    QPointer<ProfileFragment> self(this);
    // A deferred switch to the spinner must not land after this refresh has already ended.
    const auto running = std::make_shared<bool>(true);
    // Marks the run as ended on every way out, including early returns and exceptions, because the
    // deferred lambda below reads the flag.
    const auto ended = qScopeGuard([running] { *running = false; });
    if (!silent) {
        safeSetState(
            this,
            [this, running] {
                if (*running)
                    setLoading(true);
            },
            immediate);
    }
    // The exception is carried out of the catch block because C++ forbids co_await inside a
    // handler, and the expired-session path has to wait.
    std::exception_ptr failure;
    try {
        const SubscriptionCardServices &services = subscriptionCardServices();
        if (services.refreshPanelData) {
            auto refreshing = services.refreshPanelData(m_store, !silent, !silent, silent);
            co_await std::move(refreshing);
        }
        // From here on the code reads members, which are gone if the page was closed during the
        // refresh.
        if (!self)
            co_return;
        const std::optional<UserInfo> user = m_store.read(userInfoProvider);
        const std::optional<SubscribeInfo> subscription = m_store.read(subscribeInfoProvider);
        // In a visible refresh a missing record is turned into an error, handled like a failed
        // request. A silent one applies whatever there is.
        if (!silent && (!user || !subscription))
            throw std::runtime_error(appLocalizations().checkError().toStdString());
        safeSetState(
            this,
            [this, user, subscription, silent] {
                // A silent run does not end the loading state, so it cannot take away the spinner
                // of a visible refresh going on beside it.
                applyRecords(user, subscription, !silent);
                updateSubscriptionStatus();
            },
            immediate);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (isSessionInvalidApiError(failure)) {
        auto leaving = handleAuthExpired();
        co_await std::move(leaving);
        co_return;
    }
    if (silent)
        co_return;
    // The failure text takes over the page only when there is no user to show. With a user held,
    // the spinner just ends and the old records reappear, or the empty view if no subscription is
    // held.
    if (!m_user)
        setLoading(false, panelFailureText(failure));
    else
        setLoading(false);
}

QCoro::Task<> ProfileFragment::handleAuthExpired()
{
    // Callers start this without waiting as well as with it, so a failed navigation stops here and
    // is not passed on.
    try {
        auto navigating = navigateToLoginAfterSessionExpired();
        co_await std::move(navigating);
    } catch (...) {
    }
}

QList<SupportEntry> ProfileFragment::shownEntries() const
{
    return m_entries;
}

// Gives null for an entry that is not listed at the moment, and for the gift card, which has its
// own widget and no row. Callers have to test the result.
SupportEntryRow *ProfileFragment::entryRow(SupportEntry entry) const
{
    for (SupportEntryRow *row : m_rows) {
        if (row->entry() == entry)
            return row;
    }
    return nullptr;
}

QString ProfileFragment::entryTitle(SupportEntry entry) const
{
    return entryTitleOf(entry);
}

// Builds a new support card in the place of the old one, from the configuration, the view mode and
// the user at hand. It also refills the badges, lays the Tab order again and keeps the scroll
// position.
void ProfileFragment::rebuildContent()
{
    auto *content = m_contentView->widget();
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    const int scroll = m_contentView->verticalScrollBar()->value();
    // Taken out before the old card is given up, or it would be deleted along with it. Losing its
    // parent also hides it, hence the show() when it is placed again.
    if (m_giftCard)
        m_giftCard->setParent(nullptr);
    // These point at children of the old card, so the list is emptied before that card goes.
    m_rows.clear();
    auto *card = new AccountCard(content);
    card->setObjectName(QStringLiteral("supportCard"));
    // The index is taken while the old card is still in the layout, so the new one lands in the
    // same slot between the user card and the sign-out card.
    const int index = column->indexOf(m_supportCard);
    column->insertWidget(index, card);
    m_supportCard->hide();
    // Deleted once control is back in the event loop, so a rebuild started from one of the old
    // rows' handlers does not destroy that row while it is still running.
    m_supportCard->deleteLater();
    column->removeWidget(m_supportCard);
    m_supportCard = card;

    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 4, 0, 8);
    rows->setSpacing(0);
    auto *heading = new QWidget(card);
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(16, 10, 16, 10);
    headingRow->setSpacing(10);
    headingRow->addWidget(new IconView(
        Icons::account_circle, 20, [] { return colors().primary; }, heading));
    auto *title = accountLabel(appLocalizations().helpAndSupport(), style::TextRole::titleMedium, heading);
    title->setFont(accountFont(style::TextRole::titleMedium, 700));
    headingRow->addWidget(title, 1);
    rows->addWidget(heading);
    rows->addWidget(accountDivider(0, card));
    bool first = true;
    m_entries = supportEntriesFor(currentRemoteConfig(), m_mobile);
    for (SupportEntry entry : m_entries) {
        // A divider goes before every entry but the first, so none is left hanging after the last
        // one.
        if (!first)
            rows->addWidget(accountDivider(kDividerIndent, card));
        first = false;
        if (entry == SupportEntry::giftCard) {
            if (m_giftCard) {
                m_giftCard->setParent(card);
                rows->addWidget(m_giftCard);
                m_giftCard->show();
            }
            continue;
        }
        auto *row = new SupportEntryRow(entry, entryTitleOf(entry), card);
        row->setObjectName(QStringLiteral("entry_%1").arg(int(entry)));
        // The commission balance appears only while a user is held; the rebuild in applyRecords
        // keeps it up to date.
        if (entry == SupportEntry::inviteManagement && m_user)
            row->setTrailingText(appLocalizations().commissionBalance() +
                                 formatMoney(m_user->commissionBalance));
        connect(row, &QAbstractButton::clicked, this, [this, entry] { openEntry(entry); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    // New rows start without badges, so the current counts are put on them straight away.
    refreshBadges();
    // A child created under a parent that is already visible stays hidden until it is shown.
    card->show();
    orderTabStops();
    // The new rows get their layout later, and until then the scroll bar may have a shorter range
    // that would cut the value down. Restoring on the next pass avoids a jump, for example from
    // 300 to the top.
    QTimer::singleShot(0, m_contentView, [view = QPointer<QScrollArea>(m_contentView), scroll] {
        if (view)
            view->verticalScrollBar()->setValue(scroll);
    });
}

// Puts the page's controls after the refresh button in the Tab chain: those of the user card,
// those of the support card, then sign-out. It has to run after each rebuild of either card, since
// new widgets join the chain at its end.
void ProfileFragment::orderTabStops()
{
    // Before the page is whole (the user card is made before its support card and the sign-out row).
    if (!m_refresh || !m_supportCard || !m_logout)
        return;
    QList<QWidget *> stops;
    for (QWidget *part : {static_cast<QWidget *>(m_userCard), m_supportCard}) {
        for (QWidget *widget : part->findChildren<QWidget *>()) {
            // A widget with a focus proxy passes its focus on, so it is left out and does not
            // become a stop of its own.
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
                stops.append(widget);
        }
    }
    stops.append(m_logout);
    chainTabStopsAt(m_refresh, stops);
}

void ProfileFragment::refreshBadges()
{
    const auto read = accountCentreLinks().badges;
    // Without a badge source a default-made value is used, and a row that is not shown is skipped.
    const SupportBadges badges = read ? read() : SupportBadges{};
    if (SupportEntryRow *orders = entryRow(SupportEntry::orders))
        orders->setBadge(badges.pendingOrders, false);
    if (SupportEntryRow *tickets = entryRow(SupportEntry::myTickets))
        tickets->setBadge(badges.pendingTickets, badges.unreadReply);
}

QCoro::Task<> ProfileFragment::openSheet(const SheetBuilder &builder, std::function<QString()> title,
                                         int width)
{
    QPointer<ProfileFragment> self(this);
    // The builder comes by reference and may be a temporary that ends with the caller's statement.
    // This copy lives in the coroutine and stays valid across the wait.
    const SheetBuilder shown = builder ? builder : placeholderBuilder(std::move(title));
    auto showing =
        showExtend(this, m_store, shown, ExtendProps{.maxWidth = width, .blur = true, .forceFull = false});
    co_await std::move(showing);
}

QCoro::Task<> ProfileFragment::showRefreshablePage(std::function<RefreshablePage()> make,
                                                   std::function<QString()> title)
{
    // Without a page to make, the empty builder lets openSheet fall back to the titled
    // placeholder.
    if (!make) {
        auto opening = openSheet({}, title, kSheetWidth);
        co_await std::move(opening);
        co_return;
    }
    // Page and refresh action are made together when the sheet asks for its content, so the button
    // in the bar refreshes exactly the page beside it.
    const SheetBuilder builder = [make, title](SheetType type) -> QWidget * {
        RefreshablePage page = make();
        auto *action = new RefreshAction(page.refresh);
        return new AdaptiveSheetScaffold(type, page.page, title, {action});
    };
    auto opening = openSheet(builder, title, kSheetWidth);
    co_await std::move(opening);
}

// Each entry opens a sheet, a web address or a hook supplied by other parts of the program. The
// title is passed as a function, so an open sheet can ask for it again after a language change.
QCoro::Task<> ProfileFragment::openEntry(SupportEntry entry)
{
    QPointer<ProfileFragment> self(this);
    const AccountCentreLinks &links = accountCentreLinks();
    const auto title = [entry] { return entryTitleOf(entry); };
    switch (entry) {
    case SupportEntry::orders: {
        auto opening = showRefreshablePage(links.orders, title);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::trafficDetail: {
        auto opening = openSheet(links.trafficDetail, title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::myTickets: {
        // The unread mark is cleared before the list opens, not after it closes.
        if (links.clearUnreadReply)
            links.clearUnreadReply();
        auto opening = openSheet(links.ticketList, title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::customerService: {
        if (links.openCustomerService) {
            try {
                auto opening = links.openCustomerService(this, m_user, m_subscription);
                co_await std::move(opening);
            } catch (...) {
                // The notice is given only if the page is still there when the hook fails.
                if (self)
                    globalState().showNotifier(exceptionMessage(std::current_exception()));
            }
        } else {
            auto opening = openSheet({}, title, kSheetWidth);
            co_await std::move(opening);
        }
        break;
    }
    case SupportEntry::officialWebsite: {
        auto launching = launchUrl(QStringLiteral("website"));
        co_await std::move(launching);
        break;
    }
    case SupportEntry::joinGroup: {
        auto launching = launchUrl(QStringLiteral("group"));
        co_await std::move(launching);
        break;
    }
    case SupportEntry::inviteManagement: {
        // The builder captures the store's address and not the page, so it does not depend on the
        // page's lifetime.
        store::Store *store = &m_store;
        auto opening = openSheet([store](SheetType type) { return InviteCodePage::inSheet(type, *store); },
                                 title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::knowledgeCenter: {
        auto opening = showRefreshablePage(links.knowledgeCenter, title);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::giftCard:
        // Unfolds in place; this entry has no sheet.
        if (m_giftCard)
            m_giftCard->setExpanded(true);
        break;
    case SupportEntry::changePassword: {
        // A supplied page wins. Without one the route is tried, and if that is missing or returns
        // false, the sheet opens with the placeholder.
        if (!links.changePassword && links.openRoute && links.openRoute(QStringLiteral("/change_password")))
            break;
        auto opening = openSheet(links.changePassword, title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::tools: {
        auto opening = openSheet(links.tools, title, kToolsSheetWidth);
        co_await std::move(opening);
        break;
    }
    }
}

QCoro::Task<> ProfileFragment::openBalanceRecharge()
{
    QPointer<ProfileFragment> self(this);
    const SheetBuilder builder = accountCentreLinks().balanceRecharge;
    const SheetBuilder shown =
        builder ? builder : placeholderBuilder([] { return appLocalizations().balanceRecharge(); });
    auto showing = showExtend(this, m_store, shown, ExtendProps{.maxWidth = kSheetWidth, .blur = true});
    const QVariant result = co_await std::move(showing);
    // Only a real bool that is true counts as a completed recharge. The type is tested because
    // toBool() would also convert numbers and strings; a sheet closed without a result gives an
    // invalid value and ends here.
    if (!self || result.metaType() != QMetaType::fromType<bool>() || !result.toBool())
        co_return;
    // The records are reread from the store, with no request made here. The loading flag is left
    // alone, since this is not the end of a load.
    applyRecords(m_store.read(userInfoProvider), m_store.read(subscribeInfoProvider), false);
    updateSubscriptionStatus();
}

// Leads to the plans page when there is no plan yet, and to the detail of the current plan
// otherwise. It does nothing while the shop is unavailable or the card offers no action.
QCoro::Task<> ProfileFragment::pressStore()
{
    const SubscriptionFigures &f = m_userCard->figures();
    if (!isShopAvailable() || f.action == SubscriptionAction::none)
        co_return;
    if (!f.hasPlan || !m_subscription) {
        m_store.notifier(navigationActionProvider).toPage(PageLabel::plans);
        co_return;
    }
    // A second press while the plan detail is still being opened is ignored, so it cannot open
    // twice.
    if (m_openingPlan)
        co_return;
    QPointer<ProfileFragment> self(this);
    m_openingPlan = true;
    auto opening = openPlanDetail(this, m_store, m_subscription->plan.id, planDetailChoice(f), true);
    co_await std::move(opening);
    if (self)
        m_openingPlan = false;
}

// The first test that fails decides the message. There is no wait in the body, so it finishes
// within the call and the `kind` reference, often a temporary, stays valid throughout.
QCoro::Task<> ProfileFragment::launchUrl(const QString &kind)
{
    QPointer<ProfileFragment> self(this);
    const AppLocalizations &l = appLocalizations();
    std::optional<QString> failure;
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    // Has to come first, because the tests after it read the configuration. With one present,
    // "group" and an empty `customer` ends in the message about the group address.
    if (!config) {
        failure = l.cannotGetConfigError();
    } else if (kind == QStringLiteral("website") && config->hostSource.isEmpty()) {
        failure = l.cannotGetOfficialWebsiteUrl();
    } else if (kind == QStringLiteral("group") && config->customer.isEmpty()) {
        failure = l.cannotGetGroupUrl();
    } else if (kind != QStringLiteral("website") && kind != QStringLiteral("group")) {
        failure = l.unknownLinkType();
    } else {
        const QUrl url(kind == QStringLiteral("website") ? config->hostSource : config->customer,
                       QUrl::StrictMode);
        // Only web addresses are handed to the desktop: a panel could name any other scheme.
        if (!isOpenableWebAddress(url)) {
            failure = l.unableToOpenLink();
        } else {
            const auto open = accountCentreLinks().openUrl;
            // A supplied opener replaces the desktop's own, and its result is treated the same
            // way.
            const bool opened = open ? open(url) : QDesktopServices::openUrl(url);
            // No browser took it: the address can still be copied and opened elsewhere.
            if (!opened) {
                if (self)
                    showUnopenedLink(url.toString());
                co_return;
            }
        }
    }
    if (failure && self)
        globalState().showNotifier(*failure);
    co_return;
}

// Asks for confirmation and signs out on a yes. The buttons only close the dialog's route with
// true or false; the waiting task below acts on the answer.
QCoro::Task<> ProfileFragment::handleLogout()
{
    QPointer<ProfileFragment> self(this);
    const AppLocalizations &l = appLocalizations();
    auto *message = accountLabel(l.logoutConfirm(), style::TextRole::bodyMedium);
    message->setWordWrap(true);
    auto *cancel = new DialogTextButton(l.cancel());
    cancel->setObjectName(QStringLiteral("logoutCancel"));
    auto *confirm = new AccountButton(AccountButton::Look::filledError, l.confirmLogout());
    confirm->setObjectName(QStringLiteral("logoutConfirm"));
    confirm->setCompact(true);
    auto *frame = new CommonDialog(l.logout(), message, {cancel, confirm});
    frame->setObjectName(QStringLiteral("logoutDialog"));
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
    // Covers both a false and no answer at all, as when the dialog is closed without pressing a
    // button.
    if (confirmed != true)
        co_return;
    auto leaving = signOut();
    co_await std::move(leaving);
}

// The session is cleared first and the login page shown last, so that page never appears over a
// session still in place. Each hook is optional and is skipped when not set.
QCoro::Task<> ProfileFragment::signOut()
{
    // Runs to the end even when the page goes meanwhile: the session must not stay half cleared.
    auto clearing = clearLocalPanelSession();
    co_await std::move(clearing);
    if (const auto reset = accountCentreLinks().resetBadges)
        reset();
    if (const auto clearProfile = panelSessionHooks().clearSubscriptionProfile) {
        // A failure to delete the profile is swallowed, so the tray update and the login page
        // still follow.
        try {
            auto deleting = clearProfile();
            co_await std::move(deleting);
        } catch (...) {
        }
    }
    if (const auto tray = shellHooks().updateTray)
        tray();
    if (const auto show = panelSessionHooks().showLoginPage)
        show();
}
