/*
 * Shows one ticket as a scrolling conversation with a reply bar and keeps it current by polling. A
 * successful fetch stores the ticket in m_ticket and calls redraw(), which chooses between
 * spinner, error and conversation and starts a build when the ticket is neither shown nor being
 * built. buildMessages() makes the bubbles in slices on the event loop and swaps the whole
 * conversation in at the end. The coroutines hold a QPointer to the page, because it can be
 * deleted while they wait. m_lastMessageCount lets a poll see whether messages were added.
 */
#include "pages/support/ticket_detail_page.h"

#include "api/api_service.h"
#include "common/common_print.h"
#include "common/date_time_ext.h"
#include "common/exception_text.h"
#include "l10n/app_localizations.h"
#include "manager/app_state_manager.h"
#include "pages/support/support_hooks.h"
#include "pages/support/support_kit.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_section.h"
#include "widgets/network_image.h"
#include "widgets/outlined_text_field.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/reading_text_view.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// What a message bubble shows of a message at most.
constexpr qsizetype maxShownMessageChars = 8'000;
// How much of a conversation one pass of the event loop builds: its messages' characters, a picture
// counted as a short message. A message shown whole takes a pass of its own; a conversation of short
// messages is built in the pass that brought it.
constexpr qsizetype charsPerPass = 8'000;
// One pass holds 31 pictures: 31 * 256 = 7,936, and one more would make 8,192, which is over the
// 8,000 of a pass.
constexpr qsizetype pictureChars = 256;

// The weight follows what is shown, not what was sent: a text of 50,000 characters counts as
// 8,000.
qsizetype buildWeight(const TicketMessage &message)
{
    return message.isImage ? pictureChars : qMin(message.message.size(), maxShownMessageChars);
}

// Plain text format keeps markup in a subject or message from being interpreted. The font and
// colour are set once; a theme change reaches these labels because the conversation is built
// again.
QLabel *plainLabel(const QString &text, style::TextRole role, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style::Theme::current().font(role));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A message's text at the fixed width it is given, read like any document: Tab reaches it and the arrows
// move a caret through its lines, the conversation following it. It is as high as its text at that width,
// measured once when it is made (the text of a message never changes: a new conversation makes new views)
// and again when the font changes.
class MessageText : public ReadingTextView
{
  public:
    MessageText(const QString &text, const QFont &font, int width, QWidget *parent)
        : ReadingTextView(parent), m_source(text)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The view and its viewport stay unfilled so that the colour of the bubble shows through.
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        // A margin would take room from the text on each side, and the width worked out from the
        // font would then be too small for it.
        document()->setDocumentMargin(0);
        setFont(font);
        // The width must be set before measure(), which breaks and lays out the text at width().
        setFixedWidth(width);
        measure();
    }
    // The text as shown (with the breaks a run wider than the view needs).
    QString text() const { return toPlainText(); }

  protected:
    bool growsWithText() const override { return true; }
    void changeEvent(QEvent *event) override
    {
        ReadingTextView::changeEvent(event);
        // (Joining the list polishes it again, with the same font: nothing to measure then.)
        if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && font() != m_font)
            measure();
    }

  private:
    // Breaks and lays out the text for the present font and width, then fixes the height to match.
    // It starts from m_source, not from the text on show, so breaks made for an earlier font do
    // not pile up.
    void measure()
    {
        m_font = font();
        document()->setDefaultFont(m_font);
        setPlainText(wrappableText(m_source, m_source.size(), QFontMetricsF(m_font), width()));
        resetCaret();
        document()->setTextWidth(width());
        // Rounded up, as there is no scroll bar to reach a line that is cut off: a height of 50.2
        // becomes 51.
        setFixedHeight(qCeil(document()->size().height()));
    }

    // The text as given, without the breaks made for a width.
    QString m_source;
    QFont m_font;
};

// A rounded, filled box around its layout.
class Bubble : public QWidget
{
  public:
    Bubble(QColor fill, qreal radius, QWidget *parent = nullptr) : QWidget(parent), m_fill(fill), m_radius(radius) {}

