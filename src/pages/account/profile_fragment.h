#pragma once

#include "common/store/subscription.h"
#include "models/remote_config.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "pages/account/account_centre_links.h"
#include "pages/account/profile_gift_card.h"
#include "pages/account/profile_user_card.h"
#include "pages/account/support_entry_row.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace store {
class Store;
} // namespace store

class AccountButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class CommonScaffold;

// The account centre ("My"): the user card, the help-and-support card and the sign-out card, over a
// loading, an error and an empty state. It fetches nothing itself: it asks the panel refresh for fresh
// data and shows what the account state holds, following every later change.
class ProfileFragment : public QWidget
{
    Q_OBJECT

  public:
    enum class View { loading, error, empty, content };

    explicit ProfileFragment(store::Store &store, QWidget *parent = nullptr);
    ~ProfileFragment() override;

    View view() const;
    std::optional<QString> errorText() const { return m_error; }
    const std::optional<UserInfo> &shownUser() const { return m_user; }
    const std::optional<SubscribeInfo> &shownSubscription() const { return m_subscription; }

    // A refresh: visible (spinner, forced, failures shown while nothing is held) or silent.
    QCoro::Task<> fetchData(bool immediate = false, bool silent = false);
    // The session is gone: back to sign-in.
    QCoro::Task<> handleAuthExpired();
    // The sign-out card: asks, then signs out.
    QCoro::Task<> handleLogout();
    // The sign-out itself, in its order: session, badges, subscription profile, tray, sign-in page.
    QCoro::Task<> signOut();
    // What a tap on an entry does.
    QCoro::Task<> openEntry(SupportEntry entry);
    QCoro::Task<> openBalanceRecharge();
    // The store button's tap: the plans, or the detail of the current plan.
    QCoro::Task<> pressStore();

    CommonScaffold *scaffold() const { return m_scaffold; }
    QAbstractButton *refreshButton() const { return m_refresh; }
    ProfileUserCard *userCard() const { return m_userCard; }
    ProfileGiftCardRedeem *giftCard() const { return m_giftCard; }
    QList<SupportEntry> shownEntries() const;
    // Null when the entry is not shown.
    SupportEntryRow *entryRow(SupportEntry entry) const;
    QAbstractButton *logoutRow() const { return m_logout; }
    QAbstractButton *retryButton() const { return m_retry; }
    QAbstractButton *errorLogoutButton() const { return m_errorLogout; }

  private:
    void applyRecords(const std::optional<UserInfo> &user, const std::optional<SubscribeInfo> &subscription,
                      bool endLoading);
    void setLoading(bool loading, std::optional<QString> error = std::nullopt);
    void updateSubscriptionStatus();
    void showState();
    void rebuildContent();
    // Controls made after the page (a new account's, another language's) join the end of the window's
    // Tab chain, past the side bar: the page's stops are put back one after the other, in reading order.
    void orderTabStops();
    // The account signed out or another one signed in: nothing of the one before stays on the page
    // (its records, a typed gift-card code, where the page was scrolled to).
    void forgetAccount();
    void refreshBadges();
    QCoro::Task<> loadDataIfNeeded();
    QCoro::Task<> launchUrl(const QString &kind);
    // The titles are asked again after every change of language.
    QCoro::Task<> showRefreshablePage(std::function<RefreshablePage()> make, std::function<QString()> title);
    QCoro::Task<> openSheet(const SheetBuilder &builder, std::function<QString()> title, int width);
    QString entryTitle(SupportEntry entry) const;

    store::Store &m_store;
    std::optional<UserInfo> m_user;
    std::optional<SubscribeInfo> m_subscription;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_mobile = false;

    CommonScaffold *m_scaffold = nullptr;
    QAbstractButton *m_refresh = nullptr;
    QStackedLayout *m_states = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QWidget *m_emptyView = nullptr;
    QScrollArea *m_contentView = nullptr;
    class QLabel *m_errorLabel = nullptr;
    QAbstractButton *m_retry = nullptr;
    QAbstractButton *m_errorLogout = nullptr;
    ProfileUserCard *m_userCard = nullptr;
    QPointer<ProfileGiftCardRedeem> m_giftCard;
    QWidget *m_supportCard = nullptr;
    QList<SupportEntryRow *> m_rows;
    QList<SupportEntry> m_entries;
    QAbstractButton *m_logout = nullptr;
    bool m_openingPlan = false;

    store::Subscription m_userListen;
    store::Subscription m_subscriptionListen;
    store::Subscription m_currencyListen;
    store::Subscription m_configListen;
    store::Subscription m_mobileListen;
    QMetaObject::Connection m_badgeWatch;
};
