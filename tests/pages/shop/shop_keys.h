#pragma once

// The shop's pages driven by the keyboard alone: Tab until a control holds the focus, and keys pressed on
// the control holding it.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace shopkeys {

// Presses and releases `key` on the control holding the focus (the release goes where the focus is then:
// the press may have rebuilt the control).
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWidget *focus = QApplication::focusWidget()) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(focus, &down);
    }
    if (QWidget *focus = QApplication::focusWidget()) {
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(focus, &up);
    }
}

// The name of the control holding the focus, empty when none does.
inline QString focusName()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// Presses Tab in `window` (made the active window) until the control named `name` holds the focus:
// whether it got there within `limit` presses.
inline bool tabTo(QWidget *window, const QString &name, int limit = 80)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    for (int i = 0; i < limit && focusName() != name; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus ? focus : window, &tab);
    }
    return focusName() == name;
}

} // namespace shopkeys