    void setFill(const QColor &fill)
    {
        m_fill = fill;
        update();
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        // A radius of 0, as the reply bar uses, gives square corners.
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

  private:
    QColor m_fill;
    qreal m_radius;
};

// The box of a picture follow: room for a screenshot, narrow enough for the small window.
constexpr int pictureWidth = 240;
constexpr int pictureHeight = 180;

QWidget *chip(const QString &text, QColor fill, QColor ink, QWidget *parent)
{
    auto *box = new Bubble(fill, 8, parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 4, 10, 4);
    row->addWidget(plainLabel(text, style::TextRole::labelMedium, ink, box));
    // The Maximum policy lets the chip shrink but not grow beyond its text when the row has room
    // to spare.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

// A picture of the conversation, loaded by the shared image loader; while it loads the box stays empty,
// and a picture that cannot be shown says so.
NetworkImage *pictureView(const QString &address, const QColor &ink, QWidget *parent)
{
    auto *picture = new NetworkImage(parent);
    picture->setObjectName(QStringLiteral("messagePicture"));
    picture->setFixedSize(pictureWidth, pictureHeight);
    picture->setFit(NetworkImage::Fit::contain);
    picture->setCornerRadius(12);
    QLabel *fallback = plainLabel(QString(), style::TextRole::bodySmall, ink, nullptr);
    fallback->setObjectName(QStringLiteral("messagePictureFailed"));
    fallback->setAlignment(Qt::AlignCenter);
    fallback->setWordWrap(true);
    picture->setFallback(fallback);
    // The text is set on failure and emptied in any other state, so the label says nothing while a
    // picture loads. The label is also the context of the connection, which ends with it.
    QObject::connect(picture, &NetworkImage::stateChanged, fallback, [fallback](NetworkImage::State state) {
        fallback->setText(state == NetworkImage::State::failed ? appLocalizations().imageFailedToLoad()
                                                                : QString());
    });
    // Set last, so that a state change it causes already finds the fallback connected.
    picture->setSource(address.trimmed());
    return picture;
}

} // namespace

TicketDetailPage::TicketDetailPage(qint64 ticketId, SheetType type, QWidget *parent)
    : QWidget(parent), m_ticketId(ticketId), m_type(type)
{
    setObjectName(QStringLiteral("ticketDetailPage"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("ticketMessages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(m_scroll, 1);
    // A pull runs the same fetch as the refresh button, without the initial flag.
    new PullToRefresh(m_scroll, [this] { return fetchTicketDetail(); });

    auto *replyBar = new Bubble(style::Theme::current().colors().surface, 0, m_content);
    replyBar->setObjectName(QStringLiteral("ticketReplyBar"));
    applyWithTheme(replyBar, [replyBar] { replyBar->setFill(style::Theme::current().colors().surface); });
    m_replyBar = replyBar;
    auto *bar = new QHBoxLayout(m_replyBar);
    bar->setContentsMargins(16, 12, 16, 16);
    bar->setSpacing(12);
    TextFieldOptions reply;
    reply.hintText = appLocalizations().inputReplyContent();
    reply.minLines = 1;
    reply.maxLines = 4;
    reply.multiLineText = true;
    reply.submitOnEnter = true;
    m_reply = new OutlinedTextField(reply, QString(), m_replyBar);
    m_reply->setObjectName(QStringLiteral("ticketReply"));
    applyWithLanguage(m_reply,
                      [this] { m_reply->setTexts(std::nullopt, appLocalizations().inputReplyContent()); });
    connect(m_reply, &OutlinedTextField::submitted, this, [this] {
        auto sending = submitReply();
        Q_UNUSED(sending);
    });
    bar->addWidget(m_reply, 1);
    m_send = new SupportButton(SupportButton::Kind::filled, appLocalizations().send(), Icons::send, m_replyBar);
    m_send->setObjectName(QStringLiteral("ticketSend"));
    setTranslatedText(m_send, &MessageAccessors::send);
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        auto sending = submitReply();
        Q_UNUSED(sending);
    });
    bar->addWidget(m_send, 0, Qt::AlignBottom);
    column->addWidget(m_replyBar);
    m_stack->addWidget(m_content);

    // The bar buttons are kept out of m_stack, so they are not swapped away when a spinner or an
    // error takes the place of the conversation.
    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    m_closeButton = new IconButton(Icons::close, &AppLocalizations::closeTicket, m_actions);
    m_closeButton->setObjectName(QStringLiteral("ticketDetailClose"));
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        auto closing = closeTicket();
        Q_UNUSED(closing);
    });
    auto *refresh = new IconButton(materialIcon(Icons::refresh), &AppLocalizations::refresh, m_actions);
    refresh->setObjectName(QStringLiteral("ticketDetailRefresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] {
        auto loading = fetchTicketDetail();
        Q_UNUSED(loading);
    });
    actions->addWidget(m_closeButton);
    actions->addWidget(refresh);

