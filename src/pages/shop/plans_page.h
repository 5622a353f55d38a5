#pragma once

#include "models/shop_pricing.h"
#include "widgets/accessible_control.h"
#include "widgets/style_tokens.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class Animation;
class CommonScaffold;
class IconButton;
class IconView;
class PagedView;
class PlansFilterBar;
class HomeCardSpinner;
class QGridLayout;
class QLabel;
class QPushButton;
class ShopButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ShopBusyButton;
namespace store {
class Store;
}

// One plan of the plans page: name and stock, the price of the chosen period, the period chips, the
// description and the buy button. To the bus it is a group named by what Buy buys (the plan, the price
// and the period chosen), and Buy is described by the same words.
class PlanCard : public QFrame, public AccessibleControl
{
    Q_OBJECT

  public:
    PlanCard(const Plan &plan, QList<PlanPriceOption> options, std::optional<PlanContent> content, bool fill,
             QWidget *parent = nullptr);

    qint64 planId() const { return m_plan.id; }
    int selectedIndex() const { return m_selected; }
    void selectOption(int index);
    // The selected option, none when the plan has no price.
    std::optional<PlanPriceOption> selectedOption() const;
    // The detail of this plan is being fetched: the buy button turns and is disabled.
    void setLoading(bool loading);
    ShopBusyButton *buyButton() const { return m_buy; }
    int chipColumns() const { return m_chipColumns; }
    // How far the chip's look has moved towards that of the selected chip (0 to 1).
    qreal chipSelection(int index) const;

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    // The plan's name, the price and the period of the chosen option ("Price pending" without one).
    QString accessibleText() const override;

  Q_SIGNALS:
    // The period key and months of the selected option.
    void buyRequested(qint64 planId, const QString &periodType, int periodMonths);

  protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void syncPrice();
    void layoutChips();
    void applyChipLook(int index);
    void placeChipCheck();

    Plan m_plan;
    QList<PlanPriceOption> m_options;
    int m_selected = 0;
    int m_chipColumns = 4;
    QLabel *m_price = nullptr;
    QLabel *m_suffix = nullptr;
    QWidget *m_chipArea = nullptr;
    QList<ShopButton *> m_chips;
    // Each chip's way to the selected look, and the check on the selected chip.
    QList<Animation *> m_chipLooks;
    IconView *m_chipCheck = nullptr;
    ShopBusyButton *m_buy = nullptr;
};

// The shop's entry: the plan list in three tabs (all, periodic, one-time), each plan as a card; a card's
// buy fetches the plan's detail and opens the plan detail page.
class PlansPage : public QWidget
{
    Q_OBJECT

  public:
    enum class Filter { all, periodic, onetime };

    explicit PlansPage(store::Store &store, QWidget *parent = nullptr);

    // Loads the plan list; the latest load started wins, earlier ones are dropped when they end.
    QCoro::Task<> load();
    // The refresh action: ignored while one runs.
    QCoro::Task<> refresh();
    // Fetches the plan's detail and opens it with the chosen period.
    QCoro::Task<> openPlanDetail(qint64 planId, std::optional<QString> periodType, std::optional<int> periodMonths);

    // Moves the pages to the filter's tab (nothing when they are already there).
    void switchFilter(Filter filter);
    // The tab the pages are on (rounded while they move) and their exact position.
    Filter filter() const;
    qreal pagePosition() const;
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QList<Plan> &plans(Filter filter) const;
    const QSet<qint64> &detailLoading() const { return m_detailLoading; }
    // The cards of a tab, in order.
    QList<PlanCard *> cards(Filter filter) const;
    // Two columns above the breakpoint.
    int columns() const;
    PlansFilterBar *filterBar() const { return m_filterBar; }
    PagedView *pages() const { return m_pages; }
    QStackedWidget *body() const { return m_body; }

  Q_SIGNALS:
    // A plan detail page was opened (after its detail arrived).
    void planDetailOpened(qint64 planId);

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void showState();
    void rebuildTabs();
    void setDetailLoading(qint64 planId, bool loading);
    void syncFilterBar();
    // Every text of the page again in the language now chosen.
    void retranslate();
    // The price options of every plan, with period labels in the language now chosen.
    void priceOptions();

    store::Store &m_store;
    CommonScaffold *m_scaffold = nullptr;
    IconButton *m_refreshButton = nullptr;
    HomeCardSpinner *m_refreshSpinner = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_tabsView = nullptr;
    QWidget *m_filterBand = nullptr;
    PlansFilterBar *m_filterBar = nullptr;
    PagedView *m_pages = nullptr;
    QList<QScrollArea *> m_tabScrolls;

    bool m_loading = true;
    bool m_refreshing = false;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QList<Plan> m_all;
    QList<Plan> m_periodic;
    QList<Plan> m_onetime;
    QHash<qint64, PlanContent> m_contents;
    QHash<qint64, QList<PlanPriceOption>> m_options;
    QSet<qint64> m_detailLoading;
    int m_builtColumns = 0;
};

// Opens the plan detail page of `plan` on the navigator above `context`.
void showPlanDetailPage(QWidget *context, store::Store &store, const PlanDetail &plan, PlanDefaultChoice choice);
// Makes the navigation's "Plans" item build the plans page and lets the start page's subscription card
// open the plan detail page.
void registerShopPages(store::Store &store);
