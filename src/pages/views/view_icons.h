#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The icons of the tool pages (theme, logs, resources, about, developer), drawn as outlines on a
// 24-unit grid scaled to the target square, so they take the colour the row or button asks for.
enum class ViewIcon {
    brightness,
    autoMode,
    lightMode,
    darkMode,
    palette,
    colorize,
    add,
    replay,
    remove,
    contrast,
    textFields,
    block,
    arrowUpward,
    edit,
    sync,
    verified,
    systemUpdate,
    arrowForward,
    info,
};

void paintViewIcon(QPainter &painter, ViewIcon icon, const QRectF &rect, const QColor &color);
// The icon as a single-colour image (rows and chips tint it themselves).
QIcon viewIcon(ViewIcon icon);
