#pragma once

#include <QIcon>
#include <functional>

class QPainter;

// The line icons of the settings rows and of the list editors' tool bars, drawn on a 24-unit grid so that
// the rows tint them like any other icon.
enum class SettingsIcon {
    language,
    style,
    edit,
    build,
    settings,
    developerBoard,
    info,
    computer,
    timer,
    timeline,
    adjust,
    list,
    water,
    hub,
    compress,
    dns,
    polymer,
    doubleArrow,
    memory,
    key,
    books,
    rocket,
    shield,
    deleteOutline,
    replay,
    dragHandle,
};

QIcon settingsIcon(SettingsIcon icon);

// An icon that `draw` paints on a 24-unit grid, at 24 and 48 pixels; views tint it with their own colour.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw);
