#include "support_fixture.h"

#include "api/session_errors.h"
#include "pages/support/support_kit.h"
#include "pages/support/ticket_detail_page.h"
#include "widgets/icon_button.h"
#include "widgets/modal_route.h"
#include "widgets/network_image.h"
#include "widgets/outlined_text_field.h"
#include "widgets/reading_text_view.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>

namespace supporttest {
namespace {

class TicketDetailTest : public SupportPageTest
{
  protected:
    TicketDetailPage *openPage(qint64 id)
    {
        window = std::make_unique<QWidget>();
        window->resize(450, 720);
        page = new TicketDetailPage(id, SheetType::sideSheet, window.get());
        page->resize(450, 720);
        // The test window's own activation, whenever it comes, must not restart the poll timer.
        QObject::disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, page, nullptr);
        window->show();
        EXPECT_TRUE(waitUntil([this] { return !page->isLoading(); }));
        return page;
    }

    std::size_t detailFetches() const { return requests("GET", "/api/v1/user/ticket/fetch"); }
    std::size_t replies() const { return requests("POST", "/api/v1/user/ticket/reply"); }

    std::unique_ptr<QWidget> window;
    QPointer<TicketDetailPage> page;
};

TEST_F(TicketDetailTest, AClosedTicketHasNoCloseButtonNoReplyBarAndNoPolling)
{
    signIn(Dialect::legacy);
    openPage(33);
    ASSERT_TRUE(page->ticket().has_value());
    EXPECT_EQ(page->ticket()->status, 1);
    EXPECT_TRUE(page->closeButton()->isHidden());
    EXPECT_TRUE(page->replyBar()->isHidden());
    EXPECT_FALSE(page->isPolling());
    // Own messages sit at the end in the primary container, the staff's at the start.
    const auto own = page->findChildren<QWidget *>(QStringLiteral("ownBubble"));
    const auto staff = page->findChildren<QWidget *>(QStringLiteral("staffBubble"));
    EXPECT_EQ(own.size(), 1);
    EXPECT_EQ(staff.size(), 1);
}

TEST_F(TicketDetailTest, AnOpenTicketPollsEvery8SecondsScrollsToNewRepliesAndStopsWhenClosed)
{
    signIn(Dialect::legacy);
    openPage(31);
    EXPECT_FALSE(page->closeButton()->isHidden());
    EXPECT_FALSE(page->replyBar()->isHidden());
    ASSERT_TRUE(page->isPolling());
    EXPECT_EQ(page->ticket()->messageCount(), 3);

    // The panel adds a staff reply: the next poll shows it and scrolls to it.
    Json grown = Json::parse(R"({"id": 31, "subject": "S", "status": 0, "reply_status": 1, "message": [
        {"id": 1, "message": "a", "is_me": true}, {"id": 2, "message": "b"}, {"id": 3, "message": "c"},
        {"id": 4, "message": "New answer", "created_at": 0}]})");
    panel.route("GET", "/api/v1/user/ticket/fetch", Reply::json(Json{{"data", grown}}));
    const int scrolls = page->scrollRequests();
    const std::size_t before = detailFetches();
    advance(7'900ms);
    EXPECT_EQ(detailFetches(), before);
    advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return page->ticket()->messageCount() == 4; }));
    advance(20ms);
    EXPECT_GT(page->scrollRequests(), scrolls);
    bool unknownTimeShown = false;
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("messageTime")))
        unknownTimeShown = unknownTimeShown || label->text() == QStringLiteral("Unknown time");
    EXPECT_TRUE(unknownTimeShown);

    grown["status"] = 1;
    panel.route("GET", "/api/v1/user/ticket/fetch", Reply::json(Json{{"data", grown}}));
    advance(8s);
    ASSERT_TRUE(waitUntil([&] { return page->ticket()->status == 1; }));
    EXPECT_FALSE(page->isPolling());
    EXPECT_TRUE(page->replyBar()->isHidden());
    EXPECT_TRUE(page->closeButton()->isHidden());
}

