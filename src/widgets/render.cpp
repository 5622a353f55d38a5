#include "widgets/render.h"

#include "common/common_print.h"
#include "common/throttler.h"
#include "enums/enums.h"
#include "widgets/animation_clock.h"

#include <QApplication>
#include <QWidget>
#include <chrono>

namespace {

class WidgetFrameDispatcher final : public FrameDispatcher
{
  public:
    // Only the animations stop. The windows keep painting what changes in them (a traffic figure, a
    // message) and what another window uncovers: on a desktop without a compositor an uncovered area
    // that is not painted keeps the other window's pixels. A hidden or minimised window is not painted
    // by the toolkit anyway.
    void suspend() override { AnimationClock::instance().setPaused(true); }

    void restore() override { AnimationClock::instance().setPaused(false); }

    void scheduleFrame() override
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->update();
        }
    }
};

constexpr std::chrono::seconds kPauseDelay{5};

} // namespace

std::unique_ptr<FrameDispatcher> makeWidgetFrameDispatcher()
{
    return std::make_unique<WidgetFrameDispatcher>();
}

Render::Render(std::unique_ptr<FrameDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)), self_(std::make_shared<Render *>(this))
{
}

Render::~Render()
{
    cancelPending();
    *self_ = nullptr;
}

Render &Render::instance()
{
    // Never destroyed: windows and the throttler may still call it while the program winds down.
    static Render *render = new Render(makeWidgetFrameDispatcher());
    return *render;
}

void Render::pause()
{
    std::weak_ptr<Render *> self = self_;
    throttler().call(
        FunctionTag::renderPause,
        [self] {
            if (auto alive = self.lock(); alive && *alive)
                (*alive)->doPause();
        },
        ThrottleOptions{.duration = std::chrono::duration_cast<std::chrono::milliseconds>(kPauseDelay),
                        .fire = false});
}

void Render::resume()
{
    cancelPending();
    doResume();
}

void Render::forceResume()
{
    cancelPending();
    if (paused_)
        doResume();
    else
        dispatcher_->scheduleFrame();
}

void Render::active()
{
    doResume();
    pause();
}

void Render::doPause()
{
    if (paused_)
        return;
    paused_ = true;
    dispatcher_->suspend();
    commonPrint().log(QStringLiteral("pause"));
}

void Render::doResume()
{
    if (!paused_)
        return;
    paused_ = false;
    dispatcher_->restore();
    dispatcher_->scheduleFrame();
    commonPrint().log(QStringLiteral("resume"));
}

void Render::cancelPending()
{
    throttler().cancel(FunctionTag::renderPause);
}
