#pragma once

#include "widgets/animation_clock.h"

#include <QWidget>

// The indeterminate linear progress line under an app bar: a bar sliding along a track, 4 logical
// pixels high, in the primary colour. It animates only while shown.
class ProgressLine : public QWidget
{
    Q_OBJECT

  public:
    explicit ProgressLine(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool isAnimating() const { return cycle_.isAnimating(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    Animation cycle_;
};
