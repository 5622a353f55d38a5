#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The symbols of the More page and its banners that the other home kits do not draw, outlined on a
// 24-unit grid scaled to the target square.
enum class MoreIcon {
    wifiOff,
    apps,
    link,
    imageNotSupported,
};

void paintMoreIcon(QPainter &painter, MoreIcon icon, const QRectF &rect, const QColor &color);
