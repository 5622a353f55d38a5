/*
 * Runs the check-in dialog against fake services and checks its text, its busy and focus states,
 * its retries and the day stamp it leaves. A click starts a request that stays pending until the
 * test completes the matching entry in replies, so the state in between can be examined. Success
 * goes on to writeStamp, which the fixture records in stamps. Routes and replies move only as time
 * is advanced, so the checks follow a call to advance.
 */
#include "common/completer.h"
#include "pages/home/checkin_dialog.h"
#include "pages/home_cards/home_cards_fixture.h"
#include "support_ui/focus_look.h"
#include "widgets/accessible_alert.h"
#include "widgets/modal_route.h"

#include <QAccessible>
#include <QFontInfo>
#include <QLabel>
#include <stdexcept>

namespace {

// The services are one global object, so the fixture copies them before putting its fakes in and
// puts the copy back at the end.
class CheckinDialogTest : public HomeCardsTest
{
  protected:
    CheckinDialogTest() : m_savedServices(checkinServices())
    {
        CheckinServices &services = checkinServices();
        // The list holds a copy of the completer that the coroutine awaits; completing the copy
        // resumes the request.
        services.checkIn = [this]() -> QCoro::Task<QString> {
            ++requests;
            Completer<QString> reply;
            replies.append(reply);
            co_return co_await reply;
        };
        services.writeStamp = [this](QString key, QString value) -> QCoro::Task<bool> {
            stamps.append(key + QLatin1Char('=') + value);
            co_return true;
        };
        // A fixed day makes the expected stamp independent of the clock.
        services.today = [] { return QStringLiteral("2026-03-01"); };
    }
    // The order matters: pending requests are completed so that no coroutine stays suspended, the
    // open route is popped and given time to leave, and only then do the real services return.
    // Whatever resumes on the way still meets the fakes.
    ~CheckinDialogTest() override
    {
        for (Completer<QString> &reply : replies) {
            if (!reply.isCompleted())
                reply.complete(QString());
        }
        if (ModalRoute *route = ModalRoute::topmost(anchor))
            route->pop();
        advance(400ms);
        checkinServices() = m_savedServices;
    }

    // Gives the dialog on the topmost route, or null when there is no route or it holds something
    // else, which is why callers assert the result. The task is not awaited, because the test has
    // to act while the dialog is open.
    CheckinDialog *open(const QString &key = QStringLiteral("checkin_last_shown_date_a@b.c"))
    {
        auto showing = showCheckinDialog(anchor, key);
        Q_UNUSED(showing);
        advance(400ms);
        ModalRoute *route = ModalRoute::topmost(anchor);
        return route ? qobject_cast<CheckinDialog *>(route->content()) : nullptr;
    }

    // Empty both when the label is missing and when it is hidden. Visibility is asked relative to
    // the dialog, so only hiding within the dialog counts.
    static QString shownMessage(CheckinDialog *dialog)
    {
        auto *text = dialog->findChild<QLabel *>(QStringLiteral("checkinMessageText"));
        return text && text->isVisibleTo(dialog) ? text->text() : QString();
    }

    int requests = 0;
    QList<Completer<QString>> replies;
    QStringList stamps;

