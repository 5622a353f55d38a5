#pragma once

#include "common/clock.h"
#include "common/throttler.h"
#include "models/ticket.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <optional>

class AuthSpinner;
class IconButton;
class OutlinedTextField;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SupportButton;
enum class AppLifecycleState;
namespace store {
class Store;
} // namespace store

// One ticket with its conversation: polled every 8 s while it is open, with a reply bar and a close
// button (no confirmation here). The body of its sheet; barActions() goes in the bar.
class TicketDetailPage : public QWidget
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds pollInterval{8'000};
    static constexpr std::chrono::milliseconds actionDebounce{2'000};
    static constexpr std::chrono::milliseconds scrollDuration{300};

    TicketDetailPage(qint64 ticketId, SheetType type, QWidget *parent = nullptr);
    // The side sheet that shows it is as wide as the sheet allows.
    QSize sizeHint() const override { return {450, 720}; }
    ~TicketDetailPage() override;

    // Close (only while the ticket is open) and refresh.
    QWidget *barActions() const { return m_actions; }

    QCoro::Task<> fetchTicketDetail(bool initial = false);
    QCoro::Task<> silentPoll();
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_pollTimer.isActive(); }
    QCoro::Task<> submitReply();
    QCoro::Task<> closeTicket();
    void scrollToBottom();
    void onLifecycleStateChanged(AppLifecycleState state);
    // "Unknown time" for 0 or less, else local "yyyy-MM-dd HH:mm".
    static QString formatDateTime(qint64 seconds);

    qint64 ticketId() const { return m_ticketId; }
    const std::optional<Ticket> &ticket() const { return m_ticket; }
    bool isLoading() const { return m_loading; }
    bool isSending() const { return m_sending; }
    const std::optional<QString> &errorText() const { return m_error; }
    OutlinedTextField *replyField() const { return m_reply; }
    SupportButton *sendButton() const { return m_send; }
    IconButton *closeButton() const { return m_closeButton; }
    QWidget *replyBar() const { return m_replyBar; }
    QScrollArea *messageList() const { return m_scroll; }
    // Bumped every time the list is asked to scroll to its end.
    int scrollRequests() const { return m_scrollRequests; }
    // A conversation of long messages is built over several passes of the event loop, apart from the
    // list, which shows the previous one (or the spinner) until it is whole.
    bool isBuilding() const { return !m_building.isNull(); }

  private:
    bool checkDebounce();
    void redraw();
    void startConversation();
    // Builds the next messages of the conversation under way, as many as one pass can hold; true
    // when that made it whole and put it in the list.
    bool buildMessages();
    void addMessage(QVBoxLayout *column, const TicketMessage &message, bool first);
    void scrollToBottomAfterFrame();

    qint64 m_ticketId;
    SheetType m_type;
    std::optional<Ticket> m_ticket;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_sending = false;
    Throttler m_actionGuard;
    Timer m_pollTimer;
    bool m_pollInFlight = false;
    qsizetype m_lastMessageCount = 0;
    int m_scrollRequests = 0;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_stateBox = nullptr;
    QWidget *m_content = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_conversation = nullptr;
    QWidget *m_replyBar = nullptr;
    OutlinedTextField *m_reply = nullptr;
    SupportButton *m_send = nullptr;
    QWidget *m_actions = nullptr;
    IconButton *m_closeButton = nullptr;
    QPointer<QVariantAnimation> m_scrollAnimation;
    std::optional<Ticket> m_shownTicket;
    QPointer<QWidget> m_building;
    std::optional<Ticket> m_buildTicket;
    qsizetype m_nextMessage = 0;
    bool m_scrollWhenBuilt = false;
};

// Shows the detail of `ticketId` in a side sheet 450 wide over a blurred backdrop (a page on the mobile
// view); completes when it closes (true when the ticket was closed there).
QCoro::Task<QVariant> showTicketDetail(QWidget *anchor, store::Store &store, qint64 ticketId);
