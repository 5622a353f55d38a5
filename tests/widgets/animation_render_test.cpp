#include "common/common_print.h"
#include "common/throttler.h"
#include "enums/enums.h"
#include "widget_fixture.h"
#include "widgets/render.h"

#include <QStringList>
#include <memory>

namespace {

using AnimationTest = WidgetTest;

TEST_F(AnimationTest, ClockTicksOnlyWhileSomethingMoves)
{
    AnimationClock &animationClock = AnimationClock::instance();
    EXPECT_FALSE(animationClock.isTicking());
    Animation animation(300ms);
    animation.forward();
    EXPECT_TRUE(animationClock.isTicking());
    advance(150ms);
    EXPECT_NEAR(animation.value(), 0.5, 0.06);
    advance(200ms);
    EXPECT_DOUBLE_EQ(animation.value(), 1.0);
    EXPECT_EQ(animation.status(), Animation::Status::completed);
    EXPECT_FALSE(animationClock.isTicking());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(AnimationTest, ReversingMidwayTakesThePartOfTheTimeLeft)
{
    Animation animation(200ms);
    animation.forward();
    advance(100ms);
    const qreal halfway = animation.value();
    animation.reverse();
    EXPECT_EQ(animation.status(), Animation::Status::reverse);
    advance(80ms);
    EXPECT_TRUE(animation.isAnimating());
    advance(40ms);
    EXPECT_DOUBLE_EQ(animation.value(), 0.0);
    EXPECT_GT(halfway, 0.4);
    EXPECT_EQ(animation.status(), Animation::Status::dismissed);
}

TEST_F(AnimationTest, PausedClockHoldsProgress)
{
    Animation animation(300ms);
    animation.forward();
    advance(96ms);
    const qreal before = animation.value();
    AnimationClock::instance().setPaused(true);
    EXPECT_FALSE(AnimationClock::instance().isTicking());
    advance(1s);
    EXPECT_DOUBLE_EQ(animation.value(), before);
    AnimationClock::instance().setPaused(false);
    advance(300ms);
    EXPECT_DOUBLE_EQ(animation.value(), 1.0);
}

TEST_F(AnimationTest, SlowAnimationsAloneTickTheClockAtTheirRateAndStepOnTheSameFrames)
{
    AnimationClock &animationClock = AnimationClock::instance();
    int ticks = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&animationClock, &AnimationClock::ticked, [&] { ++ticks; });
    // Two slow loops started at different moments, each recording when it stepped.
    std::vector<std::chrono::milliseconds> firstSteps, secondSteps;
    Animation first(3s), second(3s);
    first.setFramesPerSecond(30);
    second.setFramesPerSecond(30);
    QObject::connect(&first, &Animation::valueChanged, [&] { firstSteps.push_back(clock.now()); });
    QObject::connect(&second, &Animation::valueChanged, [&] { secondSteps.push_back(clock.now()); });
    first.forward();
    advance(5ms);
    second.forward();
    EXPECT_EQ(animationClock.ticksPerSecond(), 30);
    advance(100ms);
    firstSteps.clear();
    secondSteps.clear();
    ticks = 0;
    advance(1s);
    EXPECT_GE(ticks, 29);
    EXPECT_LE(ticks, 30);
    // Both step in the same ticks, so their repaints are drawn in one pass.
    EXPECT_EQ(firstSteps, secondSteps);
    EXPECT_NEAR(first.value(), 1.105 / 3, 0.012);

    // A fast animation raises the rate; the slow ones still step on every other tick only, with the others.
    Animation fast(500ms);
    fast.forward();
    EXPECT_EQ(animationClock.ticksPerSecond(), AnimationClock::maxFramesPerSecond);
    firstSteps.clear();
    secondSteps.clear();
    ticks = 0;
    advance(400ms);
    EXPECT_GE(ticks, 23);
    EXPECT_LE(int(firstSteps.size()), 13);
    EXPECT_EQ(firstSteps, secondSteps);
    advance(200ms);
    EXPECT_EQ(animationClock.ticksPerSecond(), 30);
    QObject::disconnect(counting);
}

// Repaints asked for from the steps of one tick are drawn before the tick returns, in one pass.
TEST_F(AnimationTest, RepaintsAskedInATickAreDrawnTogetherBeforeItEnds)
{
    struct Painted : QWidget
    {
        QList<QRect> *log;
        explicit Painted(QList<QRect> *into, QWidget *parent) : QWidget(parent), log(into) {}
        void paintEvent(QPaintEvent *event) override { log->append(event->rect()); }
    };
    QWidget window;
    window.resize(200, 100);
    QList<QRect> leftPaints, rightPaints;
    auto *left = new Painted(&leftPaints, &window);
    auto *right = new Painted(&rightPaints, &window);
    left->setGeometry(0, 0, 100, 100);
    right->setGeometry(100, 0, 100, 100);
    window.show();
    QApplication::processEvents();
    leftPaints.clear();
    rightPaints.clear();

    Animation animation(1s);
    animation.setFramesPerSecond(30);
    QObject::connect(&animation, &Animation::valueChanged, [&] {
        AnimationClock::instance().repaint(left, QRect(10, 10, 20, 20));
        AnimationClock::instance().repaint(right, QRect(0, 0, 10, 150));
    });
    animation.forward();
    clock.advance(40ms);
    // Drawn already, without the event loop having run; each only where asked, within the widget.
    ASSERT_EQ(leftPaints.size(), 1);
    ASSERT_EQ(rightPaints.size(), 1);
    EXPECT_EQ(leftPaints.front(), QRect(10, 10, 20, 20));
    EXPECT_EQ(rightPaints.front(), QRect(0, 0, 10, 100));
    QApplication::processEvents();
    EXPECT_EQ(leftPaints.size(), 1);

    // A widget that paints itself opaque is still drawn where it asked (the window's own repaint would
    // leave it out, as it hides the window there).
    right->setAttribute(Qt::WA_OpaquePaintEvent);
    clock.advance(34ms);
    QApplication::processEvents();
    ASSERT_EQ(leftPaints.size(), 2);
    ASSERT_EQ(rightPaints.size(), 2);
    EXPECT_EQ(rightPaints.back(), QRect(0, 0, 10, 100));
    animation.stop();

    // Outside a tick it is an ordinary update, drawn by the event loop.
    AnimationClock::instance().repaint(left, QRect(0, 0, 5, 5));
    EXPECT_EQ(leftPaints.size(), 2);
    QApplication::processEvents();
    EXPECT_EQ(leftPaints.size(), 3);
}

// The program's own dispatcher: a paused window stops its animations but still draws what changes in
// it and what another window uncovers, focused or not.
TEST_F(AnimationTest, APausedWindowStillDrawsChangesAndUncoveredAreas)
{
    struct Painted : QWidget
    {
        QList<QRect> log;
        void paintEvent(QPaintEvent *event) override { log.append(event->rect()); }
    };
    Painted window;
    window.resize(200, 100);
    window.show();
    QApplication::processEvents();
    Animation animation(10s);
    animation.forward();
    Render render(makeWidgetFrameDispatcher());
    render.pause();
    clock.advance(5s);
    ASSERT_TRUE(render.isPaused());
    EXPECT_FALSE(AnimationClock::instance().isTicking());
    const qreal held = animation.value();
    clock.advance(1s);
    EXPECT_EQ(animation.value(), held);

    // A figure that changed.
    window.log.clear();
    window.update(QRect(10, 10, 30, 20));
    QApplication::processEvents();
    ASSERT_EQ(window.log.size(), 1);
    EXPECT_EQ(window.log.front(), QRect(10, 10, 30, 20));

    // An uncovered area is put back from the backing store, which the toolkit does only for a window
    // whose updates are on: off, the area keeps what covered it.
    EXPECT_TRUE(window.updatesEnabled());

    render.resume();
    EXPECT_TRUE(AnimationClock::instance().isTicking());
    animation.stop();
}

class FakeDispatcher final : public FrameDispatcher
{
  public:
    explicit FakeDispatcher(QStringList *calls) : calls_(calls) {}
    void suspend() override { calls_->append(QStringLiteral("suspend")); }
    void restore() override { calls_->append(QStringLiteral("restore")); }
    void scheduleFrame() override { calls_->append(QStringLiteral("frame")); }