// A reply that arrives while a message is read by the keys makes the conversation anew: the keyboard stays
// on that message, its caret where it was, and is not sent elsewhere by the old one going.
TEST_F(TicketDetailTest, ANewReplyLeavesTheKeyboardOnTheMessageBeingRead)
{
    signIn(Dialect::legacy);
    openPage(31);
    const auto messageViews = [this] {
        return page->messageList()->widget()->findChildren<ReadingTextView *>(QStringLiteral("messageText"));
    };
    ASSERT_TRUE(waitUntil([&] { return !page->isBuilding() && messageViews().size() == 3; }));
    ReadingTextView *read = messageViews().at(1);
    read->setFocus(Qt::TabFocusReason);
    input::key(Qt::Key_End);
    const int caret = read->textCursor().position();
    ASSERT_GT(caret, 0);

    Json grown = Json::parse(R"({"id": 31, "subject": "S", "status": 0, "reply_status": 1, "message": [
        {"id": 1, "message": "a", "is_me": true}, {"id": 2, "message": "b"}, {"id": 3, "message": "c"},
        {"id": 4, "message": "New answer"}]})");
    grown["message"][1]["message"] = read->toPlainText().toStdString();
    panel.route("GET", "/api/v1/user/ticket/fetch", Reply::json(Json{{"data", grown}}));
    advance(8'100ms);
    ASSERT_TRUE(waitUntil([&] { return !page->isBuilding() && messageViews().size() == 4; }));
    EXPECT_EQ(QApplication::focusWidget(), messageViews().at(1));
    EXPECT_EQ(messageViews().at(1)->textCursor().position(), caret);
}

TEST_F(TicketDetailTest, TimesAtOrBelowZeroAreUnknown)
{
    EXPECT_EQ(TicketDetailPage::formatDateTime(0), QStringLiteral("Unknown time"));
    EXPECT_EQ(TicketDetailPage::formatDateTime(-5), QStringLiteral("Unknown time"));
    EXPECT_EQ(TicketDetailPage::formatDateTime(1714521600).size(), 16);
}

TEST_F(TicketDetailTest, ABlankReplySendsNothingButHoldsOffTheNextOneFor2Seconds)
{
    signIn(Dialect::legacy);
    openPage(32);
    page->replyField()->setText(QStringLiteral("   "));
    auto blank = page->submitReply();
    Q_UNUSED(blank);
    page->replyField()->setText(QStringLiteral("Any news?"));
    auto early = page->submitReply();
    Q_UNUSED(early);
    EXPECT_EQ(replies(), 0u);

    advance(2s);
    auto sent = page->submitReply();
    Q_UNUSED(sent);
    ASSERT_TRUE(waitUntil([&] { return !page->isSending(); }));
    ASSERT_EQ(replies(), 1u);
    const auto reply = panel.requestsTo("POST", "/api/v1/user/ticket/reply").back();
    EXPECT_EQ(reply.formField("id"), "32");
    EXPECT_EQ(reply.formField("message"), "Any news?");
    EXPECT_TRUE(page->replyField()->text().isEmpty());
    EXPECT_EQ(page->ticket()->messages->back().message, QStringLiteral("Thanks, we are looking into it."));
}

TEST_F(TicketDetailTest, ARefusedReplyIsToldAndTheTextStays)
{
    struct Case
    {
        Dialect dialect;
        QString told;
    };
    const Case cases[] = {
        {Dialect::legacy, QStringLiteral("Failed to reply")},
        {Dialect::ppanel, QStringLiteral("Failed to reply:This ticket is locked")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told.toStdString());
        signIn(c.dialect);
        openPage(35);
        snacks.clear();
        tones.clear();
        page->replyField()->setText(QStringLiteral("Hello?"));
        auto sending = page->submitReply();
        Q_UNUSED(sending);
        ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty() && !page->isSending(); }));
        EXPECT_EQ(snacks.last(), c.told);
        // Red, as this page paints its failures (every other message has the plain card).
        EXPECT_EQ(tones.last(), MessageTone::error);
        EXPECT_EQ(page->replyField()->text(), QStringLiteral("Hello?"));
        window.reset();
    }
    const auto follow = panel.requestsTo("POST", "/v1/public/ticket/follow").back().json();
    ASSERT_TRUE(follow.has_value());
    // A text follow as the server's own pages write it: its operator page draws type 0 as an empty bubble.
    EXPECT_EQ(*follow, Json::parse(R"({"ticket_id": 35, "from": "User", "type": 1, "content": "Hello?"})"));
}

// PPanel answers 40005 for a session that is gone, as 40004 for one that ran out: the page says the
// sign-in has expired rather than show the panel's "Invalid access" as the ticket's own failure.
TEST_F(TicketDetailTest, ATicketThePanelAnswersWith40005SaysTheSignInHasExpired)
{
    signIn(Dialect::ppanel);
    panel.route("GET", "/v1/public/ticket/detail", FakePanel::ppanelSessionEnded(40005));
    openPage(31);
    EXPECT_FALSE(page->ticket().has_value());
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_EQ(*page->errorText(), appLocalizations().loginStatusExpired());
    EXPECT_TRUE(isSessionInvalidApiError(*page->errorText()));
}

