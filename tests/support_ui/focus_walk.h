#pragma once

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// Walks the Tab chain of a window as a keyboard user does, for checks that every stop is a control the
// user can see holding the focus: a stop that draws nothing takes the keys (and what is typed) without a
// sign of where they went.
namespace focuswalk {

// "Class 'name'" of a widget and of its nearest named ancestor, for messages.
inline QString describe(const QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" '%1'").arg(widget->objectName());
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty()) {
            text += QStringLiteral(" in %1 '%2'").arg(QString::fromLatin1(up->metaObject()->className()),
                                                       up->objectName());
            break;
        }
    }
    return text;
}

inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Whether the window looks different around `widget` while the keyboard has put the focus there than
// while nothing holds it (a field's outline and caret, a button's ring).
inline bool showsFocus(QWidget *window, QWidget *widget)
{
    const QRect area =
        QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-12, -12, 12, 12) & window->rect();
    if (area.isEmpty())
        return false;
    const QImage focused = window->grab(area).toImage();
    widget->clearFocus();
    settle();
    const QImage plain = window->grab(area).toImage();
    widget->setFocus(Qt::TabFocusReason);
    settle();
    return focused != plain;
}

struct Stop
{
    QPointer<QWidget> widget;
    QString name;
    bool visible = false;
    bool showsFocus = false;
};

// The stops Tab reaches from `first` until it comes round to a stop seen before (at most `limit`).
// The window is made active first: focus goes only to an active window.
inline std::vector<Stop> walk(QWidget *window, QWidget *first, int limit = 80)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    first->setFocus(Qt::TabFocusReason);
    settle();
    std::vector<Stop> stops;
    QList<QWidget *> seen;
    for (int i = 0; i < limit; ++i) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || seen.contains(focused))
            break;
        seen.append(focused);
        Stop stop{focused, describe(focused), focused->isVisible() && !focused->visibleRegion().isEmpty(), false};
        stop.showsFocus = stop.visible && showsFocus(window, focused);
        stops.push_back(stop);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focused, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : focused, &up);
        settle();
    }
    return stops;
}

// The stops of `walk` that show no focus, named; empty when every stop does.
inline std::vector<std::string> hiddenStops(const std::vector<Stop> &stops)
{
    std::vector<std::string> hidden;
    for (const Stop &stop : stops) {
        if (!stop.visible)
            hidden.push_back(stop.name.toStdString() + " (not shown)");
        else if (!stop.showsFocus)
            hidden.push_back(stop.name.toStdString());
    }
    return hidden;
}

// The controls inside `window` that take the focus from the keyboard themselves (shown, enabled, not
// handing it on to another widget) and that the walk never reached, named.
inline std::vector<std::string> unreached(QWidget *window, const std::vector<Stop> &stops)
{
    std::vector<std::string> missed;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled() ||
            widget->focusProxy())
            continue;
        const bool reached =
            std::any_of(stops.begin(), stops.end(), [widget](const Stop &stop) { return stop.widget == widget; });
        if (!reached)
            missed.push_back(describe(widget).toStdString());
    }
    return missed;
}

// The stops inside `area` that do not follow the one before them in reading order (further down, or on
// the same line further right), named "before → after". Tab comes round from the last stop to the first,
// wherever the walk began: that one step back to the top is no fault.
inline std::vector<std::string> outOfReadingOrder(const std::vector<Stop> &stops, QWidget *area)
{
    std::vector<std::pair<QString, QRect>> inside;
    for (const Stop &stop : stops) {
        if (stop.widget && area->isAncestorOf(stop.widget))
            inside.emplace_back(stop.name, QRect(stop.widget->mapTo(area, QPoint(0, 0)), stop.widget->size()));
    }
    std::vector<std::string> wrong;
    for (std::size_t i = 0; i < inside.size() && inside.size() > 1; ++i) {
        const auto &[beforeName, before] = inside[(i + inside.size() - 1) % inside.size()];
        const auto &[afterName, after] = inside[i];
        const bool sameLine = after.top() < before.bottom() && before.top() < after.bottom();
        const bool follows = sameLine ? after.center().x() > before.center().x() : after.top() > before.top();
        if (!follows)
            wrong.push_back((beforeName + QStringLiteral(" → ") + afterName).toStdString());
    }
    if (wrong.size() == 1)
        wrong.clear();
    return wrong;
}

// The stops in the order the walk reached them, for messages.
inline std::string path(const std::vector<Stop> &stops)
{
    QStringList list;
    for (const Stop &stop : stops)
        list.append(stop.name);
    return list.join(QStringLiteral(" → ")).toStdString();
}

} // namespace focuswalk
