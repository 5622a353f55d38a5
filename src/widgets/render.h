#pragma once

#include <memory>

// Where frames come from. The program's dispatcher stops the animation clock, never the painting of a
// window that is shown; tests give their own.
class FrameDispatcher
{
  public:
    virtual ~FrameDispatcher() = default;
    // No frames from now on.
    virtual void suspend() = 0;
    // Frames again, from the state they were suspended in.
    virtual void restore() = 0;
    // Draw a frame soon.
    virtual void scheduleFrame() = 0;
};

// The top-level windows and the animation clock of this process.
std::unique_ptr<FrameDispatcher> makeWidgetFrameDispatcher();

// Stops and restarts the animations, so that a hidden or unfocused window costs nothing while nothing
// in it changes: pausing waits five seconds (through the shared throttler, tag renderPause) in case the
// window comes back first.
class Render
{
  public:
    explicit Render(std::unique_ptr<FrameDispatcher> dispatcher);
    ~Render();
    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;

    // The program's one drawing controller (over the widget dispatcher), made on first use.
    static Render &instance();

    bool isPaused() const { return paused_; }

    // Pauses five seconds from now; a request while one is pending keeps the pending time.
    void pause();
    // Cancels a pending pause and draws again at once if paused.
    void resume();
    // As resume(), and schedules a frame when it was not paused.
    void forceResume();
    // Draws now and pauses again five seconds later (a pending pause is not moved).
    void active();

  private:
    void doPause();
    void doResume();
    void cancelPending();

    std::unique_ptr<FrameDispatcher> dispatcher_;
    bool paused_ = false;
    // Guards the pending pause against a Render that no longer exists.
    std::shared_ptr<Render *> self_;
};