// The published PPanel server: status 2 is "waiting for the user", the operators write as "System", a
// type-2 follow is a picture.
TEST_F(TicketDetailTest, APpanelTicketTheOperatorsAnsweredIsOpenWithTheirBubblesAndTheirPicture)
{
    signIn(Dialect::ppanel);
    openPage(31);
    ASSERT_TRUE(page->ticket().has_value());
    EXPECT_TRUE(page->ticket()->isOpen());
    EXPECT_TRUE(page->ticket()->hasUnreadReply());
    EXPECT_FALSE(page->closeButton()->isHidden());
    EXPECT_FALSE(page->replyBar()->isHidden());
    EXPECT_TRUE(page->isPolling());
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("ownBubble")).size(), 1);
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("staffBubble")).size(), 3);
    // The picture is drawn, and its address is nowhere to be read.
    const auto pictures = page->findChildren<NetworkImage *>(QStringLiteral("messagePicture"));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return pictures[0]->state() == NetworkImage::State::loaded; }));
    EXPECT_EQ(pictures[0]->image().size(), QSize(160, 96));
    for (QLabel *label : page->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("data:image"))) << label->text().toStdString();

    // Closing sends the server's closed state; 1 would put the ticket back to pending.
    auto closing = page->closeTicket();
    Q_UNUSED(closing);
    ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks.last(), QStringLiteral("Ticket closed"));
    const auto close = panel.requestsTo("PUT", "/v1/public/ticket/").back().json();
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(*close, Json::parse(R"({"id": 31, "status": 4})"));
    const Ticket closed = run(apiService().fetchTicketDetail(31));
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(closed.status, 1);
}

TEST_F(TicketDetailTest, APictureThatCannotBeShownSaysSo)
{
    signIn(Dialect::ppanel);
    panel.route("GET", "/v1/public/ticket/detail", Reply::envelope(Json::parse(R"({"id": 7, "status": 1,
        "title": "T", "description": "d", "follow": [{"from": "System", "type": 2, "content": "data:image/png;base64,AAAA"}]})")));
    openPage(7);
    const auto pictures = page->findChildren<NetworkImage *>(QStringLiteral("messagePicture"));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return pictures[0]->state() == NetworkImage::State::failed; }));
    auto *failed = page->findChild<QLabel *>(QStringLiteral("messagePictureFailed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), QStringLiteral("Image failed to load"));
}

// Long messages: the conversation is built over several passes of the event loop, apart from the list,
// which shows nothing of it until it is whole; then it holds every message in order, each label as high
// as a label lays its text out, and the list scrolls to its end.
TEST_F(TicketDetailTest, LongMessagesAreBuiltOverSeveralPassesAndShownWholeInOrderScrolledToTheEnd)
{
    auto repeated = [](const QString &piece, int times) {
        QString out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const QStringList texts = {
        QStringLiteral("Message 0: ") + repeated(QStringLiteral("The panel answered slowly today. "), 230),
        QStringLiteral("Message 1:\n") + repeated(QStringLiteral("A line of the log the user sent\n"), 200),
        QStringLiteral("Message 2: ") + repeated(QStringLiteral("服务器今天响应很慢。"), 600),
        QStringLiteral("Message 3: ") + QString(7'000, QLatin1Char('x')),
        QStringLiteral("Message 4: ") + repeated(QStringLiteral("short words, then a longwordwithoutanybreak "), 150),
    };
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialect == Dialect::legacy ? "legacy" : "PPanel");
        signIn(dialect);
        if (dialect == Dialect::legacy) {
            Json messages = Json::array();
            for (int i = 0; i < texts.size(); ++i)
                messages.push_back(Json{{"id", i + 1}, {"message", texts[i].toStdString()}, {"is_me", i % 2 == 0},
                                        {"created_at", 1714521600 + i}});
            panel.route("GET", "/api/v1/user/ticket/fetch",
                        Reply::json(Json{{"data", Json{{"id", 41}, {"subject", "Slow"}, {"status", 0},
                                                       {"message", messages}}}}));
        } else {
            // The description is the user's first message, the follows come after it.
            Json follows = Json::array();
            for (int i = 1; i < texts.size(); ++i)
                follows.push_back(Json{{"id", i}, {"from", i % 2 == 0 ? "User" : "System"}, {"type", 1},
                                       {"content", texts[i].toStdString()}, {"created_at", 1714521600 + i}});
            panel.route("GET", "/v1/public/ticket/detail",
                        Reply::envelope(Json{{"id", 41}, {"title", "Slow"}, {"status", 0},
                                             {"description", texts[0].toStdString()}, {"follow", follows}}));
        }

        // What the list shows at every turn of the event loop, from the page's start.
        auto shownTexts = [this] {
            QWidget *list = page ? page->messageList()->widget() : nullptr;
            return list ? list->findChildren<ReadingTextView *>(QStringLiteral("messageText")).size() : qsizetype(0);
        };
        int turnsWithTicketAndPartList = 0;
        QList<qsizetype> shownCounts;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (!page)
                return;
            const qsizetype shown = shownTexts();
            shownCounts.append(shown);
            if (page->ticket().has_value() && shown < texts.size())
                ++turnsWithTicketAndPartList;
        });
        turn.start();
        openPage(41);
        ASSERT_TRUE(waitUntil([&] { return shownTexts() == texts.size(); }));
        turn.stop();
        // Built after the pass that brought the ticket, and never shown in part.
        EXPECT_GT(turnsWithTicketAndPartList, 0);
        for (const qsizetype shown : shownCounts)
            EXPECT_TRUE(shown == 0 || shown == texts.size()) << shown;

        // Every message in order, on its side, as high as its text is laid out at its width.
        QList<ReadingTextView *> views =
            page->messageList()->widget()->findChildren<ReadingTextView *>(QStringLiteral("messageText"));
        ASSERT_EQ(views.size(), texts.size());
        std::sort(views.begin(), views.end(), [](QWidget *a, QWidget *b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
        });
        for (int i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            QString shown = views[i]->toPlainText();
            shown.remove(QChar(0x200B));
            EXPECT_EQ(shown, texts[i]);
            EXPECT_EQ(views[i]->parentWidget()->objectName(),
                      i % 2 == 0 ? QStringLiteral("ownBubble") : QStringLiteral("staffBubble"));
            QTextDocument reference;
            reference.setDocumentMargin(0);
            reference.setDefaultFont(views[i]->font());
            reference.setTextWidth(views[i]->viewport()->width());
            reference.setPlainText(views[i]->toPlainText());
            EXPECT_EQ(views[i]->height(), qCeil(reference.size().height()));
        }
        const QScrollBar *bar = page->messageList()->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
        window.reset();
    }
}

