#pragma once

#include "common/store/store.h"
#include "models/order.h"
#include "widgets/card_list_view.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;
class QListView;
class QStackedWidget;

// The orders as the list shows them, with the trade numbers whose cancellation runs.
class OrderListModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<Order> &orders() const { return m_orders; }
    const Order &orderAt(int row) const { return m_orders[row]; }
    void setOrders(QList<Order> orders);
    bool isCancelling(const QString &tradeNo) const { return m_cancelling.contains(tradeNo); }
    bool anyCancelling() const { return !m_cancelling.isEmpty(); }
    void setCancelling(const QString &tradeNo, bool cancelling);
    // Titles follow the panel's dialect.
    bool isPpanel() const { return m_ppanel; }
    void setPpanel(bool ppanel);
    void repaintAll();

  private:
    QList<Order> m_orders;
    QSet<QString> m_cancelling;
    bool m_ppanel = false;
};

// Paints one order card: the status band with icon, title and chip; the period and the amount; the
// trade number with its copy mark; the times; for a waiting order the Cancel and Pay buttons.
class OrderCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    enum class Part { none, tradeNo, cancel, pay };

    using QStyledItemDelegate::QStyledItemDelegate;

    static int cardHeight(const Order &order);
    // The card's amount: the currency symbol and the amount, nothing for one that cannot be read.
    static QString amountText(const Order &order);
    static QRect cardRect(const QRect &row);
    // Where a part of the card sits inside a row's rectangle (empty when the card has none).
    static QRect partRect(const QRect &row, const Order &order, Part part);
    static Part partAt(const QRect &row, const Order &order, const QPoint &point);
    // What the card says to the accessibility bus: its title, status, period, amount and trade number,
    // and as its description the times.
    static QString accessibleName(const Order &order, bool ppanel);
    static QString accessibleDetail(const Order &order);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The angle of the cancel spinners, advanced by the page while a cancellation runs.
    void setSpinnerAngle(int degrees) { m_spinnerAngle = degrees; }

  Q_SIGNALS:
    void partPressed(int row, OrderCardDelegate::Part part);

  private:
    int m_spinnerAngle = 0;
};

// The user's orders as cards, newest as the panel sends them. It has no frame of its own: the account
// centre and the shop put it in a sheet with a refresh action that calls handleRefresh.
class OrdersPage : public QWidget
{
    Q_OBJECT

  public:
    explicit OrdersPage(store::Store &store, QWidget *parent = nullptr);
    ~OrdersPage() override;

    QSize sizeHint() const override { return {450, 720}; }

    // A visible load replaces the list by the spinner until it ends; a silent one keeps the list and
    // changes nothing when it fails. Of loads that overlap, the one started last decides.
    QCoro::Task<> fetchOrders(bool silent = false);
    // A silent load, then a short pause; ignored while one runs.
    QCoro::Task<> handleRefresh();
    QCoro::Task<> cancelOrder(Order order);
    void payOrder(const Order &order);
    void copyTradeNo(const Order &order);

    const QList<Order> &orders() const;
    bool isLoading() const { return m_loading; }
    bool isRefreshing() const { return m_refreshing; }
    const std::optional<QString> &errorText() const { return m_error; }
    bool isCancelling(const QString &tradeNo) const;
    QListView *listView() const { return m_list; }
    QStackedWidget *body() const { return m_body; }
    OrderListModel *model() const { return m_model; }

  private:
    void render();
    // Runs what a press on `part` of row `row`'s card runs.
    void act(int row, OrderCardDelegate::Part part);
    // The copy, Cancel and Pay buttons the card of `order` paints in its row `row`.
    QList<CardListView::CardButton> cardButtons(const Order &order, const QRect &row) const;
    // Delete on a card: the cancel question first.
    QCoro::Task<> askToCancel(int row);

    store::Store &m_store;
    OrderListModel *m_model = nullptr;
    OrderCardDelegate *m_delegate = nullptr;
    QListView *m_list = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_errorLabel = nullptr;
    QTimer m_spinnerTimer;
    QElapsedTimer m_spinnerClock;

    bool m_loading = true;
    bool m_refreshing = false;
    std::optional<QString> m_error;
    // Bumped by every load; a load whose number is no longer the latest drops its result.
    quint64 m_loadGeneration = 0;
};

// The orders in the common scaffold titled "Orders", in a side sheet 450 wide over a blurred backdrop
// (a page on the mobile view). Completes when it closes.
QCoro::Task<> showOrders(QWidget *context, store::Store &store);
