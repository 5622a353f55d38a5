/*
 * Drives the invitation page as a user would, with clicks, swipes and keys, against a fake panel
 * that answers its requests, and checks what the page shows, which requests went out and what the
 * toasts said. Answers arrive asynchronously, so a test acts, waits with waitUntil for a view, a
 * route or a busy flag to change, and then checks. Panel answers, account balances and the clock
 * have to be set before the press or page load that reads them. Dialogs open as modal routes above
 * the page and are reached through topRoute().
 */
#include "account_fixture.h"
#include "common/clock.h"
#include "pages/account/account_kit.h"
#include "pages/account/invite_code_page.h"
#include "support_ui/paint_log.h"
#include "widgets/elided_label.h"
#include "widgets/paged_view.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QWheelEvent>

namespace accounttest {
namespace {

class InvitePageTest : public AccountPageTest
{
  protected:
    // Gives back a page that has left its loading view, which may mean content or error, so a test
    // that needs content has to check view() itself. The page is a child of the fixture's window,
    // yet the tests take it into a unique_ptr: deleting it there also detaches it from the window,
    // so it is not deleted twice.
    InviteCodePage *open()
    {
        auto *page = new InviteCodePage(store, window.get());
        page->resize(450, 680);
        page->show();
        // ASSERT_TRUE expands to a plain return, which a function returning a pointer cannot hold,
        // hence the lambda. A timeout therefore leaves only the lambda: the failure is recorded
        // and the page is still returned.
        [&] { ASSERT_TRUE(waitUntil([page] { return page->view() != InviteCodePage::View::loading; })); }();
        return page;
    }

    // Needs an open route, since topRoute() is dereferenced unchecked. The result is typed as a
    // plain QWidget, so callers cast it back to QLineEdit, which is what findChild looked for.
    QWidget *dialogInput() const { return topRoute()->findChild<QLineEdit *>(QStringLiteral("formInput")); }
    // Looks only inside the top route, so a button of the same object name on the page below is
    // not found. An absent name gives null.
    QAbstractButton *dialogButton(const char *name) const
    {
        return topRoute()->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
};

TEST_F(InvitePageTest, BothDialectsShowStatisticsCodesAndBalances)
{
    for (Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialectName(dialect));
        signIn(dialect);
        // The page is made anew for each dialect and deleted at the end of the round, so nothing
        // loaded from the first panel can show in the second.
        std::unique_ptr<InviteCodePage> page(open());
        ASSERT_EQ(page->view(), InviteCodePage::View::content)
            << page->errorText().value_or("").toStdString();
        ASSERT_TRUE(page->withdrawButton() && page->transferButton());
        EXPECT_TRUE(page->withdrawButton()->isEnabled());
        if (dialect == Dialect::legacy) {
            EXPECT_EQ(page->statisticsTexts(), (QStringList{"4", "10%", "¥24.00", "¥6.78"}));
            EXPECT_EQ(page->codeTexts(), QStringList{QStringLiteral("MORV1")});
        } else {
            EXPECT_EQ(page->statisticsTexts(), (QStringList{"4", "10%", "¥24.00", "¥6.78"}));
            EXPECT_EQ(page->codeTexts(), QStringList{QStringLiteral("DEMO2")});
        }
        // Drops the first dialect's session, so the next round starts from a fresh sign-in.
        run(api().clearSavedToken());
    }
}

// On a page 400 wide the figures' labels and the tabs keep to one line in English, as in Chinese: every
// label of the account and statistics cards shows whole, and "Commission Records" is drawn as one line.
TEST_F(InvitePageTest, LabelsKeepToOneLineOnANarrowPage)
{
    signIn(Dialect::legacy);
    std::unique_ptr<InviteCodePage> page(open());
    ASSERT_EQ(page->view(), InviteCodePage::View::content);
    page->resize(400, 720);
    QApplication::processEvents();
    // Collected after processEvents(), because the widths compared below are right only once the
    // new size has gone through the layout.
    const QList<ElidedLabel *> labels = page->findChildren<ElidedLabel *>(QStringLiteral("statLabel"));
    ASSERT_EQ(labels.size(), 6);
    for (const ElidedLabel *label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        // Compares the width the full text needs with the width the label has; a text that needs
        // more would have to be cut.
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()),
                  label->contentsRect().width());
    }
    // The tab is measured in both states, since being chosen may change how it is drawn.
    for (const bool chosen : {false, true}) {
        page->setCurrentTab(chosen ? 1 : 0);
        QApplication::processEvents();
        auto *tab = page->findChild<QWidget *>(QStringLiteral("commissionTab"));
        ASSERT_TRUE(tab);
        PaintLog log;
        log.record(tab);
        // One recorded text that holds both words is the proof of a single line; the equality
        // below also rules out a shortened text.
        ASSERT_EQ(log.texts.size(), 1) << (chosen ? "chosen" : "not chosen");
        EXPECT_EQ(log.texts.first().text, QStringLiteral("Commission Records"));
    }
}

