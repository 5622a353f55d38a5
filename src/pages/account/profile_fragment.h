#pragma once

#include "common/store/subscription.h"
#include "models/remote_config.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "pages/account/account_centre_links.h"
#include "pages/account/profile_gift_card.h"
#include "pages/home/user_subscription_card_figures.h"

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

// The entries of the help-and-support card, in the order they are listed.
enum class SupportEntry {
    orders,
    trafficDetail,
    myTickets,
    customerService,
    officialWebsite,
    joinGroup,
    inviteManagement,
    knowledgeCenter,
    giftCard,
    changePassword,
    tools,
};

// The entries offered for `config` (none: no remote configuration loaded yet) on the mobile view or not.
QList<SupportEntry> supportEntriesFor(const std::optional<RemoteConfig> &config, bool mobileView);

// "a****e.example.com" for "alice@mail.example.com": the first character of the local part, four
// asterisks, the last character of the first domain label and the other labels. A text that is not one
// address ("@" missing or twice) is returned as it is.
QString maskEmail(const QString &address);

// The text of a count badge: none below 1, the count up to 99, "99+" above.
std::optional<QString> badgeText(std::optional<qint64> count);

// Usage above 90 % reads in the error colour, above 70 % in deep orange, else in the primary colour.
FigureTone usageToneOf(double ratio);

// One row of the help-and-support card: an icon (with a red dot when asked and no count is shown), the
// title, a count badge on the error colour, an optional trailing text and a chevron.
class SupportEntryRow : public QAbstractButton
{
    Q_OBJECT

  public:
    SupportEntryRow(SupportEntry entry, const QString &title, QWidget *parent = nullptr);

    SupportEntry entry() const { return m_entry; }
    void setBadge(std::optional<qint64> count, bool dot);
    void setTrailingText(std::optional<QString> text);
    // What the row shows right now.
    std::optional<QString> badgeShown() const { return badgeText(m_count); }
    bool dotShown() const { return m_dot && !badgeText(m_count); }
    std::optional<QString> trailingText() const { return m_trailing; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    SupportEntry m_entry;
    std::optional<qint64> m_count;
    bool m_dot = false;
    std::optional<QString> m_trailing;
};

// The user card: header (avatar, e-mail with its eye toggle, plan chip, expiry chip), wallet strip,
// traffic box (usage, bar, devices, next reset) and the store button.
class ProfileUserCard : public QWidget
{
    Q_OBJECT

  public:
    explicit ProfileUserCard(QWidget *parent = nullptr);

    void setRecords(const std::optional<UserInfo> &user, const std::optional<SubscribeInfo> &subscription);
    const SubscriptionFigures &figures() const { return m_figures; }
    bool emailRevealed() const { return m_revealed; }
    void setEmailRevealed(bool revealed);

    // What the card shows, for its readers.
    QString emailText() const;
    QString planText() const;
    QString expiryText() const;
    QString usageText() const;
    QString percentText() const;
    std::optional<QString> devicesText() const;
    std::optional<QString> resetText() const;
    std::optional<QString> balanceText() const;
    // Null while hidden.
    AccountButton *storeButton() const;
    AccountButton *rechargeButton() const;
    QAbstractButton *eyeButton() const { return m_eye; }
    bool headerInError() const { return m_figures.urgent; }
    FigureTone usageTone() const { return usageToneOf(m_figures.progress); }

  Q_SIGNALS:
    void storePressed();
    void rechargePressed();

  private:
    void rebuild();

    std::optional<UserInfo> m_user;
    std::optional<SubscribeInfo> m_subscription;
    SubscriptionFigures m_figures;
    bool m_revealed = true;
    QWidget *m_body = nullptr;
    QAbstractButton *m_eye = nullptr;
    QPointer<AccountButton> m_store;
    QPointer<AccountButton> m_recharge;
};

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
    // The account signed out or another one signed in: nothing of the one before stays on the page
    // (its records, a typed gift-card code, where the page was scrolled to).
    void forgetAccount();
    void refreshBadges();
    QCoro::Task<> loadDataIfNeeded();
    QCoro::Task<> launchUrl(const QString &kind);
    QCoro::Task<> showRefreshablePage(std::function<RefreshablePage()> make, const QString &title);
    QCoro::Task<> openSheet(const SheetBuilder &builder, const QString &title, int width);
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
