#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// One painted part of a control that assistive technology sees as an object of its own: a rail's
// destination, a bar's tab, a list's row.
struct AccessibleItem
{
    QAccessible::Role role = QAccessible::ListItem;
    QString text{};
    QString detail{};
    // Where it is drawn, in the control's coordinates.
    QRect rect{};
    // What it holds beyond what the control gives every item (disabled with it, focusable with it, and
    // focused while it is the control's current item and the control holds the focus): selectable and
    // selected, checkable and checked.
    QAccessible::State state{};
    QStringList actions{};
};

// What a control that paints its own text and state tells assistive technology. The toolkit only knows
// the widgets it draws itself; a custom-painted row, switch, card, chip or list derives from this as well
// and answers here, and one factory (installed by the first such control) turns the answers into the
// interface the accessibility bus reads. The widget's own accessibleName and accessibleDescription, when
// set, win over what the control answers; without a name of either kind the tooltip names it. A tooltip
// that is shown as markup reaches the bus as plain text.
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

    // The painted items of a control that draws several in one widget; the bus sees them after the
    // control's child widgets.
    virtual int accessibleItemCount() const { return 0; }
    virtual AccessibleItem accessibleItem(int index) const
    {
        Q_UNUSED(index);
        return {};
    }
    // The item the keyboard acts on, -1 for none: it holds the focus while the control does.
    virtual int accessibleCurrentItem() const { return -1; }
    virtual void doAccessibleItemAction(int index, const QString &action)
    {
        Q_UNUSED(index);
        Q_UNUSED(action);
    }

    // What a control painted inside `widget` is named by when it paints no text of its own (a row's
    // switch, a card's check box): the text of the nearest control around it, `widget` itself included.
    static QString enclosingText(const QWidget *widget);
    // The texts `widget` shows (itself a text, or the widgets inside it in their order), for a control that
    // frames them (a card around its labels); controls inside it that take the focus are named on their
    // own and are left out.
    static QString contentText(const QWidget *widget);

  protected:
    // Tells the bus that what this control answers has changed: its name, its value or its state (only
    // while assistive technology listens, or an observer does).
    void accessibleNameChanged();
    void accessibleDescriptionChanged();
    void accessibleValueChanged();
    void accessibleStateChanged(QAccessible::State changed);
    // The items came, went or were renamed (a new list of destinations, a change of language).
    void accessibleItemsChanged();
    // The keyboard moved to another item: the bus follows the focus to it while the control holds it.
    void accessibleCurrentItemChanged();
    // The control took the focus: called from its focus-in, the bus then hears of its current item.
    void accessibleFocusEntered();
    // The state of an item changed (the selected destination, a checked row).
    void accessibleItemStateChanged(int index, QAccessible::State changed);

  private:
    QWidget *asWidget();
};

// Installs the factory for every AccessibleControl (once; the first control made does it too).
void installAccessibleControls();

// Sees every change the controls tell the bus, before the toolkit hands it to assistive technology
// (which hears it only while it listens: the toolkit offers no other way to watch them); an empty
// function stops it.
void observeAccessibleChanges(std::function<void(QAccessibleEvent *)> observer);
