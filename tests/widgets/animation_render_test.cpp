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
