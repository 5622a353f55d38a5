#include "common/color_scheme.h"
#include "manager/app_state_manager.h"
#include "pages/support/ticket_create_dialog.h"
#include "pages/support/ticket_detail_page.h"
#include "pages/support/ticket_list_page.h"
#include "support_fixture.h"
#include "support_ui/paint_log.h"
#include "widgets/common_dropdown.h"
#include "widgets/dialog_text_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QListView>
#include <QMap>
#include <QPointer>
#include <QScrollBar>
#include <array>
#include <cmath>

namespace supporttest {
namespace {

class TicketListTest : public SupportPageTest
{
  protected:
    // A shown page whose first load has ended. Unless asked, it no longer follows the desktop's
    // application state: the tests play the life cycle by hand, and the test window's own activation,
    // whenever it comes, must not restart a timer.
    TicketListPage *openPage(bool followDesktop = false)
    {
        window = std::make_unique<QWidget>();
        window->resize(450, 720);
        page = new TicketListPage(store, window.get());
        page->resize(450, 720);
        if (!followDesktop)
            QObject::disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, page, nullptr);
        window->show();
        EXPECT_TRUE(waitUntil([this] { return !page->isLoading(); }));
        return page;
    }

    std::size_t listFetches() const { return requests("GET", "/api/v1/user/ticket/fetch"); }

    TicketCreateDialog *createDialog()
    {
        ModalRoute *route = ModalRoute::topmost(window.get());
        return route ? qobject_cast<TicketCreateDialog *>(route->content()) : nullptr;
    }

    std::unique_ptr<QWidget> window;
    QPointer<TicketListPage> page;
};

TEST_F(TicketListTest, TheFirstLoadShowsEveryTicketMarksStaffRepliesAndFeedsTheBadges)
{
    // The same tickets in both dialects (PPanel statuses 1 to 4) read as the same open, processed and
    // closed tickets in the same order, newest first: the PPanel list, which leaves the closed one out
    // unless asked, is asked for it too. It carries no follows, so its status 2 alone marks the ticket the
    // operators answered last.
    QList<QPair<qint64, qint64>> legacyRows;
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialect == Dialect::legacy ? "legacy" : "ppanel");
        signIn(dialect);
        openPage();
        ASSERT_FALSE(page->errorText().has_value()) << page->errorText()->toStdString();
        QList<QPair<qint64, qint64>> rows;
        for (const Ticket &ticket : page->tickets())
            rows.append({ticket.id, ticket.status});
        if (dialect == Dialect::legacy)
            legacyRows = rows;
        else
            EXPECT_EQ(rows, legacyRows);
        EXPECT_EQ(rows.size(), 5);
        EXPECT_EQ(rows.last(), (QPair<qint64, qint64>{33, 1}));
        EXPECT_EQ(page->unreadIds(), QSet<qint64>{31});
        EXPECT_TRUE(TicketUnreadState::instance().hasUnreadReply());
        EXPECT_EQ(TicketUnreadState::instance().pendingTicketCount(), 3);
        EXPECT_TRUE(page->isPolling());
        EXPECT_EQ(page->listView()->model()->rowCount(), 5);
        window.reset();
        TicketUnreadState::instance().reset();
    }
}

TEST_F(TicketListTest, PollingRunsEvery15SecondsOnlyWhileTheWindowIsActive)
{
    signIn(Dialect::legacy);
    openPage(true);
    // The page follows the desktop's application state...
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(page->isPolling());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(page->isPolling());
    // ...which the rest of the test plays by hand.
    QObject::disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, page, nullptr);
    const std::size_t first = listFetches();
    advance(14'900ms);
    EXPECT_EQ(listFetches(), first);
    advance(200ms);
    EXPECT_TRUE(waitUntil([&] { return listFetches() == first + 1; }));
    // The answer is awaited before the clock moves on: on a slow machine a poll still on its way would
    // otherwise reach its time-out on the test clock and be sent again.
    EXPECT_TRUE(waitUntil([&] { return !page->isPollInFlight(); }));

    page->onLifecycleStateChanged(AppLifecycleState::inactive);
    EXPECT_FALSE(page->isPolling());
    advance(31s);
    EXPECT_EQ(listFetches(), first + 1);
    // Hidden changes nothing; resumed starts again.
    page->onLifecycleStateChanged(AppLifecycleState::hidden);
    EXPECT_FALSE(page->isPolling());
    page->onLifecycleStateChanged(AppLifecycleState::resumed);
    EXPECT_TRUE(page->isPolling());
    page->onLifecycleStateChanged(AppLifecycleState::paused);
    EXPECT_FALSE(page->isPolling());
}