// The actions depend on the balance being other than zero, not on its being positive: 0 disables
// both buttons, while -5 leaves both enabled.
TEST_F(InvitePageTest, ACommissionOfZeroDisablesBothActionsAndANegativeOneEnablesThem)
{
    signIn(Dialect::legacy);
    for (const auto &[balance, enabled] : {std::pair{qint64(0), false}, std::pair{qint64(-5), true}}) {
        // The balance is changed before open(), because the page takes its figures from the panel
        // when it loads.
        panel.editAccount(
            Dialect::legacy, FakePanel::legacyDemoEmail,
            [balance](testpanel::FakeAccount &account) { account.commissionBalance = balance; });
        std::unique_ptr<InviteCodePage> page(open());
        EXPECT_EQ(page->withdrawButton()->isEnabled(), enabled) << balance;
        EXPECT_EQ(page->transferButton()->isEnabled(), enabled) << balance;
    }
}

TEST_F(InvitePageTest, CodesAreCreatedUpToTenWithThreeSecondsBetweenPresses)
{
    // The hold between presses is measured on this clock, so the test steps over it with advance()
    // instead of sleeping. useFake is declared after fake and so is destroyed first, while the
    // clock it was given still exists.
    FakeClock fake(std::chrono::hours(1));
    ClockOverride useFake(fake);
    signIn(Dialect::legacy);
    testpanel::serveAccountInvitations(panel, 8, 2);
    std::unique_ptr<InviteCodePage> page(open());
    ASSERT_EQ(page->codeTexts().size(), 8);
    ASSERT_NE(page->createButton(), nullptr);

    click(page->createButton());
    // The count alone is not enough to wait for: the view must be back at content too, or the next
    // press could fall into a reload.
    ASSERT_TRUE(waitUntil(
        [&] { return page->codeTexts().size() == 9 && page->view() == InviteCodePage::View::content; }));
    EXPECT_EQ(toasts.last(), QStringLiteral("Invitation code created successfully"));
    // Nine codes are still below the limit of ten, so the button has to be there for another
    // press.
    ASSERT_NE(page->createButton(), nullptr);

    // Within three seconds of the accepted press: only the message, no request.
    fake.advance(std::chrono::milliseconds(2'900));
    // Counted just before the early press, so the comparison after it shows whether that press
    // alone sent anything.
    const std::size_t sent = panel.requestCount("GET", "/api/v1/user/invite/save");
    click(page->createButton());
    EXPECT_EQ(toasts.last(), QStringLiteral("Do not create invitation codes frequently"));
    EXPECT_EQ(panel.requestCount("GET", "/api/v1/user/invite/save"), sent);

    // 2900 + 100 makes exactly 3000 ms since the accepted press, and that is enough: the limit
    // itself counts as elapsed. It also shows that the refused press did not start the wait again,
    // since it lies only 100 ms back.
    fake.advance(std::chrono::milliseconds(100));
    click(page->createButton());
    ASSERT_TRUE(waitUntil(
        [&] { return page->codeTexts().size() == 10 && page->view() == InviteCodePage::View::content; }));
    // With ten codes the button is gone altogether, not merely disabled, so callers of
    // createButton() must expect null.
    EXPECT_EQ(page->createButton(), nullptr);
    // The list's header was made again: only the new count shows, not the old one beside it.
    QStringList headers;
    // Hidden labels are skipped, since a replaced header may still be a child of the page without
    // being on show.
    for (QLabel *label : page->findChildren<QLabel *>())
        if (!label->isHidden() && label->text().startsWith(appLocalizations().inviteCodeList() + QStringLiteral(" (")))
            headers.append(label->text());
    EXPECT_EQ(headers, QStringList{appLocalizations().inviteCodeList() + QStringLiteral(" (10)")});
}

TEST_F(InvitePageTest, AFailedCreationShowsTheErrorViewAndRetryBringsTheCodesBack)
{
    signIn(Dialect::legacy);
    std::unique_ptr<InviteCodePage> page(open());
    // Only the next save request is refused, so the reload behind the retry button gets the
    // panel's normal answer.
    panel.failNext("GET", "/api/v1/user/invite/save", 1, FakePanel::legacyRefusal("Too many codes"));
    click(page->createButton());
    ASSERT_TRUE(waitUntil([&] { return page->view() == InviteCodePage::View::error; }));
    // The error view shows the panel's own words, while the toast puts the failed action before
    // them.
    EXPECT_EQ(page->errorText(), QStringLiteral("Too many codes"));
    EXPECT_EQ(toasts.last(), QStringLiteral("Failed to create invite code: Too many codes"));
    click(page->retryButton());
    ASSERT_TRUE(waitUntil([&] { return page->view() == InviteCodePage::View::content; }));
    // Still the one code from before: the refused request added nothing.
    EXPECT_EQ(page->codeTexts(), QStringList{QStringLiteral("MORV1")});
}

TEST_F(InvitePageTest, TheCommissionTabLoadsOnItsFirstVisitAndAgainOnlyAfterAFailure)
{
    signIn(Dialect::legacy);
    std::unique_ptr<InviteCodePage> page(open());
    const std::string details = "/api/v1/user/invite/details";
    EXPECT_EQ(panel.requestCount("GET", details), 0u);
    // Set up before the first visit, so that visit fails and the next one has a reason to ask
    // again.
    panel.failNext("GET", details, 1, FakePanel::legacyRefusal("Try later"));
    // The first visit by a touchpad swipe: the two pages move with the fingers, and the records are asked
    // for only once the pages have come to rest on the second.
    PagedView *pages = page->tabPages();
    // Sends one touchpad step straight to the view. The phase tells it whether the fingers have
    // just touched, are moving or have been lifted; the begin and end steps carry no distance.
    const auto swipe = [pages](QPoint pixels, Qt::ScrollPhase phase) {
        const QPointF at(pages->width() / 2.0, 100);
        QWheelEvent event(at, pages->mapToGlobal(at), pixels, pixels, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(pages, &event);
    };
    swipe({}, Qt::ScrollBegin);
    // Six steps of a tenth of the width move the pages about 0.6 of the way: at a width of 400, 6
    // x 40 = 240. That is past the middle, so lifting the fingers settles on the second page, but
    // short of 1.0, so the pages are still between the two.
    for (int i = 0; i < 6; ++i)
        swipe(QPoint(-pages->width() / 10, 0), Qt::ScrollUpdate);
    EXPECT_GT(pages->position(), 0.5);
    EXPECT_LT(pages->position(), 1.0);
    // More than half of the second page is already in view, and still nothing has been asked for:
    // the tab counts as visited at rest, not on the way.
    EXPECT_EQ(page->commissionView(), InviteCodePage::CommissionView::empty);
    swipe({}, Qt::ScrollEnd);
    // Leaving the empty view is the sign that loading has begun, and by then the position must be
    // exactly 1.0.
    ASSERT_TRUE(waitUntil([&] { return page->commissionView() != InviteCodePage::CommissionView::empty; }));
    EXPECT_EQ(pages->position(), 1.0);
    EXPECT_EQ(page->currentTab(), 1);
    ASSERT_TRUE(waitUntil([&] { return page->commissionView() != InviteCodePage::CommissionView::loading; }));
    EXPECT_EQ(page->commissionView(), InviteCodePage::CommissionView::error);
    // Going away and coming back is what asks again after the failure; the error view is not
    // retried by itself.
    page->setCurrentTab(0);
    page->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([&] { return page->commissionView() == InviteCodePage::CommissionView::records; }));
    EXPECT_EQ(page->commissionModel()->rowCount(), 2);
    page->setCurrentTab(0);
    page->setCurrentTab(1);
    // Lets anything the third visit may have queued run before the requests are counted.
    QApplication::processEvents();
    // Two requests for three visits: the refused one and the one that brought the records. Once
    // the records are there, a further visit sends none.
    EXPECT_EQ(panel.requestCount("GET", details), 2u);
}

TEST_F(InvitePageTest, PpanelCommissionGoingOutIsShownAsADeduction)
{
    signIn(Dialect::ppanel);
    std::unique_ptr<InviteCodePage> page(open());
    page->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([&] { return page->commissionView() == InviteCodePage::CommissionView::records; }));
    // Types 331 and 332 earned; 333 (refund), 334 (withdrawal) and 336 (moved to the balance) out.
    QList<qint64> amounts;
    // The sign is already in the record's getAmount, so whatever draws the row need not look at
    // the type again. The list also fixes the order of the rows.
    for (const CommissionRecord &record : page->commissionModel()->records())
        amounts.append(record.getAmount);
    EXPECT_EQ(amounts, (QList<qint64>{300, 900, -300, -500, -78}));
}

// Ten thousand codes: one list whose rows are painted, not ten thousand rows of widgets; the buttons of
// a row reached by scrolling still copy its code and open its QR dialog.
TEST_F(InvitePageTest, TenThousandCodesAreOneListAndItsLastRowStillAnswers)
{
    signIn(Dialect::legacy);
    testpanel::serveAccountInvitations(panel, 10'000, 0);
    std::unique_ptr<InviteCodePage> page(open());
    ASSERT_EQ(page->view(), InviteCodePage::View::content) << page->errorText().value_or("").toStdString();
    ASSERT_EQ(page->codeTexts().size(), 10'000);
    // Ten thousand is far above the limit of ten, so creating is not offered.
    EXPECT_EQ(page->createButton(), nullptr);
    // Counts the widgets of the whole page; with even one widget for each row there would be over
    // ten thousand.
    EXPECT_LT(page->findChildren<QWidget *>().size(), 300);

    InviteCodesList *list = page->codesList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    list->scrollToBottom();
    QApplication::processEvents();
    const QModelIndex last = list->model()->index(9'999, 0);
    // The row's rectangle includes the gap below the card. partRect() works from the card alone,
    // so the gap is taken off first; otherwise the computed parts would not match the painted
    // ones.
    const QRect row = list->visualRect(last).adjusted(0, 0, 0, -InviteCodesList::rowGap);
    ASSERT_TRUE(list->viewport()->rect().contains(row.center()));
    // Presses the centre of a painted part. There is no widget to click, so the mouse events go to
    // the viewport, where a scrolling view receives them.
    const auto press = [&](InviteCodesList::Part part) {
        const QPoint at = InviteCodesList::partRect(row, part).center();
        // Checks that finding a part from a point agrees with placing it, so a press that goes
        // astray is reported here and not as a missing copy or dialog.
        ASSERT_EQ(list->partAt(last, at), part);
        QMouseEvent down(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &down);
        // On release the changed button is the left one, but the set of buttons still held is
        // already empty, as in a real click.
        QMouseEvent up(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &up);
        QApplication::processEvents();
    };
    press(InviteCodesList::Part::copy);
    // Row 9,999 counts from zero and the served codes from one, so the last row holds MORV10000.
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("MORV10000"); }));
    press(InviteCodesList::Part::qr);
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    auto *qr = topRoute()->findChild<InviteQrDialog *>();
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->code(), QStringLiteral("MORV10000"));
    // The route is closed and waited for, so that no dialog outlives the page.
    topRoute()->pop();
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
}

