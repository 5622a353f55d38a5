#pragma once

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/shop_pricing.h"
#include "providers/status_manager.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

class CommonScaffold;
class HomeCardSpinner;
class IconButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ShopBusyButton;

// Sells one plan: its periods (or PPanel billing options with the panel's previews), the traffic-reset
// package when the subscription qualifies, a coupon, the payment summary and Buy now, which creates the
// order (legacy panel) and opens the payment page.
class PlanDetailPage : public QWidget
{
    Q_OBJECT

  public:
    PlanDetailPage(store::Store &store, PlanDetail plan, PlanDefaultChoice choice, QWidget *parent = nullptr);
    ~PlanDetailPage() override;

    // Prices come from the panel's previews: a PPanel panel and a plan with billing options.
    bool usesPreviews() const;
    QList<PlanDetailOption> options() const;
    const std::optional<PlanDetailOption> &selectedOption() const { return m_selection.selected; }
    void selectOption(const QString &type);
    const std::optional<Coupon> &checkedCoupon() const { return m_coupon; }
    // The tone of the last message the page showed.
    MessageTone lastMessageTone() const { return m_lastTone; }
    // The reason the last coupon was refused, in the language now chosen.
    std::optional<QString> couponError() const;
    const QMap<qint64, PpanelOrderPre> &previews() const { return m_previews; }
    // The billing quantities whose amount is being worked out: the panel's preview of it, or, for one the
    // panel has not previewed, the gift balance it depends on.
    QSet<qint64> previewLoadingQuantities() const;
    // The user's gift balance is being read.
    bool readsGiftBalance() const { return m_giftReads > 0; }
    // Columns of the price grid: two up to the breakpoint, three above.
    int priceColumns() const;
    int priceCellHeight() const;

    QLineEdit *couponInput() const { return m_couponInput; }
    ShopBusyButton *checkButton() const { return m_check; }
    ShopBusyButton *buyButton() const { return m_buy; }
    QWidget *summary() const { return m_summaryHolder; }
    QWidget *priceGrid() const { return m_gridHolder; }

    QCoro::Task<> checkCoupon();
    QCoro::Task<> refreshData();
    QCoro::Task<> buyNow();
    QCoro::Task<> loadPreviews(std::optional<QString> coupon = std::nullopt);

  Q_SIGNALS:
    // The payment page was pushed with these arguments.
    void paymentOpened(const PaymentPageArgs &args);
    // A message went to the status bar.
    void messageShown(const QString &text);

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    MessageTone m_lastTone = MessageTone::plain;
    void onSubscribeInfo();
    // Every text of the page again in the language now chosen.
    void retranslate();
    void render();
    void renderGrid();
    QWidget *priceCard(const PlanDetailOption &option, bool selected, int width, int height);
    // The confirmed coupon as `option` is sold with it: none for the PPanel traffic reset, whose order
    // takes no coupon.
    std::optional<Coupon> couponFor(const PlanDetailOption &option) const;
    // The billing quantities the panel previews (none outside preview mode).
    QList<qint64> previewQuantities() const;
    void setPreviewsLoading(const QList<qint64> &quantities);
    // Keeps the answered previews (a quantity without an answer keeps its earlier one) and ends their
    // loading.
    void storePreviews(const QList<qint64> &quantities, const QList<std::optional<PpanelOrderPre>> &answers);
    // Whether the panel took the coupon in every preview asked.
    QCoro::Task<bool> checkCouponInPreviews(QString code);
    // Reads the user's gift balance afresh; the text of the read's failure, none when it succeeded.
    QCoro::Task<std::optional<QString>> readGiftBalance();
    // The gift balance the PPanel prices take: none while it is not known (0 without a sign-in, where
    // there is no account to read it from).
    std::optional<qint64> knownGiftBalance() const;
    void setRefreshing(bool refreshing);
    void notify(const QString &text, std::optional<MessageAction> action = std::nullopt,
                MessageTone tone = MessageTone::plain,
                std::chrono::milliseconds duration = StatusManager::messageDuration);

    store::Store &m_store;
    PlanDetail m_plan;
    PlanDefaultChoice m_choice;
    PlanSelection m_selection;
    std::optional<Coupon> m_coupon;
    std::optional<QString (MessageAccessors::*)() const> m_couponError;
    bool m_checking = false;
    bool m_creating = false;
    bool m_refreshing = false;
    std::optional<std::chrono::milliseconds> m_lastRefreshAt;
    QMap<qint64, PpanelOrderPre> m_previews;
    QSet<qint64> m_previewLoading;
    // What the gift balance pays of an order depends on how much of it there is: the page reads it afresh
    // rather than trusting a record of another moment.
    std::optional<qint64> m_giftBalance;
    int m_giftReads = 0;
    int m_gridColumns = 0;

    CommonScaffold *m_scaffold = nullptr;
    IconButton *m_refreshButton = nullptr;
    HomeCardSpinner *m_refreshSpinner = nullptr;
    QWidget *m_gridHolder = nullptr;
    QWidget *m_noticeHolder = nullptr;
    QWidget *m_couponBoxHolder = nullptr;
    QWidget *m_summaryHolder = nullptr;
    QLineEdit *m_couponInput = nullptr;
    QLabel *m_couponErrorLabel = nullptr;
    ShopBusyButton *m_check = nullptr;
    ShopBusyButton *m_buy = nullptr;
    store::Subscription m_infoWatch;
};
