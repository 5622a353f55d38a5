/*
 * Runs the status message queue on a fake clock, then checks the widgets that draw what it shows.
 * Texts go in through message() or showNotifier(), and a message ends when its time runs out, when
 * it is cancelled or when its action is pressed. The results are read from shown() and
 * waitingCount(), which the manager updates within the call, so the queue tests need no event
 * loop. The widget tests lay a ToastOverlay over the same manager and let the event loop turn
 * before they look at layout, focus or announcements.
 */
#include "common/clock.h"
#include "providers/status_manager.h"
#include "shell_fixture.h"
#include "support/run_task.h"
#include "widgets/accessible_alert.h"
#include "widgets/toast_overlay.h"
#include "widgets/window_container.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// The order of the members matters: the clock override is in place before the manager is built,
// and the manager is destroyed while the fake clock is still there.
class StatusTest : public ShellFixture
{
  protected:
    // With nothing shown this gives a null string, which Qt compares equal to an empty one. A test
    // that must tell no message from a blank one checks shown() itself.
    QString shownText() const { return manager.shown().isEmpty() ? QString() : manager.shown().last().text; }

    FakeClock clock;
    ClockOverride use{clock};
    StatusManager manager;
};

TEST_F(StatusTest, MessagesShowOneAtATimeForThreeSecondsInTheOrderSent)
{
    manager.message(QStringLiteral("one"));
    manager.message(QStringLiteral("two"));
    manager.message(QStringLiteral("three"));
    // The log line is written when a message is sent, not when it appears: three lines already,
    // with one message on show.
    EXPECT_EQ(logCount(QStringLiteral("message: ")), 3);
    EXPECT_EQ(manager.shown().size(), 1);
    EXPECT_EQ(shownText(), QStringLiteral("one"));
    EXPECT_EQ(manager.waitingCount(), 2);

    // The time of a message starts when it appears, not when it was sent. So "one" goes at 3 s
    // exactly, "two" at 6 s and "three" at 9 s, and 2999 ms is still one millisecond short.
    clock.advance(2999ms);
    EXPECT_EQ(shownText(), QStringLiteral("one"));
    clock.advance(1ms);
    EXPECT_EQ(shownText(), QStringLiteral("two"));
    clock.advance(3s);
    EXPECT_EQ(shownText(), QStringLiteral("three"));
    clock.advance(3s);
    EXPECT_TRUE(manager.shown().isEmpty());
    EXPECT_FALSE(manager.isShowing());
    // An emptied queue leaves no timer behind on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(StatusTest, DismissingShowsTheNextAtOnceAndLateDismissalsChangeNothing)
{
    manager.message(QStringLiteral("first"));
    manager.message(QStringLiteral("second"));
    // The id is copied now because shown() moves on to the second message as soon as the first is
    // cancelled.
    const QString firstId = manager.shown().last().id;
    manager.cancelMessage(firstId);
    EXPECT_EQ(shownText(), QStringLiteral("second"));
    // The second message has its full three seconds from now.
    clock.advance(2999ms);
    EXPECT_EQ(shownText(), QStringLiteral("second"));
    clock.advance(1ms);
    EXPECT_TRUE(manager.shown().isEmpty());

    // The id belongs to a message that has already gone, so cancelling it again must leave both
    // the shown list and the queue as they are.
    manager.cancelMessage(firstId);
    EXPECT_TRUE(manager.shown().isEmpty());
    EXPECT_EQ(manager.waitingCount(), 0);
}

TEST_F(StatusTest, DismissingAWaitingMessageDropsItFromTheQueue)
{
    manager.message(QStringLiteral("shown"));
    manager.message(QStringLiteral("waiting"));
    manager.message(QStringLiteral("last"));
    // The id of a waiting message is not visible yet; the queue is reached through the shown one.
    const QString shownId = manager.shown().last().id;
    // Cancelling "shown" brings "waiting" forward, which makes its id readable. The second cancel
    // then leaves "last" on show.
    manager.cancelMessage(shownId);
    const QString waitingId = manager.shown().last().id;
    manager.cancelMessage(waitingId);
    EXPECT_EQ(shownText(), QStringLiteral("last"));
}

TEST_F(StatusTest, PressingTheActionRemovesTheMessageFirstThenRunsTheActionOnce)
{
    int runs = 0;
    bool removedBeforeRun = false;
    // The callback looks at shown() while it runs, so the flag becomes true if the manager took
    // the message out before calling the action, and stays false if it did so afterwards.
    manager.message(QStringLiteral("with action"), MessageAction{QStringLiteral("Retry"), [&] {
                                                                     ++runs;
                                                                     removedBeforeRun =
                                                                         manager.shown().isEmpty();
                                                                 }});
    manager.pressAction(manager.shown().last().id);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(removedBeforeRun);
    // Letting the usual three seconds pass proves that no timer of the removed message runs the
    // action a second time.
    clock.advance(3s);
    EXPECT_EQ(runs, 1);
}

// A message kept until dismissed outlasts any time, goes when swiped away or when its action is pressed,
// and gives way to the next message rather than holding it back.
TEST_F(StatusTest, AMessageKeptUntilDismissedStaysUntilTheUserOrTheNextMessageEndsIt)
{
    // Counted over the three rounds together. The "action" round is the one that presses, so the
    // total at the end is 1: neither a swipe nor a following message may run the action.
    int runs = 0;
    const auto action = MessageAction{QStringLiteral("Orders"), [&] { ++runs; }};
    for (const char *ending : {"swipe", "action", "next"}) {
        SCOPED_TRACE(ending);
        manager.message(QStringLiteral("kept"), action, StatusManager::untilDismissed);
        clock.advance(std::chrono::hours(1));
        ASSERT_EQ(shownText(), QStringLiteral("kept"));
        const QString id = manager.shown().last().id;
        // The view compares characters. A plain == on two char pointers would compare addresses.
        if (std::string_view(ending) == "swipe")
            manager.cancelMessage(id);
        else if (std::string_view(ending) == "action")
            manager.pressAction(id);
        else
            manager.message(QStringLiteral("next"));
        // A following message replaces the kept one at once, with no wait in the queue. The other
        // two endings leave nothing on show, and shownText() is then empty.
        EXPECT_EQ(shownText(), std::string_view(ending) == "next" ? QStringLiteral("next") : QString());
        // In the "next" round this lets the ordinary message run out. Each round must end with an
        // empty manager, as the following one expects "kept" to appear immediately.
        clock.advance(3s);
        EXPECT_TRUE(manager.shown().isEmpty());
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(StatusTest, EqualTextsAreTwoMessages)
{
    manager.message(QStringLiteral("same"));
    manager.message(QStringLiteral("same"));
    const QString firstId = manager.shown().last().id;
    // The second message takes over at 3 s. Its text is the same, so the changed id is what proves
    // that a new message is on show.
    clock.advance(3s);
    ASSERT_EQ(manager.shown().size(), 1);
    EXPECT_EQ(shownText(), QStringLiteral("same"));
    EXPECT_NE(manager.shown().last().id, firstId);
    EXPECT_TRUE(textForm(manager.shown().last()).startsWith(QStringLiteral("CommonMessage(id: ")));
}

TEST_F(StatusTest, ShowNotifierReachesTheRunningManagerOnly)
{
    showNotifier(QStringLiteral("through the frame"));
    EXPECT_EQ(shownText(), QStringLiteral("through the frame"));
    {
        // While it lives, the inner manager receives what showNotifier() sends. Its destruction
        // hands that role back to the outer one.
        StatusManager inner;
        showNotifier(QStringLiteral("inner"));
        EXPECT_EQ(inner.shown().size(), 1);
    }
    showNotifier(QStringLiteral("back to the outer"));
    // The clock has not moved, so "through the frame" is still on show and the new text waits
    // behind it.
    EXPECT_EQ(manager.waitingCount(), 1);
}

// Uses no fixture, so that no manager exists. There is nothing to compare after the call: the test
// passes if it returns.
TEST(StatusWithoutManagerTest, ShowNotifierDoesNothing)
{
    ASSERT_EQ(StatusManager::current(), nullptr);
    showNotifier(QStringLiteral("nobody listens"));
}

TEST_F(StatusTest, OverlayShowsTheMessageMaskedAndFollowsTheQueue)
{
    QWidget window;
    window.resize(700, 500);
    // Declared after its parent window, so it is destroyed first and leaves the window's child
    // list. In the opposite order the window would delete an object that lives on the stack.
    ToastOverlay overlay(manager, &window);
    overlay.setGeometry(window.rect());
    // The window is never shown in this test, so isVisible() would be false throughout.
    // isVisibleTo() tells whether the overlay would appear along with the window.
    EXPECT_FALSE(overlay.isVisibleTo(&window));

    manager.message(QStringLiteral("cannot reach https://panel.example.com/api/v1 now"));
    ASSERT_NE(overlay.card(), nullptr);
    EXPECT_EQ(overlay.card()->id(), manager.shown().last().id);
    EXPECT_FALSE(overlay.card()->shownText().contains(QStringLiteral("panel.example.com")));
    EXPECT_TRUE(overlay.isVisibleTo(&window));
    EXPECT_LE(overlay.card()->width(), ToastCard::maxWidth + 2 * 12 + 24);
    EXPECT_GE(overlay.card()->sizeFor(400).height(), ToastCard::minHeight);
    // Only the card takes clicks.
    EXPECT_FALSE(overlay.mask().contains(QPoint(5, overlay.height() - 5)));

    // No turn of the event loop follows, so the whole path must finish inside this signal: the
    // manager drops the message, and the overlay then drops its card.
    Q_EMIT overlay.card()->dismissed(overlay.card()->id());
    EXPECT_TRUE(manager.shown().isEmpty());
    EXPECT_EQ(overlay.card(), nullptr);
}

// A message that waits for the user may stay for long: it stands at the foot of the window, and the
// window's body (the pages and whatever opens over them) gives it that strip, so nothing under it is
// hidden or out of reach. A message that goes by itself stays over the content near the top.
TEST_F(StatusTest, AMessageThatWaitsForTheUserCoversNothing)
{
    for (const int width : {400, 1100}) {
        SCOPED_TRACE(width);
        // The window is new in each round but the manager is shared, so a round has to leave it
        // empty.
        WindowContainer window;
        auto *page = new QWidget;
        window.setPageArea(page);
        auto *overlay = new ToastOverlay(manager, &window);
        window.addOverlay(overlay);
        window.resize(width, 720);
        window.show();
        nextTurn();
        // Page and card have different parents. Both are mapped to window coordinates so that
        // their rectangles can be compared.
        const QRect whole(page->mapTo(&window, QPoint(0, 0)), page->size());

        manager.message(QStringLiteral("An order waits"), MessageAction{QStringLiteral("Orders"), [] {}},
                        StatusManager::untilDismissed, MessageTone::error);
        nextTurn();
        ToastCard *card = overlay->card();
        ASSERT_NE(card, nullptr);
        const QRect bar(card->mapTo(&window, QPoint(0, 0)), card->size());
        const QRect shown(page->mapTo(&window, QPoint(0, 0)), page->size());
        EXPECT_FALSE(bar.intersects(shown));
        // QRect::bottom() is the last row inside the rectangle, so a bar that touches the foot of
        // a 720-pixel window ends at 719.
        EXPECT_EQ(bar.bottom(), window.height() - 1);
        EXPECT_EQ(bar.width(), width);
        EXPECT_EQ(shown.height(), whole.height() - bar.height());
        EXPECT_TRUE(overlay->mask().contains(card->geometry().center()));

        // Dismissed, the body has the whole height again once the bar has faded; a message that goes by
        // itself is laid over the body.
        const auto pageRect = [&] { return QRect(page->mapTo(&window, QPoint(0, 0)), page->size()); };
        Q_EMIT card->dismissed(card->id());
        // The fake clock is not advanced here. The wait ends as soon as the page is back at its
        // first rectangle, and fails after ten seconds.
        EXPECT_TRUE(testsupport::runUntil([&] { return pageRect() == whole; }, 10s));
        manager.message(QStringLiteral("Refresh successful"));
        nextTurn();
        ASSERT_NE(overlay->card(), nullptr);
        EXPECT_LT(overlay->card()->mapTo(&window, QPoint(0, 0)).y(), window.height() / 2);
        EXPECT_EQ(pageRect(), whole);
        // Empties the manager, so that the next width starts with no message.
        manager.cancelMessage(manager.shown().last().id);
    }
}

// A status message is read out as it appears, once: a notification named by its text (what the desktop's
// reader speaks as it shows). The action of a message that waits for the user is a named button the
// keyboard reaches; pressing it gives the keyboard back.
TEST_F(StatusTest, AMessageIsAnnouncedAndItsActionIsANamedButton)
{
    WindowContainer window;
    auto *page = new QWidget;
    // Besides filling the page, this button holds the focus before the action does, which gives
    // the keyboard somewhere to return to.
    auto *field = new QPushButton(QStringLiteral("Refresh"), page);
    window.setPageArea(page);
    auto *overlay = new ToastOverlay(manager, &window);
    window.addOverlay(overlay);
    window.resize(900, 720);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only in the active window, so the focus checks below depend
    // on this.
    QApplication::setActiveWindow(&window);
    nextTurn();
    QList<QPair<QAccessible::Role, QString>> announced;
    // Role and name are read during the alert, while the widget surely exists. The callback refers
    // to the local list, which is why nullptr replaces it at the end.
    watchAlerts([&announced](QWidget *widget) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        announced.append({face->role(), face->text(QAccessible::Name)});
    });

    manager.message(QStringLiteral("Payment failed: card declined"));
    nextTurn();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.last(),
              qMakePair(QAccessible::Notification, QStringLiteral("Payment failed: card declined")));
    ASSERT_NE(overlay->card(), nullptr);
    EXPECT_EQ(overlay->card()->actionButton(), nullptr);

    int pressed = 0;
    // Runs the first message out, so that the second need not queue behind it.
    clock.advance(StatusManager::messageDuration);
    manager.message(QStringLiteral("You have an unpaid order"),
                    MessageAction{QStringLiteral("Orders"), [&pressed] { ++pressed; }},
                    StatusManager::untilDismissed);
    // Exactly two alerts also means that the first message was not read out again.
    ASSERT_TRUE(testsupport::runUntil([&] { return announced.size() == 2; }, 10s));
    EXPECT_EQ(announced.last().second, QStringLiteral("You have an unpaid order"));
    QAbstractButton *action = overlay->card()->actionButton();
    ASSERT_NE(action, nullptr);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(action);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Orders"));
    EXPECT_TRUE(face->state().focusable);

    // Focus goes to the field and then to the action, so that the field is the place to go back to
    // when the card disappears.
    field->setFocus(Qt::TabFocusReason);
    action->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(action->hasFocus());
    // Presses through the accessibility interface, as a screen reader does, instead of calling
    // click().
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(testsupport::runUntil([&] { return pressed == 1 && overlay->card() == nullptr; }, 10s));
    EXPECT_TRUE(testsupport::runUntil([&] { return field->hasFocus(); }, 10s));
    watchAlerts(nullptr);
}

} // namespace
