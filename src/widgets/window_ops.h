#pragma once

class QWidget;

// Platform operations on any top-level widget, for the views that act on the window they sit in (the
// header's pin and drag). Each does nothing, or answers false, for a null widget.
namespace WindowOps {
bool isAlwaysOnTop(const QWidget *window);
void setAlwaysOnTop(QWidget *window, bool onTop);
// Lets the window manager move the window with the pointer; false when it cannot (the caller then
// moves the window itself).
bool startSystemDrag(QWidget *window);
} // namespace WindowOps
