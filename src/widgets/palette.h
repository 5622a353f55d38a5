#pragma once

#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"

#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QWidget>

// The geometry of the HSV colour picker in a box of a given size: a hue ring 20 wide along the edge of
// the largest centred circle, and a saturation-and-value square inscribed in the circle 8 inside the
// ring. Screen angles run clockwise from the positive x axis, so hue 0 lies at the right of the ring.
struct PaletteGeometry
{
    static constexpr double trackWidth = 20;
    static constexpr double squareSpacing = 8;
    static constexpr double squareRadius = 4;

    explicit PaletteGeometry(QSizeF size);

    QPointF center;
    // Inner edge of the ring; its outer edge is innerRadius + trackWidth.
    double innerRadius = 0;
    // The ring's centre line, where its thumb sits.
    double trackRadius = 0;
    // Half the side of the square.
    double squareHalf = 0;

    // `offset` is a position relative to the centre.
    bool onSquare(QPointF offset) const;
    bool onTrack(QPointF offset) const;
    // Saturation (x) and value (y) for a position relative to the centre, clamped to 0..1.
    QPointF saturationValueAt(QPointF offset) const;
    // The thumbs' positions in the box.
    QPointF squareThumb(double saturation, double value) const;
    QPointF trackThumb(double hue) const;

    static double vectorToHue(QPointF offset);
    static QPointF hueToVector(QPointF center, double hue, double radius);
};

// An HSV colour picker: a hue ring around a saturation-and-value square, each with a drag thumb. A drag
// keeps to the part it started on: one that starts on the square moves only saturation and value
// (pinned to the square's edge when it leaves it), one that starts on the ring moves only the hue
// (following the angle anywhere), one that starts elsewhere changes nothing. Every change writes the
// colour with the alpha it was given. The keyboard moves the square's thumb with the arrows (saturation
// across, value up and down) and turns the ring with Page Up and Page Down; assistive technology reads a
// colour chooser named "Palette" whose value is the colour's hexadecimal code.
class Palette : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit Palette(QRgb color, QWidget *parent = nullptr);

    QRgb color() const { return m_color; }
    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double value() const { return m_value; }

    PaletteGeometry geometryNow() const { return PaletteGeometry(size()); }

    // The steps of a drag, at positions in the widget.
    void onStart(QPointF position);
    void onUpdate(QPointF position);
    void onEnd();

    QSize sizeHint() const override { return {250, 250}; }

    // One arrow press moves saturation or value by this much; one page key turns the hue by this many
    // degrees.
    static constexpr double keyStep = 0.05;
    static constexpr double hueKeyStep = 15;

    QAccessible::Role accessibleRole() const override { return QAccessible::ColorChooser; }
    QString accessibleText() const override;
    QString accessibleValue() const override;

  Q_SIGNALS:
    void colorChanged(QRgb color);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void handleChange();

    QRgb m_color;
    double m_hue = 0;
    double m_saturation = 0;
    double m_value = 0;
    bool m_isSquare = false;
    bool m_isTrack = false;
};