  private:
    CheckinServices m_savedServices;
};

// The description's lines (two, at a width that keeps each whole) stand 1.6 times its font's size apart.
TEST_F(CheckinDialogTest, TheDescriptionsLinesStand1Point6TimesTheFontApart)
{
    CheckinDialog *dialog = open();
    ASSERT_TRUE(dialog);
    auto *description = dialog->findChild<QLabel *>(QStringLiteral("checkinDescription"));
    ASSERT_NE(description, nullptr);
    // QFontInfo gives the pixel size really used, even for a font set in points. At 14 px the two
    // lines would come to 44.8, with 2 px allowed for rounding.
    const int size = QFontInfo(description->font()).pixelSize();
    EXPECT_NEAR(description->heightForWidth(2000), 2 * 1.6 * size, 2);
}

// While it checks in, the button pressed is busy and keeps the keyboard; the reply is read out once, and
// the keyboard goes to the button left once that one has gone.
TEST_F(CheckinDialogTest, ChecksInOnceAtATimeAndStampsTodayAfterSuccess)
{
    CheckinDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->closeButton()->text(), QStringLiteral("Later"));
    EXPECT_EQ(dialog->checkInButton()->text(), QStringLiteral("Check In Now"));
    // A click outside or Escape does not close it.
    ModalRoute::topmost(anchor)->maybeDismiss();
    advance(400ms);
    ASSERT_EQ(ModalRoute::topmost(anchor), ModalRoute::of(dialog));
    QStringList announced;
    watchAlerts([&announced](QWidget *widget) {
        announced.append(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name));
    });

    // The focus is set first so that the later checks can tell whether it stays during the request
    // and moves afterwards.
    dialog->checkInButton()->setFocus(Qt::TabFocusReason);
    input::click(dialog->checkInButton());
    EXPECT_TRUE(dialog->isLoading());
    EXPECT_TRUE(dialog->checkInButton()->isBusy());
    EXPECT_TRUE(dialog->checkInButton()->hasFocus());
    EXPECT_FALSE(dialog->closeButton()->isEnabled());
    // Called directly, since this has to hold whatever the button lets through: a second call
    // during a request sends nothing.
    auto again = dialog->doCheckIn();
    Q_UNUSED(again);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(stamps.isEmpty());

    // The tag at the end must reach both the label and the announcement as plain characters,
    // neither stripped nor escaped.
    replies.front().complete(QStringLiteral("Checked in: +100 MB <b>"));
    advance(50ms);
    EXPECT_TRUE(dialog->isCheckedIn());
    EXPECT_FALSE(dialog->isLoading());
    EXPECT_EQ(shownMessage(dialog), QStringLiteral("Checked in: +100 MB <b>"));
    EXPECT_EQ(stamps, QStringList{QStringLiteral("checkin_last_shown_date_a@b.c=2026-03-01")});
    // The button is gone after success, so from here on its accessor gives null and must not be
    // dereferenced.
    EXPECT_EQ(dialog->checkInButton(), nullptr);
    EXPECT_EQ(dialog->closeButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog->closeButton()->isEnabled());
    EXPECT_TRUE(dialog->closeButton()->hasFocus());
    EXPECT_EQ(announced, QStringList{QStringLiteral("Checked in: +100 MB <b>")});
    // The watcher refers to the local list and has to be removed before that list goes out of
    // scope.
    watchAlerts(nullptr);
    // Nothing more to do once checked in.
    auto after = dialog->doCheckIn();
    Q_UNUSED(after);
    EXPECT_EQ(requests, 1);

    input::click(dialog->closeButton());
    advance(400ms);
    EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);
}

TEST_F(CheckinDialogTest, AFailureIsShownAndTheCheckInCanBeTriedAgain)
{
    checkinServices().checkIn = [this]() -> QCoro::Task<QString> {
        ++requests;
        // The counter has already been raised, so the first request is case 1. The first two fail
        // and the third succeeds.
        switch (requests) {
        case 1:
            throw std::runtime_error("Please login first");
        case 2:
            // An empty failure text from the panel.
            throw std::runtime_error("");
        default:
            co_return QStringLiteral("Check-in successful");
        }
    };
    CheckinDialog *dialog = open();
    ASSERT_TRUE(dialog);
    // The second failure carries no text, so the dialog falls back on its own message.
    const QStringList expected{QStringLiteral("Please login first"), QStringLiteral("Check-in failed")};
    for (const QString &message : expected) {
        input::click(dialog->checkInButton());
        advance(50ms);
        EXPECT_FALSE(dialog->isCheckedIn());
        EXPECT_FALSE(dialog->isLoading());
        EXPECT_EQ(shownMessage(dialog), message);
        ASSERT_NE(dialog->checkInButton(), nullptr);
        EXPECT_TRUE(dialog->checkInButton()->isEnabled());
        EXPECT_EQ(dialog->closeButton()->text(), QStringLiteral("Later"));
    }
    // Neither failure may use up the day.
    EXPECT_TRUE(stamps.isEmpty());
    input::click(dialog->checkInButton());
    advance(50ms);
    EXPECT_TRUE(dialog->isCheckedIn());
    EXPECT_EQ(shownMessage(dialog), QStringLiteral("Check-in successful"));
    EXPECT_EQ(stamps.size(), 1);
}

// A click gives the dialog's buttons the focus without its look; the keyboard shows it.
TEST_F(CheckinDialogTest, OnlyTheKeyboardShowsWhereTheFocusIs)
{
    CheckinDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(focuslook::onlyTheKeyboardShowsTheFocus(dialog));
}

// The panel granted the reward though the dialog closed before it said so: today is stamped and the
// account's figures are read again all the same.
TEST_F(CheckinDialogTest, AReplyAfterTheDialogClosedIsStillRecorded)
{
    int refreshes = 0;
    checkinServices().refreshAccount = [&refreshes] { ++refreshes; };
    CheckinDialog *dialog = open();
    ASSERT_TRUE(dialog);
    input::click(dialog->checkInButton());
    ASSERT_EQ(requests, 1);
    // The dialog goes while its request is still pending, so its pointer is not used after this.
    ModalRoute::topmost(anchor)->pop();
    advance(400ms);
    replies.front().complete(QStringLiteral("Checked in"));
    advance(50ms);
    EXPECT_EQ(stamps, QStringList{QStringLiteral("checkin_last_shown_date_a@b.c=2026-03-01")});
    EXPECT_EQ(refreshes, 1);
}

} // namespace
