#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The icons of the start page, drawn on a 24-unit grid scaled to the target square so they take any
// colour the theme gives and stay sharp at every size the connect button scales to.
enum class DashboardIcon {
    bellOutline,
    menuOpen,
    bolt,
    rocketLaunch,
    refresh,
    check,
    arrowDownward,
    arrowUpward,
    sparkle,
    globe,
};

void paintDashboardIcon(QPainter &painter, DashboardIcon icon, const QRectF &rect, const QColor &color);
