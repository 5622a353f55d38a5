#include "widgets/accessible_alert.h"

#include <QAccessible>
#include <QWidget>
#include <utility>

namespace {

std::function<void(QWidget *)> &alertWatcher()
{
    static std::function<void(QWidget *)> watcher;
    return watcher;
}

} // namespace

void announceAlert(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return;
    if (const auto &watcher = alertWatcher())
        watcher(widget);
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void watchAlerts(std::function<void(QWidget *)> watcher)
{
    alertWatcher() = std::move(watcher);
}