TEST_F(TicketListTest, AFailedFirstLoadShowsTheErrorAndARetryThatDoesNotStartPolling)
{
    signIn(Dialect::legacy);
    panel.failNext("GET", "/api/v1/user/ticket/fetch", 1, FakePanel::legacyRefusal("Maintenance"));
    openPage();
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_EQ(*page->errorText(), QStringLiteral("Maintenance"));
    EXPECT_FALSE(page->isPolling());
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("ticketListRetry")), nullptr);

    auto retry = page->fetchTickets();
    Q_UNUSED(retry);
    ASSERT_TRUE(waitUntil([this] { return !page->isRefreshing(); }));
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_EQ(page->tickets().size(), 5);
    EXPECT_FALSE(page->isPolling());
    // With an error gone and tickets listed, coming back to the foreground starts it.
    page->onLifecycleStateChanged(AppLifecycleState::resumed);
    EXPECT_TRUE(page->isPolling());
}

// The panel ends the session while a ticket page polls (PPanel 40004, the legacy 403): the poll takes the
// road of every request, to the sign-in page, and nothing more is asked with the dead token.
TEST_F(TicketListTest, AnExpiredSessionFoundByAPollLeadsToSignInAndStopsThePolling)
{
    struct Case
    {
        const char *name;
        Dialect dialect;
        bool detail;
    };
    const Case cases[] = {
        {"legacy list", Dialect::legacy, false},
        {"PPanel list", Dialect::ppanel, false},
        {"legacy detail", Dialect::legacy, true},
        {"PPanel detail", Dialect::ppanel, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loginPageShown = 0;
        signIn(c.dialect);
        QPointer<TicketDetailPage> detail;
        std::function<bool()> polling;
        if (c.detail) {
            window = std::make_unique<QWidget>();
            detail = new TicketDetailPage(31, SheetType::sideSheet, window.get());
            QObject::disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, detail, nullptr);
            window->show();
            ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
            polling = [&detail] { return detail->isPolling(); };
        } else {
            openPage();
            polling = [this] { return page->isPolling(); };
        }
        ASSERT_TRUE(polling());
        const std::string path = c.dialect == Dialect::legacy ? "/api/v1/user/ticket/fetch"
                                 : c.detail                   ? "/v1/public/ticket/detail"
                                                              : "/v1/public/ticket/list";
        const std::chrono::milliseconds interval =
            c.detail ? TicketDetailPage::pollInterval : TicketListPage::pollInterval;
        panel.failNext("GET", path, 1,
                       c.dialect == Dialect::legacy ? FakePanel::notLoggedIn(Dialect::legacy)
                                                    : FakePanel::ppanelSessionEnded(40004));
        const std::size_t before = requests("GET", path);

        advance(interval);
        ASSERT_TRUE(waitUntil([&] { return loginPageShown == 1 && !polling(); }));
        EXPECT_EQ(requests("GET", path), before + 1);
        EXPECT_FALSE(apiService()._getToken());
        advance(interval * 3);
        EXPECT_EQ(requests("GET", path), before + 1);
        EXPECT_EQ(loginPageShown, 1);
        window.reset();
    }
}

TEST_F(TicketListTest, AnEmptyListSaysNoTicketAndTheForegroundDoesNotStartPolling)
{
    signIn(Dialect::legacy);
    panel.route("GET", "/api/v1/user/ticket/fetch", Reply::json(Json{{"data", Json::array()}}));
    openPage();
    EXPECT_TRUE(page->tickets().isEmpty());
    EXPECT_EQ(TicketUnreadState::instance().pendingTicketCount(), 0);
    page->stopPolling();
    page->onLifecycleStateChanged(AppLifecycleState::resumed);
    EXPECT_FALSE(page->isPolling());
}

