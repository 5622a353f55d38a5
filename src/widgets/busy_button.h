#pragma once

#include "widgets/accessible_control.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QString>
#include <QStringList>

// A button that works for a while after a press (a request runs, a spinner shows). While it works it is
// busy, not disabled: a disabled button would hand the keyboard's focus on to the next control, and the
// user, or the screen reader reading along, would be somewhere else when the work ends. So it keeps the
// focus, tells assistive technology it is busy, and a press meanwhile (pointer, keys or the bus) does
// nothing. `Button` is the painted button it is made from; the subclass calls setWorking() from its own
// busy setter and paints the busy look itself.
template <class Button> class BusyButton : public Button, public AccessibleControl
{
  public:
    using Button::Button;

    bool isWorking() const { return m_working; }

    QAccessible::Role accessibleRole() const override
    {
        return this->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    // The label, which some buttons hide behind their spinner while busy.
    QString accessibleText() const override { return this->text(); }
    void addAccessibleState(QAccessible::State &state) const override
    {
        state.busy = m_working;
        state.pressed = this->isDown();
        state.checkable = this->isCheckable();
        state.checked = this->isChecked();
    }
    QStringList accessibleActions() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAccessibleAction(const QString &) override
    {
        if (this->isEnabled())
            this->click();
    }

  protected:
    void setWorking(bool working)
    {
        if (m_working == working)
            return;
        m_working = working;
        // Whatever presses it meanwhile (a click, Space, Enter, the bus's press) reaches nobody: the
        // press, release and click signals are held back until the work is done.
        this->blockSignals(working);
        QAccessible::State changed;
        changed.busy = true;
        accessibleStateChanged(changed);
    }

  private:
    bool m_working = false;
};
