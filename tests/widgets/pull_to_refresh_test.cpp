#include "common/completer.h"
#include "support/run_task.h"
#include "widget_fixture.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/style_tokens_refresh.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QPointingDevice>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>

namespace {

namespace pr = style::pullRefresh;
using PullMode = PullToRefresh::Mode;

// A list of buttons in a scroll area 300 × 600, with a pull whose refresh waits for the test.
class PullToRefreshTest : public WidgetTest
{
  protected:
    PullToRefreshTest()
    {
        area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        for (int i = 0; i < rows; ++i) {
            auto *button = new QPushButton(QStringLiteral("row %1").arg(i));
            button->setFixedHeight(60);
            QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
            column->addWidget(button);
            buttons.append(button);
        }
        area->setWidget(content);
        area->resize(300, 600);
        pull = new PullToRefresh(area.get(), [this]() -> QCoro::Task<> {
            ++refreshes;
            co_await pending.future();
        });
        area->show();
        QApplication::processEvents();
    }

    QWidget *viewport() const { return area->viewport(); }

    void wheel(QPoint angle, QPoint pixels = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        const QPointF at(150, 300);
        QWheelEvent event(at, viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(viewport(), &event);
    }
    void notchesUp(int count)
    {
        for (int i = 0; i < count; ++i)
            wheel(QPoint(0, 120));
    }
    // A left-button drag on `widget` from `from`, in steps of 10 px, without letting go.
    void dragDown(QWidget *widget, QPoint from, int by)
    {
        mouse(widget, QEvent::MouseButtonPress, from);
        for (int moved = 10; moved <= by; moved += 10)
            mouse(widget, QEvent::MouseMove, from + QPoint(0, moved));
    }
    static void mouse(QWidget *widget, QEvent::Type type, QPoint pos)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    void finishRefresh()
    {
        pending.complete();
        pending = Completer<>();
        advance(pr::scaleOut + 50ms);
    }

    static constexpr int rows = 20;
    std::unique_ptr<QScrollArea> area;
    PullToRefresh *pull = nullptr;
    QList<QPushButton *> buttons;
    Completer<> pending;
    int refreshes = 0;
    int clicks = 0;
};

TEST_F(PullToRefreshTest, ThresholdsFollowTheListHeight)
{
    // A quarter of the height is the whole pull's scale; two thirds of it arm.
    EXPECT_DOUBLE_EQ(pull->armDistance(), 600 * 0.25 / 1.5);
    pull->dragTo(50);
    EXPECT_EQ(pull->mode(), PullMode::drag);
    EXPECT_NEAR(pull->position(), 50.0 / 150.0, 1e-9);
    EXPECT_TRUE(pull->indicator()->isVisible());
    // The ring fades in with the pull and sweeps up to three quarters of a turn at the end.
    EXPECT_NEAR(pull->indicator()->ringOpacity(), 0.5, 1e-9);
    EXPECT_NEAR(pull->indicator()->ringSweep(), 0.75 * 50.0 / 150.0, 1e-9);
    const qreal early = pull->indicator()->badgeRect().top();
    pull->dragTo(99);
    EXPECT_EQ(pull->mode(), PullMode::drag);
    pull->dragTo(101);
    EXPECT_EQ(pull->mode(), PullMode::armed);
    EXPECT_GT(pull->indicator()->badgeRect().top(), early);
    // Past the end the indicator stops: 1.5 quarters of the height.
    pull->dragTo(400);
    EXPECT_DOUBLE_EQ(pull->position(), 1.0);
    EXPECT_NEAR(pull->indicator()->badgeRect().top(),
                1.5 * (pr::displacement + pr::indicatorSize + 2 * pr::indicatorMargin) -
                    (pr::indicatorSize + pr::indicatorMargin),
                1e-6);
    EXPECT_EQ(pull->indicator()->badgeRect().width(), pr::indicatorSize);
    // The whole badge, with its shadow's margin under it, lies inside the indicator at the end of the pull.
    EXPECT_TRUE(QRectF(pull->indicator()->rect())
                    .contains(pull->indicator()->badgeRect().adjusted(0, 0, 0, pr::indicatorMargin)));
    // Released: it settles at the rest position (its circle 40 + 4 below the top) and the refresh starts.
    pull->release();
    EXPECT_EQ(pull->mode(), PullMode::snap);
    EXPECT_EQ(refreshes, 0);
    advance(pr::snap + 20ms);
    EXPECT_EQ(pull->mode(), PullMode::refresh);
    EXPECT_EQ(refreshes, 1);
    EXPECT_NEAR(pull->indicator()->badgeRect().top(), pr::displacement + pr::indicatorMargin, 1e-6);
    finishRefresh();
    EXPECT_EQ(pull->mode(), PullMode::idle);
    EXPECT_FALSE(pull->indicator()->isVisible());
}

TEST_F(PullToRefreshTest, AWheelTurnedUpAtTheTopPullsAndARunningRefreshIsNotStartedAgain)
{
    // Two notches (80 px) fall short of the arming point at 100: the indicator slides back.
    notchesUp(2);
    EXPECT_EQ(pull->mode(), PullMode::drag);
    EXPECT_NEAR(pull->dragOffset(), 2 * pr::wheelPixelsPerNotch, 1e-9);
    advance(pr::wheelGestureGap + pr::cancel + 50ms);
    EXPECT_EQ(pull->mode(), PullMode::idle);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);

    notchesUp(3);
    EXPECT_EQ(pull->mode(), PullMode::armed);
    advance(pr::wheelGestureGap + pr::snap + 50ms);
    EXPECT_EQ(pull->mode(), PullMode::refresh);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(pull->isRefreshing());

