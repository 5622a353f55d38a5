#pragma once

#include "common/store/subscription.h"
#include "models/commission.h"
#include "models/invite.h"
#include "models/user_info.h"
#include "pages/account/commission_records_list.h"
#include "pages/account/invite_codes_list.h"
#include "pages/account/invite_qr_dialog.h"
#include "providers/status_manager.h"
#include "widgets/sheet.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

namespace store {
class Store;
} // namespace store

class AccountButton;
class PagedView;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class ModalRoute;

// Parses the transfer amount: a decimal number above 0 gives its cents (× 100, halves away from zero);
// anything else nothing.
std::optional<qint64> transferAmountCents(const QString &input);

// The invitation and commission page: the account card (balance, commission, transfer, withdraw), the
// invitation statistics, and a card with the invitation codes and the commission records. Everything
// comes from the panel; nothing is kept when the page closes.
class InviteCodePage : public QWidget
{
    Q_OBJECT

  public:
    enum class View { loading, error, empty, content };
    enum class CommissionView { loading, error, records, empty };

    static constexpr int maxCodes = 10;
    static constexpr std::chrono::milliseconds createThrottle{3000};
    static constexpr std::chrono::milliseconds actionThrottle{2000};
    static constexpr int tabBarHeight = 44;
    static constexpr int tabPageHeight = 380;

    explicit InviteCodePage(store::Store &store, QWidget *parent = nullptr);
    ~InviteCodePage() override;

    // The page framed for the form it is shown in, titled "Invite management" with its refresh action.
    static QWidget *inSheet(SheetType type, store::Store &store);

    View view() const;
    CommissionView commissionView() const;
    std::optional<QString> errorText() const { return m_error; }
    std::optional<QString> commissionErrorText() const { return m_commissionError; }
    const std::optional<InviteCodeResponse> &inviteData() const { return m_data; }
    const std::optional<UserInfo> &userInfo() const { return m_user; }
    const std::optional<CommissionRecordsResponse> &commissionData() const { return m_commission; }

    // The tab the pages last came to rest on (0 codes, 1 commission records).
    int currentTab() const { return m_tab; }
    // Moves to a tab as a tap on it does.
    void setCurrentTab(int tab);
    PagedView *tabPages() const { return m_tabPages; }

    QCoro::Task<> fetchData();
    QCoro::Task<> fetchCommissionRecords();
    // Pulling the main content down: the main data, then the commission records when loaded once.
    QCoro::Task<> pullMainContent();
    // The title bar's refresh: the main data and, when loaded once, the commission records.
    void refreshAll();
    QCoro::Task<> createInviteCode();
    QCoro::Task<> copyInviteCode(QString code);
    // Opens the QR dialog and returns it at once.
    InviteQrDialog *showQRCodeDialog(const QString &code);
    QCoro::Task<> saveQrImage(QPointer<InviteQrDialog> dialog);
    QCoro::Task<> handleWithdrawButtonClick();
    QCoro::Task<> handleTransferButtonClick();

    // The side sheet gives the page the width it asks for (at most the sheet's 450).
    QSize sizeHint() const override { return {450, 720}; }

    QAbstractButton *refreshButton() const { return m_refresh; }
    // Null while hidden.
    AccountButton *createButton() const;
    AccountButton *transferButton() const { return m_transferButton; }
    AccountButton *withdrawButton() const { return m_withdrawButton; }
    QAbstractButton *retryButton() const { return m_retry; }
    // The four statistics as shown: invited, rate, total, pending.
    QStringList statisticsTexts() const;
    QStringList codeTexts() const;
    // Null while no code is listed.
    InviteCodesList *codesList() const { return m_codesList; }
    QListView *commissionList() const { return m_commissionList; }
    CommissionRecordsModel *commissionModel() const { return m_commissionModel; }
    bool isWithdrawBusy() const { return m_withdrawBusy; }
    bool isTransferBusy() const { return m_transferBusy; }

  private:
    void showState();
    // The pages came to rest on `tab`.
    void handleTabChange(int tab);
    void rebuildContent();
    void showCommissionState();
    void syncActionButtons();
    QCoro::Task<> showWithdrawDialog();
    QCoro::Task<> showTransferDialog();
    // Runs one of the commission actions: refused with a notice within the throttle of the last start, ignored
    // while one runs; the buttons follow the busy flag.
    QCoro::Task<> runThrottledAction(std::optional<std::chrono::milliseconds> InviteCodePage::*last,
                                     bool InviteCodePage::*busy, QCoro::Task<> (InviteCodePage::*flow)());
    QCoro::Task<> submitWithdraw(QPointer<ModalRoute> route, QWidget *form);
    QCoro::Task<> submitTransfer(QPointer<ModalRoute> route, QWidget *form);
    void setFormSubmitting(QWidget *form, ModalRoute *route, bool submitting);
    static void toast(const QString &text,
                      std::chrono::milliseconds duration = std::chrono::milliseconds(3000));

    store::Store &m_store;
    int m_tab = 0;
    // The tab the pages are moving to after a tap, until they are at rest.
    std::optional<int> m_tappedTab;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<InviteCodeResponse> m_data;
    std::optional<UserInfo> m_user;
    std::optional<std::chrono::milliseconds> m_lastCreate;
    bool m_commissionLoading = false;
    std::optional<QString> m_commissionError;
    std::optional<CommissionRecordsResponse> m_commission;
    std::optional<std::chrono::milliseconds> m_lastWithdraw;
    std::optional<std::chrono::milliseconds> m_lastTransfer;
    bool m_withdrawBusy = false;
    bool m_transferBusy = false;
    quint64 m_generation = 0;
    quint64 m_commissionGeneration = 0;

    // Lives in the frame's bar, which a page frame may delete before the page.
    QPointer<QAbstractButton> m_refresh;
    QStackedLayout *m_states = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorLabel = nullptr;
    QAbstractButton *m_retry = nullptr;
    QWidget *m_emptyView = nullptr;
    class QScrollArea *m_contentView = nullptr;
    QWidget *m_content = nullptr;
    AccountButton *m_transferButton = nullptr;
    AccountButton *m_withdrawButton = nullptr;
    QPointer<AccountButton> m_createButton;
    QList<QLabel *> m_statLabels;
    QPointer<InviteCodesList> m_codesList;
    QStackedLayout *m_commissionStates = nullptr;
    QLabel *m_commissionHeader = nullptr;
    QLabel *m_commissionErrorLabel = nullptr;
    QListView *m_commissionList = nullptr;
    CommissionRecordsModel *m_commissionModel = nullptr;
    PagedView *m_tabPages = nullptr;
    QList<QAbstractButton *> m_tabButtons;
    store::Subscription m_currencyListen;
};