TEST_F(TicketListTest, CreateAndCloseShareOne2SecondGuardEvenWhenTheActionWasCancelled)
{
    signIn(Dialect::legacy);
    openPage();
    confirmAnswer = false;
    auto closing = page->closeTicket(page->tickets().first());
    Q_UNUSED(closing);
    EXPECT_TRUE(waitUntil([this] { return confirmations == 1; }));
    auto creating = page->createTicket();
    Q_UNUSED(creating);
    advance(300ms);
    EXPECT_EQ(createDialog(), nullptr);
    EXPECT_FALSE(page->isCreating());

    advance(2s);
    auto again = page->createTicket();
    Q_UNUSED(again);
    advance(300ms);
    ASSERT_NE(createDialog(), nullptr);
    EXPECT_TRUE(page->isCreating());
    EXPECT_TRUE(page->createButton()->isBusy());
}

TEST_F(TicketListTest, TheCreateDialogChecksOnCreateAndKeepsItsTextWhenThePanelRefuses)
{
    signIn(Dialect::legacy);
    openPage();
    auto creating = page->createTicket();
    Q_UNUSED(creating);
    advance(300ms);
    TicketCreateDialog *dialog = createDialog();
    ASSERT_NE(dialog, nullptr);

    dialog->subjectField()->setText(QStringLiteral("   "));
    dialog->contentField()->setText(QStringLiteral("Body"));
    auto first = dialog->create();
    Q_UNUSED(first);
    EXPECT_EQ(dialog->subjectField()->errorText(), appLocalizations().pleaseInputTicketTitle());
    EXPECT_EQ(createDialog(), dialog);

    // The panel answers false: the dialog stays with what was typed, and says so.
    dialog->subjectField()->setText(QStringLiteral("Please refuse this"));
    dialog->priorityBox()->setCurrentIndex(2);
    auto refused = dialog->create();
    Q_UNUSED(refused);
    ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks.last(), QStringLiteral("Failed to create ticket"));
    advance(300ms);
    ASSERT_EQ(createDialog(), dialog);
    EXPECT_EQ(dialog->subjectField()->text(), QStringLiteral("Please refuse this"));
    EXPECT_EQ(dialog->contentField()->text(), QStringLiteral("Body"));

    dialog->subjectField()->setText(QStringLiteral("  New problem  "));
    auto accepted = dialog->create();
    Q_UNUSED(accepted);
    ASSERT_TRUE(waitUntil([&] { return snacks.last() == QStringLiteral("Ticket created successfully"); }));
    const auto saved = panel.requestsTo("POST", "/api/v1/user/ticket/save").back();
    EXPECT_EQ(saved.formField("subject"), "New problem");
    EXPECT_EQ(saved.formField("level"), "2");
    EXPECT_EQ(saved.formField("message"), "Body");
    EXPECT_EQ(page->tickets().size(), 6);
    EXPECT_EQ(page->tickets().first().subject, QStringLiteral("New problem"));
    EXPECT_FALSE(page->isCreating());
}

