#pragma once

#include "common/clock.h"
#include "common/color_scheme.h"
#include "common/throttler.h"
#include "models/ticket.h"
#include "widgets/card_list_view.h"
#include "widgets/sheet.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <utility>
#include <QWidget>
#include <chrono>
#include <optional>

class QStackedLayout;
class SupportButton;
class IconButton;
class AuthSpinner;
enum class AppLifecycleState;
namespace store {
class Store;
} // namespace store

// The tickets as the list shows them, with the ids that carry the unread dot.
class TicketListModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<Ticket> &tickets() const { return m_tickets; }
    const Ticket &ticketAt(int row) const { return m_tickets[row]; }
    void setTickets(QList<Ticket> tickets);
    bool isUnread(qint64 id) const { return m_unread.contains(id); }
    void setUnread(QSet<qint64> ids);
    bool isClosing() const { return m_closing; }
    void setClosing(bool closing);
    // Whether any ticket carries a conversation (the cards then keep room for the last message).
    bool showsMessages() const { return m_showsMessages; }

  private:
    void repaintAll();

    QList<Ticket> m_tickets;
    QSet<qint64> m_unread;
    bool m_closing = false;
    bool m_showsMessages = false;
};

// Paints one ticket card: the priority band with the creation time, the bold subject with the unread
// dot, the status chip or the "Close ticket" button, and the last message on at most two lines.
class TicketCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int cardHeight(bool withMessage);
    // The card inside a row's rectangle, and its close button (empty for a ticket that is not open).
    static QRect cardRect(const QRect &row);
    static QRect closeButtonRect(const QRect &row, const Ticket &ticket);
    // The priority band's colour (painted at half strength over the card) and its text colour: high the
    // error family, medium the secondary, anything else the primary.
    static std::pair<QColor, QColor> priorityColors(qint64 level, const ColorScheme &colors);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

  Q_SIGNALS:
    void cardPressed(int row);
    void closePressed(int row);
};

// "My tickets": the user's tickets, kept fresh by a silent poll every 15 s while the window is active,
// with creating, closing and opening a ticket. The body of its sheet; refreshAction() goes in the bar.
class TicketListPage : public QWidget
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds pollInterval{15'000};
    static constexpr std::chrono::milliseconds actionDebounce{2'000};

    explicit TicketListPage(store::Store &store, QWidget *parent = nullptr);
    ~TicketListPage() override;

    // The side sheet that shows it is as wide as the sheet allows.
    QSize sizeHint() const override { return {450, 720}; }

    // The bar's refresh button (a small spinner while a refresh shows).
    QWidget *refreshAction() const { return m_refreshBox; }

    // The visible load; `initial` only for the first one.
    QCoro::Task<> fetchTickets(bool initial = false);
    QCoro::Task<> silentPoll();
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_pollTimer.isActive(); }
    // A poll request is on its way (the timer fired, the answer has not come yet).
    bool isPollInFlight() const { return m_pollInFlight; }
    QCoro::Task<> createTicket();
    QCoro::Task<> closeTicket(Ticket ticket);
    // Opens the detail of the ticket and reloads when it closes.
    QCoro::Task<> openTicket(Ticket ticket);
    // The 2-second guard shared by create and close; records the time when it accepts.
    bool checkDebounce();
    void onLifecycleStateChanged(AppLifecycleState state);

    const QList<Ticket> &tickets() const { return m_model->tickets(); }
    const QSet<qint64> &unreadIds() const { return m_unread; }
    bool isLoading() const { return m_loading; }
    bool isRefreshing() const { return m_refreshing; }
    bool isCreating() const { return m_creating; }
    bool isClosing() const { return m_closing; }
    const std::optional<QString> &errorText() const { return m_error; }
    CardListView *listView() const { return m_list; }
    SupportButton *createButton() const { return m_fab; }
    TicketListModel *model() const { return m_model; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void applyTickets(QList<Ticket> tickets, bool clearUnread);
    void redraw();
    void placeFab();

    store::Store &m_store;
    TicketListModel *m_model = nullptr;
    TicketCardDelegate *m_delegate = nullptr;
    CardListView *m_list = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_stateBox = nullptr;
    SupportButton *m_fab = nullptr;
    QWidget *m_refreshBox = nullptr;
    IconButton *m_refreshButton = nullptr;
    AuthSpinner *m_refreshSpinner = nullptr;

    QSet<qint64> m_unread;
    bool m_loading = true;
    bool m_refreshing = false;
    std::optional<QString> m_error;
    bool m_creating = false;
    bool m_closing = false;
    Throttler m_actionGuard;
    Timer m_pollTimer;
    bool m_pollInFlight = false;
    bool m_fetchInFlight = false;
};

// Opens "My tickets" from the account page: the unread reply counts as seen, then the list shows in a
// side sheet 450 wide over a blurred backdrop (a page on the mobile view). Completes when it closes.
QCoro::Task<> openTicketList(QWidget *anchor, store::Store &store);
// The list framed for its sheet, titled "My tickets" with the refresh action in the bar.
QWidget *buildTicketList(store::Store &store, SheetType type);