  private:
    QStringList *calls_;
};

class RenderTest : public WidgetTest
{
  protected:
    RenderTest()
    {
        commonPrint().setOutput([this](const QString &line) { logged.append(line); });
    }
    ~RenderTest() override { commonPrint().setOutput({}); }

    QStringList calls;
    QStringList logged;
    std::unique_ptr<Render> render = std::make_unique<Render>(std::make_unique<FakeDispatcher>(&calls));
};

TEST_F(RenderTest, TwoPausesPauseOnceFiveSecondsAfterTheFirst)
{
    render->pause();
    advance(3s);
    render->pause();
    advance(1999ms);
    EXPECT_FALSE(render->isPaused());
    advance(1ms);
    EXPECT_TRUE(render->isPaused());
    EXPECT_EQ(calls, QStringList{QStringLiteral("suspend")});
    advance(10s);
    EXPECT_EQ(calls.size(), 1);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().endsWith(QStringLiteral("pause")));
}

TEST_F(RenderTest, ResumeBeforeThePauseKeepsDrawing)
{
    render->pause();
    advance(4s);
    render->resume();
    advance(10s);
    EXPECT_FALSE(render->isPaused());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(RenderTest, ForceResumeOnARunningRendererOnlyAsksForAFrame)
{
    render->forceResume();
    EXPECT_EQ(calls, QStringList{QStringLiteral("frame")});
    EXPECT_TRUE(logged.isEmpty());

    render->pause();
    advance(5s);
    calls.clear();
    render->forceResume();
    EXPECT_FALSE(render->isPaused());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("restore"), QStringLiteral("frame")}));
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.last().endsWith(QStringLiteral("resume")));
}

TEST_F(RenderTest, ActiveDrawsNowAndPausesAgainLater)
{
    render->pause();
    advance(5s);
    ASSERT_TRUE(render->isPaused());
    render->active();
    EXPECT_FALSE(render->isPaused());
    advance(4999ms);
    EXPECT_FALSE(render->isPaused());
    advance(1ms);
    EXPECT_TRUE(render->isPaused());
}

} // namespace
