#pragma once

#include <QAccessible>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// One painted part of a control that assistive technology sees as an object of its own: a rail's
// destination, a bar's tab, a list's row, a grid's card.
struct AccessibleItem
{
    QAccessible::Role role = QAccessible::ListItem;
    QString text{};
    QString detail{};
    // Where it is drawn, in the control's coordinates.
    QRect rect{};
    // What it holds beyond what the control gives every item (disabled with it, focusable with it, and
    // focused while it is the control's current item and the control holds the focus): selectable and
    // selected, checkable and checked, busy.
    QAccessible::State state{};
    // By the bus's names (QAccessibleActionInterface::pressAction(), …) or a label of the program's.
    QStringList actions{};
    // The keys that run an action on the control's current item, by the action's name; none for an
    // action that only the pointer or the bus runs.
    QHash<QString, QStringList> keys{};

    // A tab of a bar or rail: selectable, selected while its page shows, pressed to show it.
    static AccessibleItem pageTab(const QString &text, const QRect &rect, bool selected);
};

// The figure a control sets within bounds (a slider): what the bus reads as its current, least and greatest
// value and the step one key press moves it by.
struct AccessibleRange
{
    double current = 0;
    double minimum = 0;
    double maximum = 0;
    double step = 0;
};

// What a control that paints its own text and state tells assistive technology. The toolkit only knows
// the widgets it draws itself; a custom-painted row, switch, card, chip or list derives from this as well
// and answers here, and one factory (installed by the first such control) turns the answers into the
// interface the accessibility bus reads. The widget's own accessibleName and accessibleDescription, when
// set, win over what the control answers; without a name of either kind the tooltip names it. A tooltip
// that is shown as markup reaches the bus as plain text.
//
// A control that paints many items in one widget (a group of thousands of nodes costs no widget per
// node) still shows the bus one object per item. The object of an item is made only when the bus asks
// for that item, and nothing the bus asks walks the items: a control with a long list answers the item at
// a point from its own layout. A scroll area that paints its items is seen as those items alone: its
// viewport and bars are how it shows them, not what it holds.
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
    // The figure of a control that sets one within bounds; the bus may set it too.
    virtual std::optional<AccessibleRange> accessibleRange() const { return std::nullopt; }
    virtual void setAccessibleCurrent(double value) { Q_UNUSED(value); }
    // States beyond what the widget itself says (focusable, focused, disabled, invisible): checkable and
    // checked, selected, expanded, busy, modal.
    virtual void addAccessibleState(QAccessible::State &state) const { Q_UNUSED(state); }
    // Actions by the bus's names (QAccessibleActionInterface::pressAction(), toggleAction(), …).
    virtual QStringList accessibleActions() const { return {}; }
    virtual void doAccessibleAction(const QString &action) { Q_UNUSED(action); }

    // The painted items of a control that draws several in one widget; the bus sees them after the
    // control's child widgets. An item is asked for only when the bus reads it.
    virtual int accessibleItemCount() const { return 0; }
    virtual AccessibleItem accessibleItem(int index) const
    {
        Q_UNUSED(index);
        return {};
    }
    // The item drawn at `position`, in the control's coordinates; -1 for none. By default the items are
    // tried one by one: a long list answers from its own layout.
    virtual int accessibleItemAt(const QPoint &position) const;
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

    // `part` is painted inside a control that stands for it (a row's switch, which the row turns): the
    // bus reads the control alone, which tells the part's state, and never sees the part, which tells it
    // nothing either. The control must be an AccessibleControl.
    static void makeAccessiblePart(QWidget *part);
    static bool isAccessiblePart(const QObject *object);

  protected:
    // Whether a change told now reaches anyone (assistive technology, or an observer): a control that
    // works out what to tell asks first, so that nobody listening costs nothing.
    static bool accessibleChangesHeard();

    // Tells the bus that what this control answers has changed: its name, its value or its state (only
    // while assistive technology listens, or an observer does).
    void accessibleNameChanged();
    void accessibleDescriptionChanged();
    void accessibleValueChanged();
    void accessibleStateChanged(QAccessible::State changed);
    // The items came, went or were renamed (a new list of destinations, a change of language): the bus
    // hears which of the items it has read are gone and which have a new name; it reads the others when
    // it asks for them.
    void accessibleItemsChanged();
    // The keyboard moved to another item: the bus follows the focus to it while the control holds it.
    void accessibleCurrentItemChanged();
    // The control took the focus: called from its focus-in, the bus then hears of its current item.
    void accessibleFocusEntered();
    // What an item answers changed: its name (a card's measured delay), or its state (the selected
    // destination, a checked row).
    void accessibleItemNameChanged(int index);
    void accessibleItemStateChanged(int index, QAccessible::State changed);

  private:
    QWidget *asWidget();
};

// Installs the factory for every AccessibleControl (once; the first control made does it too). It also
// gives the toolkit's own widgets what the bus reads of them here: a label's text as the window shows it
// (accessibleShownName), and a stack of pages no object of its own that a reader would speak (it only
// chooses which page shows).
void installAccessibleControls();

// How long a name told to the bus may be: a longer one (a node's name in a subscription can be a megabyte
// on one line) is cut after this many characters, with "…", as the window shows it cut.
inline constexpr qsizetype accessibleNameLimit = 256;
// `text` as the window shows it, for the bus: control characters are left out (a line break or a tab reads
// as a space), and so are the marks that embed, override or isolate a writing direction and the breaks
// and marks that draw nothing. Every name and description the factory hands the bus goes through it, so a
// text from outside (a node, a group, a plan) reaches a reader as it reaches the eye.
QString accessibleShownText(const QString &text);
// The same as a name: on one line, without the blanks at its ends, cut at accessibleNameLimit.
QString accessibleShownName(const QString &text);

// The title a window, a page or a route goes by: the first window title set on `widget` or on a part of it
// shown now, the outermost first (a sheet's frame before a page in it); empty when none is.
QString shownTitle(const QWidget *widget);

// Makes `page` (a page the window shows in place of another, or one pushed over it) a panel to assistive
// technology, named by its title: `title` when given (asked afresh each time), else shownTitle(page). As
// the keyboard moves from another page to a control of this one, a screen reader names the page first.
void markAccessiblePage(QWidget *page, std::function<QString()> title = {});

// Sees every change the controls tell the bus, before the toolkit hands it to assistive technology
// (which hears it only while it listens: the toolkit offers no other way to watch them); an empty
// function stops it.
void observeAccessibleChanges(std::function<void(QAccessibleEvent *)> observer);
