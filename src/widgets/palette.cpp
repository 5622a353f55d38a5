/*
 * Converts between points in the widget and hue, saturation and value, and paints the picker from
 * those three numbers. Mouse and keyboard input change them and then call handleChange(), which
 * derives the colour, repaints and notifies. A mouse drag goes through onStart(), onUpdate() and
 * onEnd(), where two flags set at the start remember which part is being dragged. The geometry is
 * worked out anew from the current size at each use, so nothing has to be refreshed on a resize.
 */
#include "widgets/palette.h"

#include "common/color_ext.h"
#include "l10n/app_localizations.h"

#include <QColor>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

PaletteGeometry::PaletteGeometry(QSizeF size)
    : center(size.width() / 2, size.height() / 2)
{
    const double m = std::min(size.width(), size.height());
    innerRadius = m / 2 - trackWidth;
    trackRadius = m / 2 - trackWidth / 2;
    squareHalf = std::max(0.0, (innerRadius - squareSpacing) / std::sqrt(2.0));
}

bool PaletteGeometry::onSquare(QPointF offset) const
{
    // The strict comparison means that a square of size 0 contains no point.
    return std::abs(offset.x()) < squareHalf && std::abs(offset.y()) < squareHalf;
}

bool PaletteGeometry::onTrack(QPointF offset) const
{
    const double d = std::hypot(offset.x(), offset.y());
    return d >= innerRadius && d <= innerRadius + trackWidth;
}

// With a half side of 50, the offset (25, -25) gives 0.75 for both. The y term is subtracted
// because y grows downwards while value grows upwards.
QPointF PaletteGeometry::saturationValueAt(QPointF offset) const
{
    // Avoids dividing by zero when there is no room for a square.
    if (squareHalf <= 0)
        return {0.5, 0.5};
    const double side = 2 * squareHalf;
    return {std::clamp(offset.x() / side + 0.5, 0.0, 1.0), std::clamp(0.5 - offset.y() / side, 0.0, 1.0)};
}

// The inverse of saturationValueAt(), giving a position in the box instead of an offset from the
// centre.
QPointF PaletteGeometry::squareThumb(double saturation, double value) const
{
    return {center.x() + (saturation - 0.5) * 2 * squareHalf, center.y() + (0.5 - value) * 2 * squareHalf};
}

QPointF PaletteGeometry::trackThumb(double hue) const
{
    return hueToVector(center, hue, trackRadius);
}

double PaletteGeometry::vectorToHue(QPointF offset)
{
    // atan2 yields -180 to 180 degrees; adding 360 before the remainder brings that to 0 up to
    // 360. A point straight above the centre gives -90 and so 270.
    return std::fmod(std::atan2(offset.y(), offset.x()) * 180 / M_PI + 360, 360);
}

QPointF PaletteGeometry::hueToVector(QPointF center, double hue, double radius)
{
    const double a = (hue + 360) * M_PI / 180;
    return center + QPointF(radius * std::cos(a), radius * std::sin(a));
}