// The priority is a drop-down field labelled "Priority" whose entries are the three levels, Low first.
TEST_F(TicketListTest, ThePriorityIsALabelledDropDownOfTheThreeLevels)
{
    TicketCreateDialog dialog({});
    dialog.resize(400, 500);
    dialog.show();
    ASSERT_TRUE(testsupport::runUntil([&] { return dialog.priorityBox()->height() > 0; }, 10s));
    PaintLog log;
    log.record(dialog.priorityBox());
    QStringList painted;
    for (const PaintLog::Text &text : std::as_const(log.texts))
        painted.append(text.text);
    painted.sort();
    EXPECT_EQ(painted, (QStringList{QStringLiteral("Low"), QStringLiteral("Priority")}));
    QStringList items;
    for (int i = 0; i < dialog.priorityBox()->count(); ++i)
        items.append(dialog.priorityBox()->itemText(i));
    EXPECT_EQ(items, (QStringList{QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")}));
}

TEST_F(TicketListTest, ClosingAsksFirstAndARefusedCloseIsTold)
{
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialect == Dialect::legacy ? "legacy" : "ppanel");
        signIn(dialect);
        openPage();
        snacks.clear();
        auto ticketById = [this](qint64 id) {
            for (const Ticket &t : page->tickets())
                if (t.id == id)
                    return t;
            return Ticket{};
        };
        auto refused = page->closeTicket(ticketById(35));
        Q_UNUSED(refused);
        ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
        EXPECT_EQ(snacks.last(), dialect == Dialect::legacy ? QStringLiteral("Failed to close ticket")
                                                             : QStringLiteral("This ticket is locked"));
        EXPECT_FALSE(page->isClosing());

        advance(2s);
        auto closing = page->closeTicket(ticketById(31));
        Q_UNUSED(closing);
        ASSERT_TRUE(waitUntil([&] { return snacks.last() == QStringLiteral("Ticket closed"); }));
        // Listed on as closed in either dialect.
        EXPECT_EQ(ticketById(31).status, 1);
        EXPECT_FALSE(page->unreadIds().contains(31));
        EXPECT_FALSE(TicketUnreadState::instance().hasUnreadReply());
        window.reset();
        panel.installSupportRoutes();
    }
    const auto close = panel.requestsTo("PUT", "/v1/public/ticket/").back().json();
    ASSERT_TRUE(close.has_value());
    // The server's closed state; 1 would put the ticket back to pending.
    EXPECT_EQ((*close)["status"], 4);
}

TEST_F(TicketListTest, OpeningATicketTakesItsDotAwayUntilThePanelStillReportsTheReply)
{
    signIn(Dialect::legacy);
    openPage();
    const Ticket first = page->tickets().first();
    ASSERT_EQ(first.id, 31);
    auto opening = page->openTicket(first);
    Q_UNUSED(opening);
    advance(400ms);
    EXPECT_FALSE(page->unreadIds().contains(31));
    ModalRoute *route = ModalRoute::topmost(window.get());
    ASSERT_NE(route, nullptr);
    const std::size_t before = listFetches();
    route->pop();
    advance(400ms);
    ASSERT_TRUE(waitUntil([&] { return listFetches() == before + 1 && !page->isRefreshing(); }));
    EXPECT_TRUE(page->unreadIds().contains(31));
}

// A ticket by the keys alone: the list is a Tab stop whose current card is ringed and read as a list item
// named by its subject, opened by Enter (no "Toggle" left to the bus); in the ticket Tab reaches each
// message, named by who wrote it and when, then the reply field and Send; back in the list the keyboard is
// on the same card, whose Close ticket button is the next Tab stop, over the painted one; once the ticket
// is closed the keyboard is back on its card, which has no button any more.
TEST_F(TicketListTest, TheKeysAloneOpenATicketReplyToItAndCloseIt)
{
    signIn(Dialect::legacy);
    openPage();
    CardListView *list = page->listView();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(list->currentIndex().row(), 0);
    const Ticket ticket = page->tickets().first();
    ASSERT_EQ(ticket.id, 31);
    EXPECT_TRUE(showsKeyboardFocus(list));
    EXPECT_NE(list->viewport()->grab().toImage(), [&] {
        list->clearFocus();
        const QImage plain = list->viewport()->grab().toImage();
        list->setFocus(Qt::TabFocusReason);
        return plain;
    }()) << "the current card is ringed";

    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(list)->focusChild();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    EXPECT_TRUE(card->text(QAccessible::Name).startsWith(ticket.subject)) << card->text(QAccessible::Name).toStdString();
    EXPECT_EQ(card->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Close ticket")}));

    // Open it, read it, reply.
    input::key(Qt::Key_Return);
    ModalRoute *route = nullptr;
    TicketDetailPage *detail = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        route = ModalRoute::topmost(window.get());
        detail = route ? route->findChild<TicketDetailPage *>() : nullptr;
        return detail && detail->ticket() && !detail->isBuilding();
    }));
    QStringList named;
    QWidget *at = QApplication::focusWidget();
    for (int i = 0; i < 30 && at != detail->replyField()->editor(); ++i) {
        if (at && at->objectName() == QLatin1String("messageText"))
            named << QAccessible::queryAccessibleInterface(at)->text(QAccessible::Name);
        input::key(Qt::Key_Tab);
        at = QApplication::focusWidget();
    }
    QStringList writers;
    for (const TicketMessage &message : *detail->ticket()->messages) {
        if (!message.isImage)
            writers << (message.isMe ? "You, " : "Support, ") + TicketDetailPage::formatDateTime(message.createdAt);
    }
    EXPECT_EQ(writers.size(), 3);
    EXPECT_EQ(named, writers);
    input::type(QApplication::focusWidget(), QStringLiteral("It works now"));
    const std::size_t before = requests("POST", "/api/v1/user/ticket/reply");
    input::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), detail->sendButton());
    input::key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return requests("POST", "/api/v1/user/ticket/reply") == before + 1; }));
    ASSERT_TRUE(waitUntil([&] { return !detail->isSending(); }));

    // Back in the list, on the same card; its Close ticket button next, where the painted one is.
    route->pop();
    advance(400ms);
    ASSERT_TRUE(waitUntil([&] { return !page->isRefreshing() && list->hasFocus(); }));
    EXPECT_EQ(list->currentIndex().data(CardListRole::key), 31);
    input::key(Qt::Key_Tab);
    auto *close = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(list->cardButtons().contains(close));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name), QStringLiteral("Close ticket"));
    EXPECT_EQ(close->geometry(), TicketCardDelegate::closeButtonRect(list->visualRect(list->currentIndex()), ticket));
    advance(2s);
    confirmations = 0;
    input::key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty() && snacks.last() == QStringLiteral("Ticket closed"); }));
    EXPECT_EQ(confirmations, 1) << "closing asks first";
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().data(CardListRole::key), 31);
    EXPECT_TRUE(list->cardButtons().isEmpty());
}

