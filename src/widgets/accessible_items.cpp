/*
 * Presents a widget that paints its own items to assistive technology as one parent interface with
 * one child per item. Qt calls the factory for the widget's interface, whose child lookups go
 * through accessibleItem, which makes an item's interface on first request and keeps its id in
 * m_items. Both kinds of interface store no text, state or geometry: each query goes back to the
 * control's virtual methods. An item's position is its identity throughout, so child indexes,
 * m_items keys and the child number in events must agree.
 */
#include "widgets/accessible_items.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace {

// QWidget and AccessibleItems are unrelated bases of the control, so only a dynamic_cast can cross
// between them. Null comes back for a null widget and for one that is not an AccessibleItems.
AccessibleItems *itemsOf(const QWidget *widget)
{
    return dynamic_cast<AccessibleItems *>(const_cast<QWidget *>(widget));
}

// One item of the control: answers by asking the control, every time, for the item at its position.
class PaintedItemInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
  public:
    PaintedItemInterface(QWidget *host, int item) : m_host(host), m_item(item) {}

    // Validity follows the current count: the interface for position 4 is valid while there are 5
    // items and turns invalid when the count drops to 4.
    bool isValid() const override
    {
        const AccessibleItems *items = this->items();
        return items && m_item < items->accessibleItemCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        QAccessibleInterface *up = parent();
        return up ? up->window() : nullptr;
    }

    QAccessibleInterface *parent() const override
    {
        return m_host ? QAccessible::queryAccessibleInterface(m_host.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        const AccessibleItems *items = this->items();
        // isValid also covers a missing control, so items is not null past this check.
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return items->accessibleItemText(m_item);
        case QAccessible::Description:
            return items->accessibleItemDetail(m_item);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = items()->accessibleItemRect(m_item);
        // Only the corner is mapped, the size is kept: an item at (0, 40) in a widget whose corner
        // is at (100, 300) on screen reports (100, 340).
        return QRect(m_host->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override
    {
        const AccessibleItems *items = this->items();
        return items ? items->accessibleItemRole() : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const AccessibleItems *items = this->items();
        state.focusable = true;
        state.focused = m_host->hasFocus() && items->accessibleCurrentItem() == m_item;
        // An item scrolled out has a rectangle outside the widget's own: with a height of 100, an
        // item starting at y 120 is offscreen.
        if (!m_host->isVisible() || !items->accessibleItemRect(m_item).intersects(m_host->rect()))
            state.offscreen = true;
        // Runs last and takes the state by reference, so the control can add to the flags set
        // above or change them.
        items->addAccessibleItemState(m_item, state);
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action base lies at a different address than the object itself,
        // and the caller turns the void pointer straight back into that base.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() ? items()->accessibleItemActions(m_item) : QStringList();
    }
    void doAction(const QString &action) override
    {
        // The name is checked against what the item offers now, so an action that has since been
        // withdrawn does nothing.
        if (AccessibleItems *items = this->items();
            isValid() && items->accessibleItemActions(m_item).contains(action))
            items->doAccessibleItemAction(m_item, action);
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        return isValid() ? items()->accessibleItemKeys(m_item, action) : QStringList();
    }

    QWidget *host() const { return m_host.data(); }
    int index() const { return m_item; }

  private:
    // Asked afresh each time: while the control is being destroyed its items part is gone already.
    AccessibleItems *items() const { return m_host ? itemsOf(m_host.data()) : nullptr; }

    QPointer<QWidget> m_host;
    int m_item;
};

// The control itself: a widget whose children are its items, not the widgets it is made of (a scroll
// area's viewport and bars).
class ItemsInterface : public QAccessibleWidget
{
  public:
    explicit ItemsInterface(QWidget *widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        const AccessibleItems *items = this->items();
        return items ? items->accessibleRole() : QAccessibleWidget::role();
    }
    QString text(QAccessible::Text kind) const override
    {
        const AccessibleItems *items = this->items();
        // Only the name is answered here; other kinds, the description among them, come from
        // QAccessibleWidget.
        if (items && kind == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? items->accessibleText() : name;
        }
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override
    {
        const AccessibleItems *items = this->items();
        return items ? items->accessibleItemCount() : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        AccessibleItems *items = this->items();
        if (!items || index < 0 || index >= items->accessibleItemCount())
            return nullptr;
        return items->accessibleItem(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const PaintedItemInterface *>(child);
        // Refuses an item that belongs to another control or lies past the current count. A null
        // or foreign interface already fails the cast above.
        return item && item->host() == widget() && item->isValid() ? item->index() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        AccessibleItems *items = this->items();
        if (!items)
            return nullptr;
        // The point arrives in screen coordinates while items are laid out in the widget's, the
        // reverse of the mapping in PaintedItemInterface::rect.
        const int item = items->accessibleItemAt(widget()->mapFromGlobal(QPoint(x, y)));
        return item >= 0 ? items->accessibleItem(item) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        AccessibleItems *items = this->items();
        if (!items || !widget()->hasFocus())
            return nullptr;
        const int item = items->accessibleCurrentItem();
        return item >= 0 && item < items->accessibleItemCount() ? items->accessibleItem(item) : nullptr;
    }

  private:
    AccessibleItems *items() const { return itemsOf(widget()); }
};

QAccessibleInterface *itemsInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Returning null tells Qt that this factory does not handle the object, so it goes on looking
    // for another interface.
    if (!widget || !dynamic_cast<AccessibleItems *>(object))
        return nullptr;
    return new ItemsInterface(widget);
}

} // namespace

void installAccessibleItems()
{
    // The initialiser of a local static runs on the first call only, so every AccessibleItems
    // constructor can call this.
    static const bool installed = [] {
        QAccessible::installFactory(&itemsInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

AccessibleItems::AccessibleItems()
{
    installAccessibleItems();
}

AccessibleItems::~AccessibleItems()
{
    // The item interfaces have no QObject, so Qt does not drop them along with the widget; without
    // this they would stay registered.
    accessibleItemsReset();
}

QWidget *AccessibleItems::asWidget() const
{
    // Null when the object is not a widget, and also while this base is being constructed or
    // destroyed, because the widget part is then out of the cast's reach.
    return dynamic_cast<QWidget *>(const_cast<AccessibleItems *>(this));
}

int AccessibleItems::accessibleItemAt(const QPoint &position) const
{
    // Where rectangles overlap, the lowest position wins: a point inside both items 2 and 3 gives
    // 2.
    for (int i = 0, count = accessibleItemCount(); i < count; ++i) {
        if (accessibleItemRect(i).contains(position))
            return i;
    }
    return -1;
}

QAccessibleInterface *AccessibleItems::accessibleItem(int item)
{
    // value gives 0 for a position not asked for before, and 0 is no valid id. If Qt no longer
    // knows a stored id, a new interface is made and its id replaces the old one.
    if (const QAccessible::Id id = m_items.value(item))
        if (QAccessibleInterface *known = QAccessible::accessibleInterface(id))
            return known;
    auto *made = new PaintedItemInterface(asWidget(), item);
    // Registering hands the interface to Qt's cache, so it must be released through
    // deleteAccessibleInterface, not with delete.
    m_items.insert(item, QAccessible::registerAccessibleInterface(made));
    return made;
}

void AccessibleItems::accessibleItemsReset()
{
    // The map is emptied before the first deletion, so a lookup made meanwhile cannot find an id
    // that is about to vanish.
    const QHash<int, QAccessible::Id> items = std::exchange(m_items, {});
    for (const QAccessible::Id id : items)
        QAccessible::deleteAccessibleInterface(id);
}

void AccessibleItems::accessibleItemFocused(int item)
{
    QWidget *widget = asWidget();
    // The range check also keeps -1 out of the event, where it would mean the widget itself
    // instead of an item.
    if (!widget || !QAccessible::isActive() || !widget->hasFocus() || item < 0 ||
        item >= accessibleItemCount())
        return;
    QAccessibleEvent event(widget, QAccessible::Focus);
    event.setChild(item);
    QAccessible::updateAccessibility(&event);
}

void AccessibleItems::accessibleFocusArrived()
{
    QWidget *widget = asWidget();
    if (!widget || !QAccessible::isActive())
        return;
    // Queued, so it runs once the event loop is reached again. The current item is read then, not
    // now: if the keyboard moves from item 2 to 3 in between, 3 is announced.
    QMetaObject::invokeMethod(
        widget,
        [widget = QPointer<QWidget>(widget)] {
            if (AccessibleItems *items = widget ? itemsOf(widget.data()) : nullptr)
                items->accessibleItemFocused(items->accessibleCurrentItem());
        },
        Qt::QueuedConnection);
}

void AccessibleItems::accessibleItemNameChanged(int item)
{
    QWidget *widget = asWidget();
    if (!widget || !QAccessible::isActive() || item < 0 || item >= accessibleItemCount())
        return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    event.setChild(item);
    QAccessible::updateAccessibility(&event);
}

void AccessibleItems::accessibleItemStateChanged(int item, QAccessible::State changed)
{
    QWidget *widget = asWidget();
    if (!widget || !QAccessible::isActive() || item < 0 || item >= accessibleItemCount())
        return;
    // The flags in changed mark what flipped, not the new values, which listeners read through
    // state(). For a deselected item, selected is set here while the control already answers that
    // it is not selected.
    QAccessibleStateChangeEvent event(widget, changed);
    event.setChild(item);
    QAccessible::updateAccessibility(&event);
}
