#pragma once

#include "widgets/animation_clock.h"

#include <QColor>
#include <QWidget>
#include <optional>

// The expand arrow that turns half a turn (pointing up) when expanded, over 200 ms with Material's
// legacy standard easing. Made expanded, it starts turned.
class CommonExpandIcon : public QWidget
{
    Q_OBJECT

  public:
    explicit CommonExpandIcon(bool expand, QWidget *parent = nullptr);

    void setExpand(bool expand);
    bool expand() const { return expand_; }
    // Turns of the arrow: 0 collapsed, 0.5 expanded.
    qreal turns() const;
    bool isAnimating() const { return controller_.isAnimating(); }

    // Colour of the arrow; the theme's on-surface-variant when not set.
    void setColor(std::optional<QColor> color);

    QSize sizeHint() const override { return {24, 24}; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    bool expand_;
    Animation controller_;
    std::optional<QColor> color_;
};
