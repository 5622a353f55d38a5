/*
 * Paints a three-quarter arc that turns once a second. The animation requests the repaints and
 * restarts itself at the end of each turn, while the show and hide events start and stop it.
 */
#include "pages/home/user_subscription_card_kit.h"

#include "widgets/style_tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

HomeCardSpinner::HomeCardSpinner(int diameter, qreal stroke, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_turn(std::chrono::milliseconds(1000))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_turn, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_turn, &Animation::finished, this, [this] {
        // A hidden widget lets the chain of turns end here; showEvent starts it again.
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
    // The pen is centred on its path, so half the stroke is inset to keep the arc inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(m_stroke / 2, m_stroke / 2, -m_stroke / 2, -m_stroke / 2);
    painter.setPen(QPen(color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. The arc
    // starts at the top and the minus sign turns it clockwise: a value of 0.25 gives 0.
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
