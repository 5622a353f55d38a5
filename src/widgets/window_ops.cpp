#include "widgets/window_ops.h"

#include <QWidget>
#include <QWindow>

namespace WindowOps {

bool isAlwaysOnTop(const QWidget *window)
{
    if (!window)
        return false;
    if (const QWindow *handle = window->windowHandle())
        return handle->flags().testFlag(Qt::WindowStaysOnTopHint);
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void setAlwaysOnTop(QWidget *window, bool onTop)
{
    if (!window)
        return;
    // Through the platform window, so a visible window keeps showing (QWidget::setWindowFlag would
    // hide it and lose its place).
    if (QWindow *handle = window->windowHandle()) {
        handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
        return;
    }
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

bool startSystemDrag(QWidget *window)
{
    if (!window)
        return false;
    QWindow *handle = window->windowHandle();
    return handle && handle->startSystemMove();
}

} // namespace WindowOps
