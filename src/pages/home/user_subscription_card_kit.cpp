#include "pages/home/user_subscription_card_kit.h"

#include "widgets/style_tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

void drawArrowArc(QPainter &painter, qreal start, qreal sweep)
{
    const QRectF box(5, 5, 14, 14);
    QPainterPath path;
    path.arcMoveTo(box, start);
    path.arcTo(box, start, sweep);
    painter.drawPath(path);
    // The arrow head at the arc's end.
    const qreal end = qDegreesToRadians(start + sweep);
    const QPointF tip(12 + 7 * std::cos(end), 12 - 7 * std::sin(end));
    const qreal dir = sweep > 0 ? -1 : 1;
    const QPointF along(-std::sin(end) * dir, -std::cos(end) * dir);
    const QPointF across(std::cos(end), -std::sin(end));
    painter.drawPath(polyline({tip + across * 3 - along * 3, tip, tip - across * 3 - along * 3}));
}

} // namespace

void paintHomeCardIcon(QPainter &painter, HomeCardIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    auto dot = [&](QPointF centre, qreal radius) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, radius, radius);
        painter.restore();
    };

    switch (icon) {
    case HomeCardIcon::event:
    case HomeCardIcon::eventRepeat:
        painter.drawRoundedRect(QRectF(4, 5, 16, 15), 2, 2);
        painter.drawLine(QPointF(4, 9.5), QPointF(20, 9.5));
        painter.drawLine(QPointF(8, 3), QPointF(8, 6));
        painter.drawLine(QPointF(16, 3), QPointF(16, 6));
        if (icon == HomeCardIcon::event) {
            dot(QPointF(15.5, 15), 1.6);
        } else {
            QPainterPath loop;
            loop.arcMoveTo(QRectF(9, 11.5, 6, 6), 90);
            loop.arcTo(QRectF(9, 11.5, 6, 6), 90, 270);
            painter.drawPath(loop);
        }
        break;
    case HomeCardIcon::dataUsage: {
        QPainterPath ring;
        ring.arcMoveTo(QRectF(3, 3, 18, 18), 60);
        ring.arcTo(QRectF(3, 3, 18, 18), 60, 300);
        painter.drawPath(ring);
        painter.drawPath(polyline({QPointF(12, 3), QPointF(12, 12), QPointF(19.8, 7.5)}));
        break;
    }
    case HomeCardIcon::schedule:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawPath(polyline({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case HomeCardIcon::refresh:
        drawArrowArc(painter, 60, 290);
        break;
    case HomeCardIcon::autorenew:
        drawArrowArc(painter, 100, 150);
        drawArrowArc(painter, 280, 150);
        break;
    case HomeCardIcon::shoppingCart:
        painter.drawPath(polyline({QPointF(2, 4), QPointF(5, 4), QPointF(7.5, 15), QPointF(18, 15),
                                   QPointF(20.5, 7), QPointF(6, 7)}));
        dot(QPointF(9, 19), 1.7);
        dot(QPointF(17, 19), 1.7);
        break;
    case HomeCardIcon::errorOutline:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        dot(QPointF(12, 16.3), 1.2);
        break;
    case HomeCardIcon::info:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        dot(QPointF(12, 7.8), 1.2);
        break;
    case HomeCardIcon::checkCircle:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawPath(polyline({QPointF(8, 12.3), QPointF(10.8, 15), QPointF(16, 9.5)}));
        break;
    case HomeCardIcon::globe:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawEllipse(QPointF(12, 12), 4, 9);
        painter.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case HomeCardIcon::chevronRight:
        painter.drawPath(polyline({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    case HomeCardIcon::downloading: {
        QPainterPath ring;
        ring.arcMoveTo(QRectF(3, 3, 18, 18), 110);
        ring.arcTo(QRectF(3, 3, 18, 18), 110, 320);
        painter.drawPath(ring);
        painter.drawLine(QPointF(12, 7), QPointF(12, 16));
        painter.drawPath(polyline({QPointF(8.5, 12.5), QPointF(12, 16), QPointF(15.5, 12.5)}));
        break;
    }
    case HomeCardIcon::networkPing:
        painter.drawPath(polyline({QPointF(3, 19), QPointF(21, 19)}));
        painter.drawPath(polyline({QPointF(4, 15), QPointF(9, 9), QPointF(13, 13), QPointF(19, 5)}));
        dot(QPointF(19, 5), 1.8);
        break;
    case HomeCardIcon::close:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// HomeCardSpinner

HomeCardSpinner::HomeCardSpinner(int diameter, qreal stroke, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_turn(std::chrono::milliseconds(1000))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_turn, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_turn, &Animation::finished, this, [this] {
        if (isVisible())
            m_turn.forward(0);
    });
}

void HomeCardSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void HomeCardSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : style::Theme::current().colors().primary;
    const QRectF box = QRectF(rect()).adjusted(m_stroke / 2, m_stroke / 2, -m_stroke / 2, -m_stroke / 2);
    painter.setPen(QPen(color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    const int start = int(-m_turn.value() * 360 * 16) + 90 * 16;
    painter.drawArc(box, start, 270 * 16);
}

void HomeCardSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn.forward(0);
}

void HomeCardSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}