    followApplicationState(this, [this](AppLifecycleState state) { onLifecycleStateChanged(state); });
    // Nothing has been fetched yet, so this first call puts up the spinner.
    redraw();
    // The conversation is made with the colours and texts of the moment: it is made again for new ones (the
    // one shown stays until the new one is whole).
    const auto renew = [this] {
        // The restart has to come before redraw(): it makes m_ticket the ticket being built or
        // shown, so redraw() does not start a second build.
        if (m_ticket && m_conversation)
            startConversation();
        redraw();
    };
    connect(&style::Theme::current(), &style::Theme::changed, this, renew);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, renew);
    auto loading = fetchTicketDetail(true);
    Q_UNUSED(loading);
}

// A conversation still being built has no parent and would be left behind, so it is deleted by
// hand. A finished one belongs to the scroll area. Deleting a null pointer does nothing, so no
// check is needed.
TicketDetailPage::~TicketDetailPage()
{
    stopPolling();
    delete m_building.data();
}

// Zero and negative values count as no time at all and give the "unknown" text; a value that makes
// no valid date gives the "error" text.
QString TicketDetailPage::formatDateTime(qint64 seconds)
{
    if (seconds <= 0)
        return appLocalizations().unknownTime();
    const QDateTime time = dateTimeFromUnixEpoch(seconds);
    if (!time.isValid())
        return appLocalizations().timeError();
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Brings the page in line with m_ticket, m_error, m_loading and m_sending. It can be called at any
// time and as often as needed: a ticket equal to the one shown or being built starts no new build,
// so the scroll position stays.
void TicketDetailPage::redraw()
{
    const bool open = m_ticket && m_ticket->isOpen();
    m_closeButton->setVisible(open);
    m_send->setBusy(m_sending);

    QWidget *state = nullptr;
    // Having neither a ticket nor an error also counts as loading. That is the case when a retry
    // has just cleared the error of a failed first load.
    if (m_loading || (!m_ticket && !m_error)) {
        state = supportSpinnerState();
    } else if (m_error) {
        // An error comes before a ticket fetched earlier: a failed refresh covers the conversation
        // until an error-free fetch brings it back.
        auto *retry = new SupportButton(SupportButton::Kind::filled, appLocalizations().retry(), Icons::refresh);
        retry->setObjectName(QStringLiteral("ticketDetailRetry"));
        connect(retry, &QAbstractButton::clicked, this, [this] {
            auto loading = fetchTicketDetail();
            Q_UNUSED(loading);
        });
        state = supportMessageState(*m_error, true, retry);
    } else {
        // The build in progress is compared as well as the ticket shown. Without that, every
        // redraw during a long build would drop it and begin again.
        if (m_shownTicket != m_ticket && m_buildTicket != m_ticket)
            startConversation();
        // The first conversation is still being built.
        if (!m_conversation)
            state = supportSpinnerState();
    }
    if (m_stateBox) {
        m_stack->removeWidget(m_stateBox);
        // The box is not deleted at once, because the press of its own retry button may have led
        // here, and that button is still handling the click.
        m_stateBox->deleteLater();
        m_stateBox = nullptr;
    }
    if (state) {
        m_stateBox = state;
        m_stack->addWidget(state);
        m_stack->setCurrentWidget(state);
        return;
    }
    // Reached only with a conversation to show. A closed ticket can still be read, but not
    // answered.
    m_replyBar->setVisible(open);
    m_stack->setCurrentWidget(m_content);
}

void TicketDetailPage::startConversation()
{
    // A conversation still being built for an older ticket is dropped.
    delete m_building.data();
    // The build works on its own copy. A poll may replace m_ticket between two passes, and
    // m_nextMessage must keep counting in the list it started with.
    m_buildTicket = m_ticket;
    m_nextMessage = 0;
    const Ticket &ticket = *m_buildTicket;
    const ColorScheme &colors = style::Theme::current().colors();

    // Built apart and put in the list once whole, so the list never shows half a conversation and its
    // scroll position only moves when it is complete.
    auto *conversation = new QWidget;
    // Has no parent until it is put into the scroll area, so until then m_building is what the
    // page finds it by to delete it.
    m_building = conversation;
    auto *column = new QVBoxLayout(conversation);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // The header card.
    auto *header = new Bubble(colors.surfaceContainerLow, style::radius::medium, conversation);
    header->setObjectName(QStringLiteral("ticketHeader"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 14, 16, 14);
    headerColumn->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    QLabel *subject =
        plainLabel(wrappableText(ticket.subject, oneLineChars), style::TextRole::titleLarge, colors.onSurface, header);
    QFont bold = subject->font();
    style::setTextWeight(bold, QFont::Bold);
    subject->setFont(bold);
    subject->setWordWrap(true);
    subject->setObjectName(QStringLiteral("ticketSubject"));
    titleRow->addWidget(subject, 1);
    // The open ticket gets the accent colours and the closed one neutral ones.
    titleRow->addWidget(ticket.isOpen()
                            ? chip(ticketStatusText(ticket.status), colors.primaryContainer, colors.onPrimaryContainer, header)
                            : chip(ticketStatusText(ticket.status), colors.surfaceContainerHighest, colors.onSurfaceVariant, header),
                        0, Qt::AlignTop);
    headerColumn->addLayout(titleRow);
    auto *metaRow = new QHBoxLayout;
    const QString priority = appLocalizations().priority() + QStringLiteral(":") + ticketLevelText(ticket.level);
    // Level 2 is drawn in the error colours and level 1 in the secondary ones; any other value
    // looks like level 0.
    if (ticket.level == 2)
        metaRow->addWidget(chip(priority, colors.errorContainer, colors.onErrorContainer, header));
    else if (ticket.level == 1)
        metaRow->addWidget(chip(priority, colors.secondaryContainer, colors.onSecondaryContainer, header));
    else
        metaRow->addWidget(chip(priority, colors.surfaceContainerHighest, colors.onSurfaceVariant, header));
    metaRow->addStretch();
    metaRow->addWidget(plainLabel(formatDateTime(ticket.createdAt), style::TextRole::bodySmall, colors.onSurfaceVariant, header));
    headerColumn->addLayout(metaRow);
    column->addWidget(header);

    if (ticket.messageCount() == 0) {
        QLabel *none = plainLabel(appLocalizations().noTicket(), style::TextRole::bodyMedium, colors.onSurfaceVariant, conversation);
        none->setAlignment(Qt::AlignCenter);
        none->setObjectName(QStringLiteral("ticketNoMessages"));
        column->addSpacing(24);
        column->addWidget(none);
    }
    // The first pass runs right away, so a short conversation is in place on return. The result
    // can be ignored: the callers go on to redraw, and later passes do so themselves.
    buildMessages();
}

// Adds messages from m_nextMessage on until the pass is full. Returns false when another pass was
// queued, and true once the conversation is whole and has replaced the old one. With weights of
// 3,000, 4,000 and 2,000 the first pass takes two messages (7,000), since the third would make
// 9,000; the second pass takes the last one and finishes.
bool TicketDetailPage::buildMessages()
{
    QWidget *conversation = m_building;
    auto *column = static_cast<QVBoxLayout *>(conversation->layout());
    // A ticket without a message list is built like one with an empty list.
    const QList<TicketMessage> empty;
    const QList<TicketMessage> &messages = m_buildTicket->messages ? *m_buildTicket->messages : empty;
    qsizetype built = 0;
    while (m_nextMessage < messages.size()) {
        const TicketMessage &message = messages[m_nextMessage];
        // The first message of a pass is taken whatever its weight, so each pass gets further and
        // the build comes to an end.
        if (built > 0 && built + buildWeight(message) > charsPerPass)
            break;
        addMessage(column, message, m_nextMessage == 0);
        built += buildWeight(message);
        ++m_nextMessage;
    }
    if (m_nextMessage < messages.size()) {
        QTimer::singleShot(0, this, [this, building = QPointer<QWidget>(conversation)] {
            // A newer ticket, or the page's end, dropped this conversation meanwhile.
            if (!building || building != m_building)
                return;
            // Only the pass that finishes redraws, which takes the spinner of a first build away.
            if (buildMessages())
                redraw();
        });
        return false;
    }

    // Takes up the spare height below, so that a short conversation sits at the top.
    column->addStretch();
    // Cleared before the scroll request further down: scrollToBottomAfterFrame() takes a set
    // m_building as a build in progress and would only put the request off again.
    m_building = nullptr;
    m_shownTicket = std::move(m_buildTicket);
    m_buildTicket.reset();
    // A new message while one is read leaves the keyboard on the same message, at the same place in it.
    const FocusPlace place = focusPlaceIn(m_scroll->widget());
    const auto *reading = qobject_cast<const ReadingTextView *>(widgetAtFocusPlace(m_scroll->widget(), place));
    // -1 stands for "no message had the keyboard", and then no caret is put back. The place and
    // the caret must both be read while the old conversation is still in the scroll area.
    const int caret = reading ? reading->textCursor().position() : -1;
    // QScrollArea::setWidget() deletes the widget it replaces. Taking the old one out first leaves
    // its deletion to the event loop.
    QWidget *previous = m_scroll->takeWidget();
    m_scroll->setWidget(conversation);
    // Has to follow setWidget(), which switches the background filling on.
    conversation->setAutoFillBackground(false);
    // Read in order: the messages come before the reply bar (they were made after it).
    chainTabStopsAt(m_scroll, conversation->findChildren<QWidget *>(QStringLiteral("messageText")));
    if (restoreFocusPlace(conversation, place) && caret >= 0) {
        if (auto *text = qobject_cast<ReadingTextView *>(QApplication::focusWidget())) {
            QTextCursor at = text->textCursor();
            // The text at that place may be shorter than before: a caret at 120 in a text of 80
            // goes to 80.
            at.setPosition(std::min(caret, text->readingLength()));
            text->setTextCursor(at);
        }
    }
    if (previous)
        previous->deleteLater();
    m_conversation = conversation;
    // A scroll asked for during the build is made up for here, once there is an end to scroll to.
    if (m_scrollWhenBuilt) {
        m_scrollWhenBuilt = false;
        scrollToBottomAfterFrame();
    }
    return true;
}

// Appends one message to the column: a divider unless it is the first, the bubble, and the time
// below it. Own messages go to the right and the others to the left, and the bubble's colours
// follow the same flag.
void TicketDetailPage::addMessage(QVBoxLayout *column, const TicketMessage &message, bool first)
{
    QWidget *conversation = column->parentWidget();
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    if (!first) {
        column->addWidget(new ListDivider(0, {}, conversation));
    }
    const Qt::Alignment side = message.isMe ? Qt::AlignRight : Qt::AlignLeft;
    auto *bubble = new Bubble(message.isMe ? colors.primaryContainer : colors.surfaceContainerHigh, 16, conversation);
    bubble->setObjectName(message.isMe ? QStringLiteral("ownBubble") : QStringLiteral("staffBubble"));
    auto *inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(14, 10, 14, 10);
    if (message.isImage) {
        // A picture follow: its address is drawn, never read out.
        inside->setContentsMargins(6, 6, 6, 6);
        inside->addWidget(pictureView(message.message, message.isMe ? colors.onPrimaryContainer
                                                                    : colors.onSurfaceVariant,
                                      bubble));
    } else {
        // A wrapped label lays its whole text out for every width asked of it: a message of a
        // megabyte is shown up to a length a conversation can hold, and said so in the log.
        if (message.message.size() > maxShownMessageChars)
            commonPrint().log(QStringLiteral("Ticket %1: a message of %2 characters is shown up to %3")
                                  .arg(m_ticketId)
                                  .arg(message.message.size())
                                  .arg(maxShownMessageChars),
                              LogLevel::warning);
        const QString shown = wrappableText(message.message, maxShownMessageChars);
        const QFont font = theme.font(style::TextRole::bodyMedium);
        // A wrapped label learns its height only from a known width: the text's own, up to the
        // bubble's greatest width.
        const QFontMetrics metrics(font);
        // Only so much of a line is measured as can fill the bubble: the rest can only widen it.
        constexpr int widest = 312;
        constexpr qsizetype measuredChars = 400;
        int natural = 0;
        for (const QString &line : shown.split(QLatin1Char('\n'))) {
            // Only the first 400 characters are measured at first, which keeps very long lines
            // cheap. They stay under 312 only when they average less than 0.78 pixels each; in
            // that rare case the whole line is measured.
            int width = metrics.horizontalAdvance(line.left(measuredChars));
            if (width < widest && line.size() > measuredChars)
                width = metrics.horizontalAdvance(line);
            natural = qMax(natural, width);
        }
        // The 2 spare pixels keep a line measured in whole pixels from wrapping at its own width.
        // A natural width of 100 gives a view of 102, and one of 500 is held at 312.
        auto *text = new MessageText(shown, font, qMin(natural + 2, widest), bubble);
        applyWithTheme(text, [text, isMe = message.isMe] {
            const ColorScheme &scheme = style::Theme::current().colors();
            QPalette palette = text->palette();
            palette.setColor(QPalette::Text, isMe ? scheme.onPrimaryContainer : scheme.onSurface);
            text->setPalette(palette);
        }, "caret");
        text->setObjectName(QStringLiteral("messageText"));
        // Who wrote it and when, as the bubble's side and the time under it show.
        applyWithLanguage(text, [text, isMe = message.isMe, time = message.createdAt] {
            const AppLocalizations &l = appLocalizations();
            const QString when = formatDateTime(time);
            text->setAccessibleName(isMe ? l.ticketMessageOwn(when) : l.ticketMessageStaff(when));
        });
        inside->addWidget(text);
        // Compares the message itself, as `shown` has already been shortened and may hold added
        // breaks.
        if (message.message.size() > maxShownMessageChars) {
            QLabel *shortened =
                plainLabel(appLocalizations().ticketMessageShortened(int(maxShownMessageChars),
                                                                     int(message.message.size())),
                           style::TextRole::labelSmall,
                           message.isMe ? colors.onPrimaryContainer : colors.onSurfaceVariant, bubble);
            shortened->setWordWrap(true);
            // The text view has a fixed width, so its maximum is its real width; the note wraps at
            // it and cannot widen the bubble.
            shortened->setFixedWidth(text->maximumWidth());
            shortened->setObjectName(QStringLiteral("messageShortened"));
            inside->addWidget(shortened);
        }
    }
    // Keeps the bubble as wide as its contents instead of letting the column stretch it.
    bubble->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    column->addWidget(bubble, 0, side);
    QLabel *time = plainLabel(formatDateTime(message.createdAt), style::TextRole::labelSmall,
                              colors.onSurfaceVariant, conversation);
    time->setObjectName(QStringLiteral("messageTime"));
    column->addWidget(time, 0, side);
}

// Loads the ticket for the first opening, the refresh button, a pull and a retry. Only the first
// sets m_loading, so a refresh leaves the conversation on show while it waits. The old error is
// cleared before the request, and a new one is set if that fails.
QCoro::Task<> TicketDetailPage::fetchTicketDetail(bool initial)
{
    QPointer<TicketDetailPage> self(this);
    if (initial)
        m_loading = true;
    m_error.reset();
    redraw();
    std::exception_ptr failure;
    std::optional<Ticket> fetched;
    try {
        auto fetching = apiService().fetchTicketDetail(m_ticketId);
        fetched = co_await std::move(fetching);
    } catch (...) {
        // Kept for later, so that one check of `self` covers both success and failure.
        failure = std::current_exception();
    }
    // The page may have been deleted during the wait. Nothing of it may be touched before this
    // check.
    if (!self)
        co_return;
    m_loading = false;
    if (failure) {
        m_error = supportFailureText(failure);
        redraw();
        co_return;
    }
    m_ticket = std::move(fetched);
    // The next poll compares with this count, so messages that came with this fetch do not make it
    // scroll.
    m_lastMessageCount = m_ticket->messageCount();
    redraw();
    if (initial) {
        startPolling();
        // Must follow redraw(), which may have started a build; the scroll then waits for that
        // build to finish.
        scrollToBottomAfterFrame();
    }
}

// Runs after the first load and each time the application resumes, so it checks anew whether there
// is an open ticket and a signed-in user.
void TicketDetailPage::startPolling()
{
    if (!m_ticket || !m_ticket->isOpen() || !ticketPollsMayRun())
        return;
    m_pollTimer = appClock().startRepeating(pollInterval, [this] {
        auto polling = silentPoll();
        Q_UNUSED(polling);
    });
}

void TicketDetailPage::stopPolling()
{
    m_pollTimer.cancel();
}

// Fetches the ticket in the background. It leaves m_loading and m_error alone, so neither a
// spinner nor an error appears because of it.
QCoro::Task<> TicketDetailPage::silentPoll()
{
    // The timer goes on while an answer is outstanding. Skipping its ticks then keeps slow answers
    // from piling up or overtaking each other.
    if (m_pollInFlight)
        co_return;
    QPointer<TicketDetailPage> self(this);
    m_pollInFlight = true;
    try {
        auto fetching = apiService().fetchTicketDetail(m_ticketId);
        Ticket fetched = co_await std::move(fetching);
        if (!self)
            co_return;
        const qsizetype count = fetched.messageCount();
        // Compared before the stored count is replaced. Going from 4 messages to 5 scrolls to the
        // end; a change of status alone leaves the reader where they are.
        const bool grew = count > m_lastMessageCount;
        m_ticket = std::move(fetched);
        m_lastMessageCount = count;
        // A ticket that has been closed needs no more polls, and the redraw that follows hides the
        // reply bar and the close button.
        if (!m_ticket->isOpen())
            stopPolling();
        redraw();
        if (grew)
            scrollToBottomAfterFrame();
    } catch (...) {
        // A failed poll leaves the page as it was.
    }
    if (!self)
        co_return;
    // Reset after success and failure alike, or no later poll would get past the check at the top.
    m_pollInFlight = false;
    // The session may have ended during the wait, so the condition is checked again before another
    // tick can use it.
    if (!ticketPollsMayRun())
        stopPolling();
}

// Polls only while the application is in front. Coming back starts the timer again; states other
// than these three change nothing.
void TicketDetailPage::onLifecycleStateChanged(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed)
        startPolling();
    else if (state == AppLifecycleState::paused || state == AppLifecycleState::inactive)
        stopPolling();
}

void TicketDetailPage::scrollToBottomAfterFrame()
{
    // The end of a conversation still being built is where it will be once shown.
    if (m_building) {
        // Only noted here; buildMessages() acts on it when the conversation is in the scroll area.
        m_scrollWhenBuilt = true;
        return;
    }
    // Waits for the event loop, so that the new contents can be laid out and the scroll bar has
    // its new range before its maximum is read.
    QTimer::singleShot(0, this, [this] { scrollToBottom(); });
}

void TicketDetailPage::scrollToBottom()
{
    ++m_scrollRequests;
    // With a spinner or an error on show there is no conversation to move.
    if (m_stack->currentWidget() != m_content)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Two animations at once would both set the scroll bar, so the earlier one is stopped.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    // The end is fixed when the animation starts; contents added later need a request of their
    // own.
    animation->setEndValue(bar->maximum());
    animation->setDuration(int(scrollDuration.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &value) { bar->setValue(value.toInt()); });
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns true when the action may go ahead. This is no mere query, as the call itself goes
// through the guard, so it should be made once for each action. Reply and close share the tag, and
// so one holds off the other as well.
bool TicketDetailPage::checkDebounce()
{
    return !m_actionGuard.call(SupportAction::ticketAction, [] {}, {.duration = actionDebounce, .fire = true});
}

// Sends the reply and then fetches the ticket anew to show it. The page counts as sending until
// both are done, and the button stays busy for that time.
QCoro::Task<> TicketDetailPage::submitReply()
{
    // m_sending is tested first, so a press during sending does not reach the guard.
    if (m_sending || !checkDebounce())
        co_return;
    // A reply of nothing but spaces or line breaks is empty after trimming and is not sent.
    const QString text = m_reply->text().trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<TicketDetailPage> self(this);
    // Sending disables the send button; the keyboard must come back to the reply, not drift to the
    // next control (the close button, which a Space would then press).
    const QWidget *focused = QApplication::focusWidget();
    // Has to be read before redraw() disables the button, since the focus may have moved
    // afterwards.
    const bool typing = focused && (focused == m_replyBar || m_replyBar->isAncestorOf(focused));
    m_sending = true;
    redraw();
    std::exception_ptr failure;
    bool replied = false;
    try {
        auto replying = apiService().replyTicket(m_ticketId, text);
        replied = co_await std::move(replying);
        // If the page went away while the reply was sent, there is nothing left to clear or to
        // fetch for.
        if (replied && self) {
            // Cleared only once the reply was accepted; a refused one stays in the field for
            // another try.
            m_reply->setText(QString());
            // Fetched at once, so the user's own message appears without waiting for the next
            // poll.
            auto fetching = apiService().fetchTicketDetail(m_ticketId);
            Ticket fetched = co_await std::move(fetching);
            if (self) {
                m_ticket = std::move(fetched);
                m_lastMessageCount = m_ticket->messageCount();
                redraw();
                scrollToBottomAfterFrame();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // An exception adds its reason to the message, while a plain refusal has none to give.
    if (failure)
        showSupportSnack(failureWithReason(appLocalizations().replyFailed(), failure, std::nullopt, u":"), MessageTone::error);
    else if (!replied)
        showSupportSnack(appLocalizations().replyFailed(), MessageTone::error);
    m_sending = false;
    redraw();
    // The fetched ticket may have turned out to be closed, which hides the bar; then the focus is
    // left alone.
    if (typing && m_replyBar->isVisible())
        m_reply->editor()->setFocus(Qt::OtherFocusReason);
}

// Closes the ticket and, if that succeeds, the sheet with it. After an exception or a refusal the
// page stays as it is, still polling, with a message that says so.
QCoro::Task<> TicketDetailPage::closeTicket()
{
    if (!checkDebounce())
        co_return;
    QPointer<TicketDetailPage> self(this);
    std::exception_ptr failure;
    bool closed = false;
    try {
        auto closing = apiService().closeTicket(m_ticketId);
        closed = co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showSupportSnack(failureWithReason(appLocalizations().failedToCloseTicket(), failure, std::nullopt, u":"),
                         MessageTone::error);
        co_return;
    }
    if (!closed) {
        showSupportSnack(appLocalizations().closeTicketFailed(), MessageTone::error);
        co_return;
    }
    // Stopped before the sheet goes, so that no new poll starts for a page on its way out.
    stopPolling();
    showSupportSnack(appLocalizations().ticketClosed(), MessageTone::success);
    popSheet(this, true);
}

QCoro::Task<QVariant> showTicketDetail(QWidget *anchor, store::Store &store, qint64 ticketId)
{
    auto showing = showExtend(
        anchor, store,
        [ticketId](SheetType type) -> QWidget * {
            // The page starts its first fetch in its constructor, so loading begins when the sheet
            // asks for its contents. The page makes the bar buttons and the scaffold is given
            // them, so they work on this same page.
            auto *page = new TicketDetailPage(ticketId, type);
            return new AdaptiveSheetScaffold(type, page, [] { return appLocalizations().ticketDetail(); },
                                             {page->barActions()});
        },
        ExtendProps{.maxWidth = 450, .blur = true});
    co_return co_await std::move(showing);
}
