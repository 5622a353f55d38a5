#pragma once

#include "widgets/common_scroll_bar.h"

#include <QFrame>
#include <QScrollArea>
#include <QWidget>

// The scrolling body of a tool page: no frame, laid out to the view's width so it never scrolls
// sideways, with the application's scroll behaviour, and see-through so the page's own background
// shows behind `content`.
inline QScrollArea *makePageScrollArea(QWidget *content, QWidget *parent = nullptr)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    BaseScrollBehavior::apply(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}