Palette::Palette(QRgb color, QWidget *parent) : KeyboardFocusShown(parent), m_color(color)
{
    setObjectName(QStringLiteral("palette"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const QColor start = QColor::fromRgba(color);
    float h = 0;
    float s = 0;
    float v = 0;
    start.getHsvF(&h, &s, &v);
    // Qt reports a negative hue for greys, which have none; the ring's thumb then starts at 0.
    m_hue = h < 0 ? 0 : h * 360;
    m_saturation = s;
    m_value = v;
}

// The part hit here is kept for the whole drag. A press in the gap or outside the ring sets
// neither flag, so the moves after it change nothing either.
void Palette::onStart(QPointF position)
{
    const PaletteGeometry g = geometryNow();
    const QPointF offset = position - g.center;
    m_isSquare = g.onSquare(offset);
    m_isTrack = g.onTrack(offset);
    if (m_isSquare) {
        const QPointF sv = g.saturationValueAt(offset);
        m_saturation = sv.x();
        m_value = sv.y();
    } else if (m_isTrack) {
        m_hue = PaletteGeometry::vectorToHue(offset);
    } else {
        return;
    }
    handleChange();
}

void Palette::onUpdate(QPointF position)
{
    const PaletteGeometry g = geometryNow();
    const QPointF offset = position - g.center;
    // The flags decide, not the position, so a drag that leaves its part goes on changing the same
    // values.
    if (m_isSquare) {
        m_isTrack = false;
        const QPointF sv = g.saturationValueAt(offset);
        m_saturation = sv.x();
        m_value = sv.y();
    } else if (m_isTrack) {
        m_isSquare = false;
        m_hue = PaletteGeometry::vectorToHue(offset);
    } else {
        return;
    }
    handleChange();
}

void Palette::onEnd()
{
    m_isSquare = false;
    m_isTrack = false;
}

// The colour is derived from the three numbers and never read back into them. The hue therefore
// survives a drag through black or grey, where the colour itself no longer holds one.
void Palette::handleChange()
{
    const QColor picked = QColor::fromHsvF(float(std::fmod(m_hue, 360) / 360), float(m_saturation), float(m_value),
                                           float(qAlpha(m_color) / 255.0));
    // Set before the notifications below, so whoever reacts to them reads the new colour.
    m_color = qRgba(picked.red(), picked.green(), picked.blue(), qAlpha(m_color));
    update();
    accessibleValueChanged();
    Q_EMIT colorChanged(m_color);
}

QString Palette::accessibleText() const
{
    return appLocalizations().palette();
}

QString Palette::accessibleValue() const
{
    return ColorExtension::hex(QColor::fromRgba(m_color));
}

void Palette::keyPressEvent(QKeyEvent *event)
{
    const auto step = [](double value, double by) { return std::clamp(value + by, 0.0, 1.0); };
    switch (event->key()) {
    case Qt::Key_Left:
        m_saturation = step(m_saturation, -keyStep);
        break;
    case Qt::Key_Right:
        m_saturation = step(m_saturation, keyStep);
        break;
    case Qt::Key_Up:
        m_value = step(m_value, keyStep);
        break;
    case Qt::Key_Down:
        m_value = step(m_value, -keyStep);
        break;
    case Qt::Key_PageUp:
        // Adding 360 first keeps the remainder from going negative: from hue 5, a step of 15 back
        // gives 350.
        m_hue = std::fmod(m_hue - hueKeyStep + 360, 360);
        break;
    case Qt::Key_PageDown:
        m_hue = std::fmod(m_hue + hueKeyStep, 360);
        break;
    default:
        // Other keys go to the base class, which leaves them for the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    showKeyboardFocus();
    handleChange();
}

void Palette::paintEvent(QPaintEvent *)
{
    const PaletteGeometry g = geometryNow();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The square: white to the pure hue from left to right, then transparent to black downwards.
    const QRectF square(g.center.x() - g.squareHalf, g.center.y() - g.squareHalf, 2 * g.squareHalf,
                        2 * g.squareHalf);
    QPainterPath squarePath;
    squarePath.addRoundedRect(square, PaletteGeometry::squareRadius, PaletteGeometry::squareRadius);
    QLinearGradient across(square.topLeft(), square.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor::fromHsvF(float(m_hue / 360), 1, 1));
    p.fillPath(squarePath, across);
    // Laid over the first gradient, this darkens towards the bottom: the top right corner keeps
    // the pure hue and the whole lower edge is black.
    QLinearGradient down(square.topLeft(), square.bottomLeft());
    down.setColorAt(0, Qt::transparent);
    down.setColorAt(1, Qt::black);
    p.fillPath(squarePath, down);

    // The ring: 360 overlapping arcs, one per degree of hue.
    const QRectF ring(g.center.x() - g.trackRadius, g.center.y() - g.trackRadius, 2 * g.trackRadius,
                      2 * g.trackRadius);
    for (int i = 0; i < 360; ++i) {
        p.setPen(QPen(QColor::fromHsv(i, 255, 255), PaletteGeometry::trackWidth, Qt::SolidLine, Qt::FlatCap));
        // Qt measures angles counter-clockwise; the ring runs clockwise from the right.
        p.drawArc(ring, int(-(i - 0.5) * 16), int(-1.5 * 16));
    }

    // The white line, 3 wide over a black one of 5, leaves a black edge of 1 on either side, so
    // the thumb shows on light and dark colours alike.
    const auto thumb = [&p](QPointF at, double radius) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 5));
        p.drawEllipse(at, radius, radius);
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(at, radius, radius);
    };
    thumb(g.squareThumb(m_saturation, m_value), 12);
    thumb(g.trackThumb(m_hue), 14);

    if (focusShown()) {
        const double outer = g.innerRadius + PaletteGeometry::trackWidth;
        paintFocusRing(p, QRectF(g.center.x() - outer, g.center.y() - outer, 2 * outer, 2 * outer), outer);
    }
}

void Palette::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    onStart(event->position());
}

void Palette::mouseMoveEvent(QMouseEvent *event)
{
    // A move event has no button of its own, so the held buttons are checked instead.
    if (event->buttons() & Qt::LeftButton)
        onUpdate(event->position());
}

void Palette::mouseReleaseEvent(QMouseEvent *)
{
    onEnd();
}