TEST_F(TicketListTest, CardsKeepTheirMarginsAndTheListNeverScrollsSideways)
{
    // Tall enough for every card, and so low that the list scrolls and its vertical bar takes room.
    signIn(Dialect::legacy);
    openPage();
    for (const QSize size : {QSize(450, 1400), QSize(380, 300), QSize(450, 300)}) {
        SCOPED_TRACE(size.height());
        page->resize(size);
        QApplication::processEvents();
        QListView *list = page->listView();
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), size.height() < 1400);
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        const int viewport = list->viewport()->width();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect card = TicketCardDelegate::cardRect(list->visualRect(list->model()->index(row, 0)));
            EXPECT_EQ(card.left(), 16);
            EXPECT_EQ(viewport - 1 - card.right(), 16) << "row " << row;
        }
    }
}

// The "Close ticket" button keeps its label beside any subject, on a narrow page too: the subject gives way
// (it ends in "…" in the room left).
TEST_F(TicketListTest, TheCloseButtonKeepsItsLabelAndTheSubjectGivesWay)
{
    const QRect row(0, 0, 400, 100);
    const QRect card = TicketCardDelegate::cardRect(row);
    std::optional<QRect> labelled;
    for (const QString &subject :
         {QStringLiteral("Node list"),
          QStringLiteral("Cannot connect after renewing the yearly plan on two devices")}) {
        SCOPED_TRACE(subject.toStdString());
        Ticket ticket;
        ticket.status = 0;
        ticket.subject = subject;
        ASSERT_TRUE(ticket.isOpen());
        const QRect button = TicketCardDelegate::closeButtonRect(row, ticket);
        EXPECT_GT(button.width(), 2 * button.height());
        if (labelled)
            EXPECT_EQ(button, *labelled);
        labelled = button;
        EXPECT_LE(button.right(), card.right() - 12);
        EXPECT_GT(button.left() - 12 - (card.left() + 14), card.width() / 2);
    }
}

TEST_F(TicketListTest, AResultArrivingAfterThePageClosedIsDropped)
{
    signIn(Dialect::legacy);
    panel.route("GET", "/api/v1/user/ticket/fetch",
                Reply::json(Json{{"data", Json::array({Json{{"id", 1}, {"status", 0}, {"reply_status", 1}}})}})
                    .withDelay(300ms));
    window = std::make_unique<QWidget>();
    page = new TicketListPage(store, window.get());
    ASSERT_TRUE(waitUntil([&] { return listFetches() >= 1; }));
    window.reset();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 600)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(TicketUnreadState::instance().hasUnreadReply());
    EXPECT_EQ(TicketUnreadState::instance().pendingTicketCount(), -1);
}

// The colour a ticket list paints the band of a ticket of `level` in, and the colour of its text, with the
// theme in `scheme`.
std::pair<QColor, QColor> paintedBand(const ColorScheme &scheme, qint64 level)
{
    const style::ThemeData saved = style::Theme::current().data();
    style::ThemeData themed = saved;
    themed.colors = scheme;
    style::Theme::current().setData(themed);
    TicketListModel model;
    Ticket ticket;
    ticket.id = 1;
    ticket.level = level;
    ticket.status = 1;
    ticket.subject = QStringLiteral("Band");
    model.setTickets({ticket});
    QListView view;
    view.setModel(&model);
    TicketCardDelegate delegate;
    view.setItemDelegate(&delegate);
    view.resize(400, 300);
    view.doItemsLayout();
    const QImage painted = view.viewport()->grab().toImage();
    const QRect card = TicketCardDelegate::cardRect(view.visualRect(model.index(0)));
    // Below the rounded corner, left of the band's icon.
    const QColor band = painted.pixelColor(card.left() + 4, card.top() + 30);
    const QColor text = TicketCardDelegate::priorityColors(level, scheme).second;
    style::Theme::current().setData(saved);
    return {band, text};
}

