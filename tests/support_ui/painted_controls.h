#pragma once

#include "support/run_task.h"
#include "widgets/icon.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <chrono>

// `icon` as paintIcon draws it on a clear square of `side` in `color`: what an icon made from it shows.
inline QImage drawnIcon(IconName icon, int side, const QColor &color)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintIcon(painter, icon, QRectF(0, 0, side, side), color);
    painter.end();
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The colour a round-ended button paints its container in: inside its rounded start, before its label or
// icon.
inline QColor containerColourOf(QWidget *button)
{
    return button->grab().toImage().pixelColor(3, button->height() / 2);
}

// Waits until `widget` is laid out `height` high (false for no widget, or when that never comes).
inline bool laidOutHigh(QWidget *widget, int height)
{
    const QPointer<QWidget> watched(widget);
    return widget && testsupport::runUntil([&] { return watched && watched->height() == height; },
                                           std::chrono::seconds(10));
}
