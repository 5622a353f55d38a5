#pragma once

#include "widgets/animation_clock.h"

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>

class QPainter;
class QWidget;

// The touch feedback of a pressable surface: a state layer that fades in on hover and press, and a
// ripple that spreads from the press point and fades after release. The host widget forwards its
// pointer events and paints it over its content; repaints are requested on the host.
class Ink : public QObject
{
    Q_OBJECT

  public:
    explicit Ink(QWidget *host);

    void setHovered(bool hovered);
    void press(const QPointF &pos);
    void release();
    // Pointer left while pressed, or the press was taken over (a drag): drop the ripple quietly.
    void cancel();

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }

    // Paints the feedback inside `shape` in `color` (the content colour of the surface).
    void paint(QPainter &painter, const QPainterPath &shape, const QColor &color) const;

  private:
    void repaint();

    QPointer<QWidget> host_;
    Animation hover_;
    Animation spread_;
    Animation fade_;
    QPointF origin_;
    bool hovered_ = false;
    bool pressed_ = false;
};
