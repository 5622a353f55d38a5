#pragma once

#include "support_ui/focus_walk.h"
#include "widgets/common_dropdown.h"
#include "widgets/keyboard_focus.h"
#include "widgets/outlined_text_field.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QImage>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Checks that the controls of a page show their focus only where the keyboard put it: a click gives a
// control the focus without a ring (or focus layer), a Tab shows it.
namespace focuslook {

// Whether `widget` is a control whose focus look only the keyboard brings: a Tab stop of its own that is
// no place to type (a field shows its focused outline however it got the focus, and so does the
// drop-down field), no frame around other stops (a scroll area, a list or text view) and no part of a
// web page.
inline bool keyboardOnly(const QWidget *widget)
{
    if (!isTabStop(widget) || widget->testAttribute(Qt::WA_InputMethodEnabled) ||
        qobject_cast<const OutlinedTextField *>(widget) || qobject_cast<const CommonDropdown *>(widget) ||
        qobject_cast<const QAbstractScrollArea *>(widget))
        return false;
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (up->inherits("QWebEngineView") || up->inherits("TurnstileView") ||
            (qobject_cast<const QAbstractScrollArea *>(up) && !qobject_cast<const QScrollArea *>(up)))
            return false;
    }
    return true;
}

// The controls inside `page` (the page itself included) that keyboardOnly() holds for.
inline QList<QWidget *> keyboardOnlyControls(QWidget *page)
{
    QList<QWidget *> controls;
    if (keyboardOnly(page))
        controls.append(page);
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (keyboardOnly(widget))
            controls.append(widget);
    }
    return controls;
}

inline bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 10000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A press and release of the pointer in `window` on a spot that takes no action: the pointer, not the
// keyboard, is then what moves the focus there.
inline void usePointer(QWidget *window)
{
    QWidget spot(window);
    spot.setAttribute(Qt::WA_NoMousePropagation);
    spot.setFocusPolicy(Qt::NoFocus);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(0, 0), window->mapToGlobal(QPointF(0, 0)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&spot, &event);
    }
}

// The widget's own drawing. An effect on it (a shadow) is left out: it draws a picture of the widget that
// it keeps until the widget is painted on screen again.
inline QImage drawn(QWidget *widget)
{
    QGraphicsEffect *effect = widget->graphicsEffect();
    const bool withEffect = effect && effect->isEnabled();
    if (withEffect)
        effect->setEnabled(false);
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image);
    if (withEffect)
        effect->setEnabled(true);
    return image;
}

struct Findings
{
    // The controls checked, named.
    std::vector<std::string> checked;
    // What is wrong, one line a control: nothing when every control follows the keyboard alone.
    std::vector<std::string> faults;
};

// For every control of the shown `page` that keyboardOnly() holds for: drawn without the focus, then
// with the focus a click gives it (the pointer used last in the window), which must look the same, then
// with the focus the keyboard gives it (Tab from where the focus was), which must look different.
inline Findings check(QWidget *page)
{
    QWidget *window = page->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    Findings findings;
    if (!waitFor([window] { return window->isActiveWindow(); })) {
        findings.faults.push_back("the window never became active");
        return findings;
    }
    QList<QPointer<QWidget>> controls;
    for (QWidget *widget : keyboardOnlyControls(page))
        controls.append(widget);
    for (const QPointer<QWidget> &control : controls) {
        if (!control || !keyboardOnly(control))
            continue;
        QWidget *widget = control.data();
        const std::string name = focuswalk::describe(widget).toStdString();
        findings.checked.push_back(name);
        usePointer(window);
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        const QImage plain = drawn(widget);

        widget->setFocus(Qt::MouseFocusReason);
        if (!waitFor([widget] { return widget->hasFocus(); })) {
            findings.faults.push_back(name + ": takes no focus");
            continue;
        }
        if (drawn(widget) != plain)
            findings.faults.push_back(name + ": shows the focus after a click");

        // From the control itself, as Tab comes back to it round the chain.
        widget->clearFocus();
        widget->setFocus(Qt::TabFocusReason);
        if (!waitFor([widget] { return widget->hasFocus(); })) {
            findings.faults.push_back(name + ": takes no focus from the keyboard");
            continue;
        }
        if (drawn(widget) == plain)
            findings.faults.push_back(name + ": shows no focus from the keyboard");
    }
    usePointer(window);
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    return findings;
}

// check() for a test: fails naming the faults, or when `page` holds no such control at all.
inline testing::AssertionResult onlyTheKeyboardShowsTheFocus(QWidget *page)
{
    const Findings findings = check(page);
    const auto lines = [](const std::vector<std::string> &list) {
        std::string text;
        for (const std::string &line : list)
            text += "\n  " + line;
        return text;
    };
    if (!findings.faults.empty())
        return testing::AssertionFailure()
               << lines(findings.faults) << "\nof the controls" << lines(findings.checked);
    if (findings.checked.empty())
        return testing::AssertionFailure()
               << "no control to check in " << focuswalk::describe(page).toStdString();
    return testing::AssertionSuccess();
}

} // namespace focuslook
