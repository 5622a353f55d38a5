#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

class QWidget;

// What a control that paints its own text and state tells assistive technology. The toolkit only knows
// the widgets it draws itself; a custom-painted row, switch, card, chip or list derives from this as well
// and answers here, and one factory (installed by the first such control) turns the answers into the
// interface the accessibility bus reads. The widget's own accessibleName and accessibleDescription, when
// set, win over what the control answers; without a name of either kind the tooltip names it.
class AccessibleControl
{
  public:
    AccessibleControl();
    virtual ~AccessibleControl() = default;

    // The kind of control: PushButton, CheckBox, RadioButton, PageTab, ListItem, Link, Dialog, …
    virtual QAccessible::Role accessibleRole() const = 0;
    // The text the control paints as its label.
    virtual QString accessibleText() const { return {}; }
    // Secondary painted text (a subtitle, a trailing value).
    virtual QString accessibleDetail() const { return {}; }
    // The current value of a control that holds one (a chosen option, a figure).
    virtual QString accessibleValue() const { return {}; }
    // States beyond what the widget itself says (focusable, focused, disabled, invisible): checkable and
    // checked, selected, expanded, busy, modal.
    virtual void addAccessibleState(QAccessible::State &state) const { Q_UNUSED(state); }
    // Actions by the bus's names (QAccessibleActionInterface::pressAction(), toggleAction(), …).
    virtual QStringList accessibleActions() const { return {}; }
    virtual void doAccessibleAction(const QString &action) { Q_UNUSED(action); }

  protected:
    // Tells the bus that what this control answers has changed: its name, its value or its state.
    void accessibleNameChanged();
    void accessibleValueChanged();
    void accessibleStateChanged(QAccessible::State changed);

  private:
    QWidget *asWidget();
};

// Installs the factory for every AccessibleControl (once; the first control made does it too).
void installAccessibleControls();
