#pragma once

#include <QAccessible>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// What a control that paints a row, a list or a grid of items itself tells assistive technology: one
// widget paints all of them (a group of thousands of nodes costs no widget per node), and the bus still
// sees one item per entry. The widget derives from this as well and answers for itself and for each item
// by its position; one factory (installed by the first such control) turns the answers into the
// interface of the widget and, only when the bus asks for an item, an interface of that item. The
// widget's own accessibleName and accessibleDescription, when set, win over what it answers.
class AccessibleItems
{
  public:
    AccessibleItems();
    virtual ~AccessibleItems();

    // The whole control: List, PageTabList, …
    virtual QAccessible::Role accessibleRole() const = 0;
    virtual QString accessibleText() const { return {}; }

    virtual int accessibleItemCount() const = 0;
    // The kind of the items: ListItem, PageTab, …
    virtual QAccessible::Role accessibleItemRole() const = 0;
    virtual QString accessibleItemText(int item) const = 0;
    virtual QString accessibleItemDetail(int item) const
    {
        Q_UNUSED(item);
        return {};
    }
    // States beyond those every item has (focusable; focused while it is the current item of the focused
    // control; offscreen while it is out of sight): selectable and selected, checked, busy.
    virtual void addAccessibleItemState(int item, QAccessible::State &state) const
    {
        Q_UNUSED(item);
        Q_UNUSED(state);
    }
    // Where the item is painted, in the widget's coordinates.
    virtual QRect accessibleItemRect(int item) const = 0;
    // The item at a point of the widget, -1 for none. By default the items are searched one by one: a
    // long list answers from its own layout.
    virtual int accessibleItemAt(const QPoint &position) const;
    // The item the keyboard is on, -1 for none.
    virtual int accessibleCurrentItem() const { return -1; }
    // An item's actions by name (the bus's own names, or a label of the program's), and the keys that
    // run each of them on the current item.
    virtual QStringList accessibleItemActions(int item) const
    {
        Q_UNUSED(item);
        return {};
    }
    virtual QStringList accessibleItemKeys(int item, const QString &action) const
    {
        Q_UNUSED(item);
        Q_UNUSED(action);
        return {};
    }
    virtual void doAccessibleItemAction(int item, const QString &action)
    {
        Q_UNUSED(item);
        Q_UNUSED(action);
    }

    // The interface of item `item`, made on the first request and kept until the items are replaced.
    QAccessibleInterface *accessibleItem(int item);

  protected:
    // The items were replaced as a whole: the interfaces handed out for the old ones are dropped.
    void accessibleItemsReset();
    // The keyboard moved to `item` while the control holds the focus.
    void accessibleItemFocused(int item);
    // The control has just taken the focus (from its focusInEvent): once the toolkit has told the bus so,
    // the bus hears which item the keyboard is on.
    void accessibleFocusArrived();
    // What an item answers changed: its name, or its state.
    void accessibleItemNameChanged(int item);
    void accessibleItemStateChanged(int item, QAccessible::State changed);

  private:
    QWidget *asWidget() const;

    QHash<int, QAccessible::Id> m_items;
};

// Installs the factory for every AccessibleItems (once; the first control made does it too).
void installAccessibleItems();
