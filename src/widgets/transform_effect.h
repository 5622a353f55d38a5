#pragma once

#include <QGraphicsEffect>
#include <QPointF>

// Draws a widget faded, scaled and turned about its centre and shifted, for the transitions. At rest
// (opaque, scale 1, no turn, no shift) the effect is off and the widget is drawn as it is.
class TransformEffect : public QGraphicsEffect
{
    Q_OBJECT

  public:
    explicit TransformEffect(QObject *parent = nullptr);

    // Values outside 0..1 are clamped when drawing (overshooting curves).
    void setOpacity(qreal opacity);
    void setScale(qreal scale);
    // Whole turns; 1 is a full circle clockwise.
    void setTurns(qreal turns);
    // In logical pixels.
    void setTranslation(const QPointF &translation);

    qreal opacity() const { return opacity_; }
    qreal scale() const { return scale_; }
    qreal turns() const { return turns_; }
    QPointF translation() const { return translation_; }
    bool isIdentity() const;

  protected:
    void draw(QPainter *painter) override;

  private:
    void changed();

    qreal opacity_ = 1;
    qreal scale_ = 1;
    qreal turns_ = 0;
    QPointF translation_;
};