// A message of a megabyte is shown cut, with a note saying so; no line of a message, however long its
// runs without a space, is wider than its label (the label would cut the rest of the line off).
TEST_F(TicketDetailTest, AHugeMessageIsShownCutWithANoteAndNoLineIsWiderThanItsLabel)
{
    signIn(Dialect::legacy);
    const std::vector<std::string> texts = {
        std::string(1024 * 1024, 'x'), std::string(3000, 'W'),
        "Short words 0123456789012345678901234567890123456789012345678901234567"};
    Json messages = Json::array();
    for (std::size_t i = 0; i < texts.size(); ++i)
        messages.push_back(
            Json{{"id", i + 1}, {"message", texts[i]}, {"is_me", i == 0}, {"created_at", 1714521600}});
    panel.route("GET", "/api/v1/user/ticket/fetch",
                Reply::json(Json{
                    {"data", Json{{"id", 42}, {"subject", "Huge"}, {"status", 0}, {"message", messages}}}}));
    openPage(42);
    QList<ReadingTextView *> labels;
    ASSERT_TRUE(waitUntil([&] {
        labels = page->findChildren<ReadingTextView *>(QStringLiteral("messageText"));
        return labels.size() == qsizetype(texts.size());
    }));

    for (ReadingTextView *label : labels) {
        SCOPED_TRACE(label->toPlainText().left(20).toStdString());
        // Laid out as the view lays its text out.
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(label->font());
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);
        document.setDefaultTextOption(option);
        const int width = label->viewport()->width();
        document.setTextWidth(width);
        document.setPlainText(label->toPlainText());
        document.size();
        qreal widest = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (int line = 0; line < block.layout()->lineCount(); ++line)
                widest = std::max(widest, block.layout()->lineAt(line).naturalTextWidth());
        EXPECT_LE(widest, width);
        EXPECT_GT(widest, width / 2);
    }

    const auto notes = page->findChildren<QLabel *>(QStringLiteral("messageShortened"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->text(),
              QStringLiteral("Message shortened: the first 8000 of 1048576 characters are shown"));
    EXPECT_EQ(notes[0]->parentWidget()->objectName(), QStringLiteral("ownBubble"));
}

TEST_F(TicketDetailTest, ClosingWithoutConfirmationClosesTheSheetWithTrue)
{
    signIn(Dialect::legacy);
    window = std::make_unique<QWidget>();
    window->resize(900, 720);
    window->show();
    auto result = std::make_shared<std::optional<QVariant>>();
    auto runner = [](QWidget *anchor, store::Store &s, std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<> {
        auto showing = showTicketDetail(anchor, s, 32);
        *out = co_await std::move(showing);
    }(window.get(), store, result);
    advance(400ms);
    auto *detail = window->findChild<TicketDetailPage *>();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    auto closing = detail->closeTicket();
    Q_UNUSED(closing);
    ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks.last(), QStringLiteral("Ticket closed"));
    EXPECT_EQ(confirmations, 0);
    advance(400ms);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, QVariant(true));
}

} // namespace
} // namespace supporttest
