#pragma once

#include "widgets/animation_clock.h"
#include "widgets/base_navigator.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <chrono>
#include <optional>

class QGraphicsOpacityEffect;

// The container transform of the narrow window: a surface grows from the tapped row to the whole
// navigator along the standard curve while the opened page fades in over it, and shrinks back into the
// row when the page is closed. The row itself is hidden (keeping its place and its state) from the tap
// until it is back home: it travels in the container.
namespace container_transform {
inline constexpr std::chrono::milliseconds duration{300};

// How far (0..1) the container has grown at the route's linear value `t`: the curve (0.4, 0, 0.2, 1);
// closing runs it flipped (1 - C(1 - t)), unless the opening was interrupted, when it retraces C.
qreal growth(qreal t, bool closing, bool interrupted);
// The page's opacity at `t`: opening (and an interrupted closing) shows it from 20 % to 40 % of the way
// (60 to 120 ms); closing keeps it until 80 % and has it gone at 60 %.
qreal pageOpacity(qreal t, bool closing, bool interrupted);
} // namespace container_transform

class ContainerTransformPage : public SelfAnimatedPage
{
    Q_OBJECT

  public:
    // `page` is taken over; `origin` is the row it grows from (it may go away meanwhile).
    ContainerTransformPage(QWidget *origin, QWidget *page, QWidget *parent = nullptr);
    ~ContainerTransformPage() override;

    QWidget *page() const { return page_; }
    const Animation &animation() const { return animation_; }
    // The container's rectangle now, in this widget's coordinates.
    QRectF containerRect() const { return current_; }
    QRectF beginRect() const { return begin_; }
    qreal currentPageOpacity() const { return opacity_; }
    bool isClosing() const { return closing_; }
    bool wasInterrupted() const { return interrupted_; }

    void runEntrance() override;
    void runExit() override;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    class Frame;

    void measure();
    // Hides the row in its place, or shows it again.
    void setOriginHidden(bool hidden);
    void apply(qreal t);
    void onStatus(Animation::Status status);

    QPointer<QWidget> origin_;
    Frame *frame_ = nullptr;
    QWidget *page_ = nullptr;
    QPointer<QGraphicsOpacityEffect> effect_;
    Animation animation_;
    QRectF begin_{};
    QRectF current_{};
    qreal opacity_ = 0;
    bool closing_ = false;
    bool interrupted_ = false;
    bool originHidden_ = false;
    QSizePolicy originPolicy_{};
    std::optional<Animation::Status> previous_{};
    std::optional<Animation::Status> status_{};
};

// Opens `page` (taken over) from `origin` with the container transform on the navigator above
// `origin`; completes with the value it was closed with, none when it closed without one.
QCoro::Task<std::optional<QVariant>> openContainer(QWidget *origin, QWidget *page);