// A code's QR and copy by the keys alone: the list is a Tab stop whose arrows move the current card, the
// card's QR code and Copy buttons the next Tab stops, real buttons over the painted ones, named as their
// tooltips say; Enter shows the QR code, Space copies, and the keyboard comes back to the button.
TEST_F(InvitePageTest, TheKeysAloneShowACodesQrCodeAndCopyIt)
{
    signIn(Dialect::legacy);
    testpanel::serveAccountInvitations(panel, 3, 0);
    std::unique_ptr<InviteCodePage> page(open());
    InviteCodesList *list = page->codesList();
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->model()->rowCount(), 2);
    window->activateWindow();
    // Keyboard focus belongs to the active window; without this focusWidget() would not follow the
    // Tab presses below.
    QApplication::setActiveWindow(window.get());
    list->setFocus(Qt::TabFocusReason);
    pressKey(list, Qt::Key_Down);
    // Down goes from the first card to the second, so what follows acts on a card that was chosen
    // by key and not by default.
    ASSERT_EQ(list->currentIndex().row(), 1);
    const QString code = list->currentIndex().data().toString();

    // A screen reader learns of the current card through the list's focusChild(), since the card
    // itself is no widget.
    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(list)->focusChild();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(QAccessible::Name), code);
    EXPECT_EQ(card->actionInterface()->actionNames(), (QStringList{"QR code", "Copy"}));

    const QRect row = list->visualRect(list->currentIndex()).adjusted(0, 0, 0, -InviteCodesList::rowGap);
    // The key goes to whatever has the focus, as from a real keyboard, and not to a fixed widget.
    pressKey(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *qr = QApplication::focusWidget();
    ASSERT_TRUE(list->cardButtons().contains(qobject_cast<QAbstractButton *>(qr)));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(qr)->text(QAccessible::Name), QStringLiteral("QR code"));
    EXPECT_EQ(qr->toolTip(), QStringLiteral("QR code"));
    // The real button lies exactly over the painted one, so mouse and keyboard meet the same
    // place.
    EXPECT_EQ(qr->geometry(), InviteCodesList::partRect(row, InviteCodesList::Part::qr));
    pressKey(qr, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    auto *dialog = topRoute()->findChild<InviteQrDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->code(), code);
    topRoute()->pop();
    // Closing the route must hand the focus back to the button that opened it; the next Tab starts
    // from there.
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr && qr->hasFocus(); }));

    pressKey(qr, Qt::Key_Tab);
    QWidget *copy = QApplication::focusWidget();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(copy)->text(QAccessible::Name), QStringLiteral("Copy"));
    EXPECT_EQ(copy->geometry(), InviteCodesList::partRect(row, InviteCodesList::Part::copy));
    // Emptied first, so the wait below can be met only by this press.
    QGuiApplication::clipboard()->clear();
    pressKey(copy, Qt::Key_Space);
    // Looks for the code within the text, which holds for a bare code and for a link that ends in
    // it.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().contains(code); }));
}