// The priority band's text reads on the band as painted (its colour at half strength over the card) in
// light and dark, across seeds and scheme variants.
TEST(TicketPriorityBand, ItsTextReadsOnTheHalfTintedBandInEveryScheme)
{
    for (const QRgb seed : {fallbackSeedColor, QRgb(0xFF795548), QRgb(0xFF665390), QRgb(0xFF000000), QRgb(0xFFFF0000)}) {
        for (const SchemeVariant variant :
             {SchemeVariant::tonalSpot, SchemeVariant::fidelity, SchemeVariant::vibrant, SchemeVariant::content,
              SchemeVariant::monochrome}) {
            for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
                const ColorScheme scheme = colorSchemeFromSeed(seed, variant, brightness);
                for (const qint64 level : {0, 1, 2}) {
                    const auto [band, text] = paintedBand(scheme, level);
                    EXPECT_GE(contrastRatio(text.rgb(), band.rgb()), style::textContrast::body)
                        << "level " << level << ", seed " << std::hex << seed << std::dec << ", variant "
                        << int(variant) << (brightness == Brightness::dark ? ", dark" : ", light");
                }
            }
        }
    }
}

// The three levels are told apart at any seed, in light and in dark, as painted: high at least 12 (CIELAB)
// from the other two, where 2 is the least a person sees side by side, and low and medium, of one hue
// where the seed gives the secondary colours the primary's, at least 6, even with a seed without a hue of
// its own; medium of the secondary family; and none louder than high:
// neither medium nor low more colourful than high (the chroma of the colour science the scheme is made
// in, which weighs every hue alike), all three at one tone.
TEST(TicketPriorityBand, TheThreeLevelsAreEquallyStrongAndToldApart)
{
    for (const QRgb seed : {fallbackSeedColor, QRgb(0xFF795548), QRgb(0xFF665390), QRgb(0xFF4CAF50),
                            QRgb(0xFFFF0000), QRgb(0xFF808080), QRgb(0xFFFFC107)}) {
        for (const SchemeVariant variant : {SchemeVariant::content, SchemeVariant::fidelity,
                                            SchemeVariant::tonalSpot, SchemeVariant::vibrant}) {
            for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << std::hex << seed << std::dec << ", variant " << int(variant)
                             << (brightness == Brightness::dark ? ", dark" : ", light"));
                const ColorScheme scheme = colorSchemeFromSeed(seed, variant, brightness);
                const QRgb painted[3] = {paintedBand(scheme, 0).first.rgb(),
                                         paintedBand(scheme, 1).first.rgb(),
                                         paintedBand(scheme, 2).first.rgb()};
                const Hct high = Hct::fromArgb(painted[2]);
                for (const int level : {0, 1}) {
                    SCOPED_TRACE(level);
                    EXPECT_NEAR(Hct::fromArgb(painted[level]).tone, high.tone, 4);
                    EXPECT_LE(Hct::fromArgb(painted[level]).chroma, high.chroma + 1);
                }
                EXPECT_GE(labDistance(painted[0], painted[1]), 6) << "low and medium";
                // Medium is of the secondary family, as the detail page's chip of its level is: a band that
                // shows a hue shows its family's (one of little chroma shows none). A grey seed's families
                // have no hue of their own to keep.
                const Hct family = Hct::fromArgb(scheme.secondaryContainer.rgb());
                const Hct medium = Hct::fromArgb(TicketCardDelegate::priorityColors(1, scheme).first.rgb());
                if (seed != QRgb(0xFF808080) && family.chroma >= 8 && medium.chroma >= 8) {
                    const double apart = std::fmod(std::abs(family.hue - medium.hue), 360.0);
                    EXPECT_LT(std::min(apart, 360 - apart), 20) << family.hue << " and " << medium.hue;
                }
                EXPECT_GE(labDistance(painted[0], painted[2]), 12) << "low and high";
                EXPECT_GE(labDistance(painted[1], painted[2]), 12) << "medium and high";
            }
        }
    }
}

} // namespace
} // namespace supporttest
