#pragma once

#include "common/store/subscription.h"
#include "models/plan.h"
#include "pages/home/user_subscription_card_figures.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace store {
class Store;
} // namespace store

class QLabel;
class HomeCardSpinner;
class SubscriptionActionButton;
class SubscriptionActionSection;
class SubscriptionInfoTile;
class SubscriptionUsageBar;

// The panel operations the subscription card starts. Process-wide; tests replace members and restore
// them afterwards.
struct SubscriptionCardServices
{
    // Whether a panel session token is held.
    std::function<bool()> hasSession;
    // PanelAction::refreshPanelDataSilently.
    std::function<QCoro::Task<>(store::Store &, bool force, bool includeSubscribe, bool swallowErrors)>
        refreshPanelData;
    std::function<QCoro::Task<PlanDetail>(qint64 planId)> fetchPlanDetail;
    std::function<QCoro::Task<>()> startNextSubscriptionPeriod;
    // Opens the purchase page of a plan as `choice` asks (the traffic-reset option first, a renewal).
    std::function<void(QWidget *context, store::Store &, const PlanDetail &, const PlanDefaultChoice &choice)>
        showPlanDetail;
    // Clears the local session and returns to sign-in.
    std::function<QCoro::Task<>()> navigateToLogin;
};
SubscriptionCardServices &subscriptionCardServices();

// Opens the purchase page of the plan `planId` over `context`: a loading dialog that cannot be dismissed
// while the plan is fetched (at most 30 s), then showPlanDetail. A plan the panel no longer has switches
// to the plans (when the shop is offered) and says so; with `leaveOnExpiredSession` a refused session
// returns to sign-in; any other failure is told as "Failed to get plan info: " and the reason.
QCoro::Task<> openPlanDetail(QWidget *context, store::Store &store, qint64 planId, PlanDefaultChoice choice,
                             bool leaveOnExpiredSession);

// The plan-and-usage block of the start page: expiry, traffic used of the total with a usage bar and a
// percentage, the reset countdown, and at most two buttons (buy, renew or buy the reset package; start
// the next period early). Keeps the subscription status in step with every new subscription record.
// When first shown it asks for fresh panel data: visibly when nothing is cached, silently otherwise.
class UserSubscriptionCard : public QWidget
{
    Q_OBJECT

  public:
    enum class View { loading, error, content };

    explicit UserSubscriptionCard(store::Store &store, QWidget *parent = nullptr);
    ~UserSubscriptionCard() override;

    // Colour of the figures and of the usage bar while nothing is urgent.
    void setAccentColor(const QColor &color);
    QColor accentColor() const;

    View view() const;
    // The figures on screen, from the held record.
    const SubscriptionFigures &figures() const { return m_figures; }
    QColor usageColor() const;
    QColor expiryColor() const;
    // Null when hidden.
    SubscriptionActionButton *actionButton() const;
    SubscriptionActionButton *advanceButton() const;
    QWidget *retryButton() const;
    SubscriptionActionSection *actionSection() const { return m_actions; }
    bool isAdvancingPeriod() const { return m_isAdvancingPeriod; }

    // The card's visible load (the retry pill does this).
    QCoro::Task<> fetchData(bool silent = false);
    // What the action button does; the button's press calls it.
    QCoro::Task<> pressAction();
    // The early-renewal button's press: confirmation, request, refresh.
    QCoro::Task<> advanceNextPeriod();

  protected:
    void changeEvent(QEvent *event) override;

  private:
    QCoro::Task<> loadDataIfNeeded();
    void updateSubscriptionStatus();
    void setLoading(bool loading, std::optional<QString> error = std::nullopt);
    void refresh();
    void applyTheme();
    // The fixed texts, in the language in force.
    void applyTexts();
    QCoro::Task<> navigateToPlanDetail(qint64 planId);
    QColor toneColor(FigureTone tone) const;
    void showAdvanceNextPeriodError(const std::exception_ptr &error);

    store::Store &m_store;
    std::optional<QColor> m_accentColor;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    bool m_isAdvancingPeriod = false;
    bool m_openingPlan = false;
    SubscriptionFigures m_figures;
    store::Subscription m_infoWatch;
    store::Subscription m_infoListen;

    QWidget *m_loadingRow = nullptr;
    QWidget *m_errorBlock = nullptr;
    QWidget *m_retry = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_content = nullptr;
    SubscriptionActionSection *m_actions = nullptr;
    SubscriptionInfoTile *m_expiryTile = nullptr;
    SubscriptionInfoTile *m_usageTile = nullptr;
    SubscriptionUsageBar *m_bar = nullptr;
    QLabel *m_percent = nullptr;
    QWidget *m_resetRow = nullptr;
    QWidget *m_resetIcon = nullptr;
    QLabel *m_resetLabel = nullptr;
};
