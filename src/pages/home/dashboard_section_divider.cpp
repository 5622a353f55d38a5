/*
 * Draws a thin line whose widget height follows the gap, so the surrounding layout needs no
 * spacing of its own here.
 */
#include "pages/home/dashboard_section_divider.h"

#include "widgets/list_section.h"

#include <QPainter>
#include <cmath>

DashboardSectionDivider::DashboardSectionDivider(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(sizeHint().height());
}

void DashboardSectionDivider::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void DashboardSectionDivider::setGap(double gap)
{
    if (m_gap == gap)
        return;
    m_gap = gap;
    // The height is fixed, so a new size hint alone would not resize the widget.
    setFixedHeight(sizeHint().height());
    updateGeometry();
    update();
}

QSize DashboardSectionDivider::sizeHint() const
{
    // A gap of 8 gives 9 pixels: the line covers 4 to 5, with 4 free on both sides.
    return {0, int(std::lround(m_gap)) + 1};
}

QSize DashboardSectionDivider::minimumSizeHint() const
{
    return sizeHint();
}

void DashboardSectionDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal y = m_gap / 2;
    paintDividerLine(painter, QRectF(0, y, width(), 1), m_color);
}
