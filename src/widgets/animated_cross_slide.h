#pragma once

#include "widgets/animation_clock.h"

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;

enum class CrossSlideState { showFirst, showSecond };

// Switches between two children with a slide and fade, and animates its height to the shown child
// (pop-up sub-menus): the second child comes in from the right (ease out) while the first slides out
// to the left (linear); reversing mid-way runs back from where it is. 250 ms, clipped to its bounds.
// The child underneath takes no input; at rest it is hidden.
class AnimatedCrossSlide : public QWidget
{
    Q_OBJECT

  public:
    AnimatedCrossSlide(QWidget *firstChild, QWidget *secondChild, CrossSlideState state,
                       QWidget *parent = nullptr);

    void setState(CrossSlideState state);
    CrossSlideState state() const { return state_; }

    QWidget *firstChild() const { return first_; }
    QWidget *secondChild() const { return second_; }
    // The child drawn on top and taking input: the second while the controller runs forward or has
    // completed, else the first.
    QWidget *topChild() const;
    qreal controllerValue() const { return controller_.value(); }
    bool isAnimating() const { return controller_.isAnimating() || size_.isAnimating(); }

    // Opacity and horizontal shift (in widths) of each child at the current value.
    qreal firstOpacity() const;
    qreal secondOpacity() const;
    qreal firstShift() const { return firstOpacity() - 1.0; }
    qreal secondShift() const { return 1.0 - secondOpacity(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

  private:
    void relayout();
    int childHeight(QWidget *child) const;
    // Gives both children an opacity layer (while moving) or takes the layers away (at rest).
    void setLayers(bool on);

    QPointer<QWidget> first_;
    QPointer<QWidget> second_;
    // Present only while the children move.
    QGraphicsOpacityEffect *firstOpacity_ = nullptr;
    QGraphicsOpacityEffect *secondOpacity_ = nullptr;
    CrossSlideState state_;
    Animation controller_;
    // The height follows the top child over the same time.
    Animation size_;
    int heightFrom_ = 0;
    int heightTo_ = 0;
};