TEST_F(InvitePageTest, CopyingTakesTheConfiguredLinkOrTheBareCode)
{
    signIn(Dialect::legacy, [](Json &config) { config["InviteLink"] = "https://r.example/register"; });
    std::unique_ptr<InviteCodePage> page(open());
    // A configured link without a query gets ?code= and the code put behind it: .../register
    // becomes .../register?code=MORV1.
    run(page->copyInviteCode(QStringLiteral("MORV1")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://r.example/register?code=MORV1"));
    EXPECT_EQ(toasts.last(), QStringLiteral("Invitation code copied to clipboard"));

    // The panel's own address is not copied, only shown as a QR code.
    useConfig(Dialect::legacy);
    run(page->copyInviteCode(QStringLiteral("MORV1")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("MORV1"));

    // With no configuration at all the copy fails as a whole: it does not fall back to the bare
    // code as it does when only the link is absent.
    remoteConfigSource().setCurrent(std::nullopt);
    // Clears what the previous copy left, so an empty clipboard afterwards proves that nothing was
    // written.
    QGuiApplication::clipboard()->clear();
    run(page->copyInviteCode(QStringLiteral("MORV1")));
    EXPECT_EQ(toasts.last(),
              QStringLiteral("Failed to copy invitation code: Cannot get config, please try again later"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(InvitePageTest, SavingTheQrImageWritesItThroughThePicker)
{
    signIn(Dialect::legacy);
    std::unique_ptr<InviteCodePage> page(open());
    QStringList names;
    QByteArray written;
    // Stands for the user's answer to the picker: a path when a file was chosen, nullopt when the
    // picker was cancelled. The hook below reads it anew on each call.
    std::optional<QString> answer = QStringLiteral("/tmp/x.png");
    // Takes the place of the file picker and keeps the proposed name and the bytes. The lambda is
    // a coroutine whose captures live in the stored function, so the hook must not be replaced
    // while a save is running.
    accountCentreLinks().saveFile = [&](QString name,
                                        QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
        names.append(name);
        written = bytes;
        co_return answer;
    };
    InviteQrDialog *dialog = page->showQRCodeDialog(QStringLiteral("MORV1"));
    // The box is waited for, because saving makes its image from it.
    ASSERT_TRUE(waitUntil([&] { return dialog->box()->isVisible(); }));
    // Without a configured link the QR code leads to the panel's own address.
    EXPECT_EQ(dialog->link(), panel.origin() + QStringLiteral("/#/register?code=MORV1"));
    click(dialog->saveButton());
    // The dialog closes itself once the save is done; the test does not pop it.
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
    EXPECT_EQ(names, QStringList{QStringLiteral("invite_code_MORV1.png")});
    EXPECT_EQ(QImage::fromData(written, "PNG").size(), QSize(696, 696));
    EXPECT_EQ(toasts.last(), QStringLiteral("Saved successfully"));

    // A cancelled save dialog closes the QR dialog and says nothing.
    answer.reset();
    // The number of toasts is kept rather than the last text, since a second message with the same
    // words would look like no change.
    const qsizetype told = toasts.size();
    dialog = page->showQRCodeDialog(QStringLiteral("MORV1"));
    ASSERT_TRUE(waitUntil([&] { return dialog->box()->isVisible(); }));
    click(dialog->saveButton());
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
    EXPECT_EQ(toasts.size(), told);
}

TEST_F(InvitePageTest, ATransferSendsRoundedCentsAndItsDialogCannotBeDismissedWhileSubmitting)
{
    signIn(Dialect::legacy);
    panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                      [](testpanel::FakeAccount &account) { account.commissionBalance = 5000; });
    std::unique_ptr<InviteCodePage> page(open());
    click(page->transferButton());
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    // The page is busy from the opening of the dialog, not only from the sending of the request.
    EXPECT_TRUE(page->isTransferBusy());

    // Input that is no amount, or more than the balance, keeps the dialog and sends nothing.
    for (const auto &[input, message] :
         {std::pair{"abc", "Please input the amount"}, std::pair{"-3", "Please input the amount"},
          std::pair{"50.01", "Amount to transfer cannot be greater than the current commission balance"}}) {
        // The balance is 5000 cents, so 50.01 is 5001 and one cent too many. The other two are no
        // positive amount and get the other message.
        static_cast<QLineEdit *>(dialogInput())->setText(QString::fromUtf8(input));
        click(dialogButton("formConfirm"));
        EXPECT_EQ(toasts.last(), QString::fromUtf8(message));
        ASSERT_NE(topRoute(), nullptr);
    }
    EXPECT_EQ(panel.requestCount("POST", "/api/v1/user/transfer"), 0u);

    // One successful answer held back for 1.5 seconds, which leaves time to look at the dialog
    // while it is submitting.
    panel.failNext("POST", "/api/v1/user/transfer", 1,
                   Reply::json(Json{{"data", true}}).withDelay(std::chrono::milliseconds(1500)));
    static_cast<QLineEdit *>(dialogInput())->setText(QStringLiteral("12.345"));
    click(dialogButton("formConfirm"));
    // The route is remembered, so the check after Escape can tell this dialog from another one in
    // its place.
    ModalRoute *route = topRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(route->isDismissible());
    EXPECT_FALSE(dialogButton("formCancel")->isEnabled());
    // While the request is under way neither Cancel nor Escape closes the dialog; it goes by
    // itself when the answer is in.
    pressKey(route, Qt::Key_Escape);
    EXPECT_EQ(topRoute(), route);
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
    const auto sent = panel.requestsTo("POST", "/api/v1/user/transfer");
    ASSERT_EQ(sent.size(), 1u);
    // 12.345 is 1234.5 cents, and the half is rounded up to 1235. A plain cut would have sent
    // 1234.
    EXPECT_EQ(sent[0].formField("transfer_amount"), std::optional<std::string>("1235"));
    EXPECT_TRUE(toasts.contains(QStringLiteral("Transfer success")));
    // After a transfer the page loads its figures again; the test ends only when that is over.
    ASSERT_TRUE(
        waitUntil([&] { return !page->isTransferBusy() && page->view() == InviteCodePage::View::content; }));
}

TEST_F(InvitePageTest, APpanelTransferIsARequestTheFiguresAreReadAgainAndTheBalanceWaits)
{
    signIn(Dialect::ppanel);
    std::unique_ptr<InviteCodePage> page(open());
    ASSERT_EQ(page->statisticsTexts().value(3), QStringLiteral("¥6.78"));
    // Noted before the request, to be compared after the page has read its figures again.
    const std::int64_t balance = panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->balance;
    click(page->transferButton());
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    static_cast<QLineEdit *>(dialogInput())->setText(QStringLiteral("1"));
    click(dialogButton("formConfirm"));
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
    // The server files a withdrawal with "transfer_to_balance": never told as a completed transfer.
    EXPECT_TRUE(toasts.contains(QStringLiteral("Transfer request submitted")));
    EXPECT_FALSE(toasts.contains(QStringLiteral("Transfer success")));
    const auto sent = panel.requestsTo("POST", "/v1/public/user/commission_withdraw");
    ASSERT_EQ(sent.size(), 1u);
    // An input of 1 goes out as 100, since the panel counts in cents.
    EXPECT_EQ(*sent[0].json(), (Json{{"amount", 100}, {"content", "transfer_to_balance"}}));
    // 6.78 less the 1.00 asked for is 5.78. The commission goes down at once although the
    // account's balance, checked next, has not gone up.
    ASSERT_TRUE(waitUntil([&] { return page->statisticsTexts().value(3) == QStringLiteral("¥5.78"); }));
    EXPECT_EQ(panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->balance, balance);
}

TEST_F(InvitePageTest, ALegacyPanelWithWithdrawalsClosedOpensNoForm)
{
    signIn(Dialect::legacy);
    // A method is listed on purpose: withdraw_close alone must be enough to refuse.
    panel.route("GET", "/api/v1/user/comm/config",
                Reply::json(Json{{"data", Json{{"withdraw_methods", Json::array({"Alipay"})},
                                               {"withdraw_close", 1},
                                               {"currency_symbol", "¥"}}}}));
    std::unique_ptr<InviteCodePage> page(open());
    click(page->withdrawButton());
    // The press first has to fetch the panel's settings, so the refusal is there only when the
    // page is no longer busy.
    ASSERT_TRUE(waitUntil([&] { return !page->isWithdrawBusy(); }));
    EXPECT_EQ(toasts.last(), QStringLiteral("Disable withdraw"));
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(panel.requestCount("POST", "/api/v1/user/ticket/withdraw"), 0u);
}

TEST_F(InvitePageTest, WithdrawPressesAreHeldTwoSecondsApartAndNoMethodsMeanNoWithdrawal)
{
    FakeClock fake(std::chrono::hours(1));
    ClockOverride useFake(fake);
    signIn(Dialect::legacy);
    std::unique_ptr<InviteCodePage> page(open());
    click(page->withdrawButton());
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    // An empty account is refused under the field.
    click(dialogButton("formConfirm"));
    EXPECT_TRUE(topRoute()->findChild<QLabel *>(QStringLiteral("formError"))->isVisibleTo(topRoute()));
    // The blanks around the account are removed before it is sent, as the form field checked below
    // shows.
    static_cast<QLineEdit *>(dialogInput())->setText(QStringLiteral("  alice  "));
    click(dialogButton("formConfirm"));
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
    const auto sent = panel.requestsTo("POST", "/api/v1/user/ticket/withdraw");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].formField("withdraw_account"), std::optional<std::string>("alice"));
    // The test picks no method, so the one offered is already chosen in the form.
    EXPECT_EQ(sent[0].formField("withdraw_method"), std::optional<std::string>("Alipay"));
    ASSERT_TRUE(
        waitUntil([&] { return !page->isWithdrawBusy() && page->view() == InviteCodePage::View::content; }));

    // The clock stood still during the whole withdrawal, so the press below comes exactly 1.5
    // seconds after the first.
    fake.advance(std::chrono::milliseconds(1'500));
    const std::size_t asked = panel.requestCount("GET", "/api/v1/user/comm/config");
    click(page->withdrawButton());
    EXPECT_EQ(toasts.last(), QStringLiteral("Operation too frequent, please try again later"));
    // The early press is stopped before the settings are asked for, not only before the form.
    EXPECT_EQ(panel.requestCount("GET", "/api/v1/user/comm/config"), asked);

    // 1500 + 500 makes exactly 2000 ms, at which a press is accepted again.
    fake.advance(std::chrono::milliseconds(500));
    // This answer has no withdraw_close at all; the empty list of methods is what refuses the
    // withdrawal.
    panel.route(
        "GET", "/api/v1/user/comm/config",
        Reply::json(Json{{"data", Json{{"withdraw_methods", Json::array()}, {"currency_symbol", "¥"}}}}));
    click(page->withdrawButton());
    ASSERT_TRUE(waitUntil([&] { return !page->isWithdrawBusy(); }));
    EXPECT_EQ(toasts.last(), QStringLiteral("Disable withdraw"));
    EXPECT_EQ(topRoute(), nullptr);
}

} // namespace
// Enter or Return in the field of a commission dialog confirms it, as its button does.
TEST_F(InvitePageTest, EnterInACommissionDialogsFieldConfirmsIt)
{
    signIn(Dialect::legacy);
    // 5000 cents cover both transfers of 12, which take 24.00 together.
    panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                      [](testpanel::FakeAccount &account) { account.commissionBalance = 5000; });
    struct Case
    {
        const char *name;
        // A pointer to the getter and not to a button, since every round makes a new page with
        // buttons of its own.
        AccountButton *(InviteCodePage::*opener)() const;
        const char *input;
        std::string path;
    };
    const Case cases[] = {
        {"transfer", &InviteCodePage::transferButton, "12", "/api/v1/user/transfer"},
        {"withdrawal", &InviteCodePage::withdrawButton, "alice", "/api/v1/user/ticket/withdraw"},
    };
    for (const Case &c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(testing::Message() << c.name << (key == Qt::Key_Return ? " with Return" : " with Enter"));
            // The buttons hold off a second press for two seconds.
            FakeClock fake(std::chrono::hours(1));
            ClockOverride useFake(fake);
            std::unique_ptr<InviteCodePage> page(open());
            // The second key adds to the requests of the first, so the count is taken anew and
            // must grow by exactly one: Enter must not submit twice.
            const std::size_t sent = panel.requestCount("POST", c.path);
            // A unique_ptr has no ->* operator, so the call through the member pointer needs the
            // raw page.
            click((page.get()->*c.opener)());
            ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
            auto *field = static_cast<QLineEdit *>(dialogInput());
            field->setText(QString::fromLatin1(c.input));
            pressKey(field, key);
            ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
            EXPECT_EQ(panel.requestCount("POST", c.path), sent + 1);
        }
    }
}

} // namespace accounttest
