#pragma once

#include "common/clock.h"
#include "widgets/animation_clock.h"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

class TransformEffect;

// Shrinks its child to 95 % while a long press is held (200 ms, ease out) and reports the long
// press; taps pass through to the child. A press released before it counts as long leaves the size
// alone.
class EffectGestureDetector : public QWidget
{
    Q_OBJECT

  public:
    // How long a press must be held to count as long.
    static constexpr std::chrono::milliseconds longPressTimeout{500};

    EffectGestureDetector(QWidget *child, std::function<void()> onLongPress = {}, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    // The scale aimed at: 1.0 idle, 0.95 while a long press is held.
    qreal targetScale() const { return target_; }
    // The scale drawn now (between the previous and the aimed-at one while animating).
    qreal currentScale() const;

    QSize sizeHint() const override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void setTarget(qreal scale);
    void onPress();
    void onRelease();

    QPointer<QWidget> child_;
    QPointer<TransformEffect> effect_;
    std::function<void()> onLongPress_;
    Animation animation_;
    qreal from_ = 1.0;
    qreal target_ = 1.0;
    Timer longPress_;
};

// The lifted row of a reorderable list grows to 102 %: the scale for the drag animation's value.
qreal proxyDecoratorScale(qreal animationValue);