    // Pulling again, by wheel or by show(), while it runs starts nothing.
    notchesUp(5);
    advance(pr::wheelGestureGap + pr::snap + 50ms);
    testsupport::run(pull->show());
    EXPECT_EQ(refreshes, 1);
    finishRefresh();
    EXPECT_FALSE(pull->isRefreshing());

    notchesUp(3);
    advance(pr::wheelGestureGap + pr::snap + 50ms);
    EXPECT_EQ(refreshes, 2);
    finishRefresh();
}

TEST_F(PullToRefreshTest, AWheelTurnThatStartedLowerDownScrollsAndDoesNotPull)
{
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(40);
    // The same turn runs into the top and on: the list scrolls, nothing pulls.
    notchesUp(6);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(pull->mode(), PullMode::idle);
    advance(pr::wheelGestureGap + 50ms);
    // A new turn at the top pulls.
    notchesUp(1);
    EXPECT_EQ(pull->mode(), PullMode::drag);
    // Turning down takes the pull back before the list scrolls.
    wheel(QPoint(0, -120));
    EXPECT_EQ(pull->mode(), PullMode::idle);
    EXPECT_EQ(bar->value(), 0);
    wheel(QPoint(0, -120));
    EXPECT_GT(bar->value(), 0);
    advance(pr::wheelGestureGap + 50ms);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(PullToRefreshTest, ATouchpadPullEndsWithTheFingersAndItsCoastingNeverPulls)
{
    wheel({}, {}, Qt::ScrollBegin);
    for (int i = 0; i < 6; ++i)
        wheel(QPoint(0, 24), QPoint(0, 20), Qt::ScrollUpdate);
    EXPECT_NEAR(pull->dragOffset(), 120, 1e-9);
    EXPECT_EQ(pull->mode(), PullMode::armed);
    // No timer ends a touchpad pull: only the end of the gesture does.
    advance(1s);
    EXPECT_EQ(pull->mode(), PullMode::armed);
    wheel({}, {}, Qt::ScrollEnd);
    advance(pr::snap + 20ms);
    EXPECT_EQ(refreshes, 1);
    finishRefresh();

    // Coasting after the fingers left does not pull.
    for (int i = 0; i < 10; ++i)
        wheel(QPoint(0, 60), QPoint(0, 50), Qt::ScrollMomentum);
    EXPECT_EQ(pull->mode(), PullMode::idle);
    advance(1s);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(PullToRefreshTest, DraggingTheContentDownOverAButtonPullsWithoutPressingIt)
{
    QPushButton *button = buttons.at(1);
    const QPoint inside(20, 20);
    dragDown(button, inside, 60);
    EXPECT_EQ(pull->mode(), PullMode::drag);
    EXPECT_FALSE(button->isDown());
    mouse(button, QEvent::MouseMove, inside + QPoint(0, 140));
    EXPECT_EQ(pull->mode(), PullMode::armed);
    mouse(button, QEvent::MouseButtonRelease, inside + QPoint(0, 140));
    EXPECT_EQ(clicks, 0);
    advance(pr::snap + 20ms);
    EXPECT_EQ(refreshes, 1);
    finishRefresh();

    // A short drag falls back without a refresh, and a plain click still clicks.
    dragDown(button, inside, 40);
    mouse(button, QEvent::MouseButtonRelease, inside + QPoint(0, 40));
    advance(pr::cancel + 50ms);
    EXPECT_EQ(pull->mode(), PullMode::idle);
    input::click(button, inside);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(refreshes, 1);

    // Dragging upwards, or with the list scrolled down, is not a pull.
    area->verticalScrollBar()->setValue(30);
    dragDown(button, inside, 120);
    mouse(button, QEvent::MouseButtonRelease, inside + QPoint(0, 120));
    EXPECT_EQ(pull->mode(), PullMode::idle);
}

TEST_F(PullToRefreshTest, ATouchScreenDragPullsLikeTheMouse)
{
    // A finger on widgets that take no touch reaches them as the mouse events Qt makes from the touch.
    QPointingDevice screen(QStringLiteral("touch screen"), 77, QInputDevice::DeviceType::TouchScreen,
                           QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
    QWidget *target = buttons.at(0);
    const auto finger = [&](QEvent::Type type, QPoint pos) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), QPointF(pos), target->mapToGlobal(QPointF(pos)), button, held,
                          Qt::NoModifier, &screen);
        QApplication::sendEvent(target, &event);
    };
    finger(QEvent::MouseButtonPress, QPoint(30, 20));
    for (int y = 30; y <= 180; y += 10)
        finger(QEvent::MouseMove, QPoint(30, y));
    EXPECT_EQ(pull->mode(), PullMode::armed);
    finger(QEvent::MouseButtonRelease, QPoint(30, 180));
    advance(pr::snap + 20ms);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(clicks, 0);
    finishRefresh();
}

TEST_F(PullToRefreshTest, ATurnedOffPullIgnoresEveryInput)
{
    pull->setPullEnabled(false);
    notchesUp(5);
    dragDown(viewport(), QPoint(150, 100), 200);
    mouse(viewport(), QEvent::MouseButtonRelease, QPoint(150, 300));
    advance(1s);
    EXPECT_EQ(pull->mode(), PullMode::idle);
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(pull->indicator()->isVisible());
}

TEST_F(PullToRefreshTest, TheIndicatorIsDrawnInTheRingColourOverTheList)
{
    pull->setColor(QColor(0xE5, 0x39, 0x35));
    pull->dragTo(150);
    const QImage image = render(*pull->indicator());
    EXPECT_TRUE(contains(image, QColor(0xE5, 0x39, 0x35), 20));
}

} // namespace
