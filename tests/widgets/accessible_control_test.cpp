#include "widget_fixture.h"
#include "widgets/accessible_control.h"

#include <QAccessibleActionInterface>
#include <QKeySequence>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A painted switch as the shared controls are: it draws its label and state, and tells the bus both.
class PaintedSwitch : public QWidget, public AccessibleControl
{
  public:
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QString accessibleText() const override { return QStringLiteral("Allow LAN"); }
    void addAccessibleState(QAccessible::State &state) const override
    {
        state.checkable = true;
        state.checked = on;
    }
    QStringList accessibleActions() const override { return {QAccessibleActionInterface::toggleAction()}; }
    void doAccessibleAction(const QString &) override { on = !on; }

    bool on = false;
};

// A list as long as a large group, painted in one widget: rows of 20 px from the one scrolled to, each
// read only when asked for.
class PaintedList : public QWidget, public AccessibleControl
{
  public:
    static constexpr int rowHeight = 20;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    int accessibleItemCount() const override { return count; }
    AccessibleItem accessibleItem(int index) const override
    {
        ++reads;
        AccessibleItem item;
        item.text = prefix + QString::number(index);
        item.rect = QRect(0, (index - top) * rowHeight, width(), rowHeight);
        item.actions = {QAccessibleActionInterface::pressAction()};
        item.keys.insert(QAccessibleActionInterface::pressAction(),
                         {QKeySequence(Qt::Key_Return).toString()});
        return item;
    }
    int accessibleItemAt(const QPoint &position) const override
    {
        if (position.y() < 0)
            return -1;
        const int index = top + position.y() / rowHeight;
        return index < count ? index : -1;
    }

    void setItems(int newCount, const QString &newPrefix)
    {
        count = newCount;
        prefix = newPrefix;
        accessibleItemsChanged();
    }

    int count = 100000;
    int top = 50000;
    QString prefix = QStringLiteral("Node ");
    mutable int reads = 0;
};

using AccessibleControlTest = WidgetTest;

TEST_F(AccessibleControlTest, APaintedControlTellsItsRoleNameStateAndActions)
{
    PaintedSwitch control;
    control.setToolTip(QStringLiteral("Lets other devices use the proxy"));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Allow LAN"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Lets other devices use the proxy"));
    EXPECT_TRUE(face->state().checkable);
    EXPECT_FALSE(face->state().checked);

    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(face->state().checked);

    // A name given to the widget wins over the painted one.
    control.setAccessibleName(QStringLiteral("LAN"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("LAN"));
}

// A list of 100,000 painted items costs the bus what it reads of it: the items it asks for, the one under a
// point found from the list's own layout; when the items change, it hears of those it has read alone.
TEST_F(AccessibleControlTest, ALongListCostsOnlyTheItemsTheBusReads)
{
    std::vector<std::pair<QAccessible::Event, QString>> heard;
    observeAccessibleChanges([&](QAccessibleEvent *event) {
        QAccessibleInterface *face = event->accessibleInterface();
        heard.emplace_back(event->type(), face ? face->text(QAccessible::Name) : QString());
    });
    const auto told = [&](QAccessible::Event type) {
        QStringList names;
        for (const auto &[heardType, name] : heard)
            if (heardType == type)
                names << name;
        return names;
    };

    PaintedList list;
    list.resize(200, 200);
    list.show();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->childCount(), 100000);

    QAccessibleInterface *last = face->child(99999);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("Node 99999"));
    EXPECT_EQ(face->indexOfChild(last), 99999);
    EXPECT_TRUE(last->state().offscreen);
    const QString press = QAccessibleActionInterface::pressAction();
    EXPECT_EQ(last->actionInterface()->keyBindingsForAction(press),
              QStringList{QKeySequence(Qt::Key_Return).toString()});
    const QPoint point = list.mapToGlobal(QPoint(10, 3 * PaintedList::rowHeight + 5));
    QAccessibleInterface *shown = face->childAt(point.x(), point.y());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("Node 50003"));
    EXPECT_FALSE(shown->state().offscreen);
    EXPECT_EQ(face->child(50003), shown);
    EXPECT_LT(list.reads, 20);

    list.reads = 0;
    list.setItems(100000, QStringLiteral("Entry "));
    EXPECT_LT(list.reads, 10);
    QStringList renamed = told(QAccessible::NameChanged);
    std::sort(renamed.begin(), renamed.end());
    EXPECT_EQ(renamed, (QStringList{QStringLiteral("Entry 50003"), QStringLiteral("Entry 99999")}));
    EXPECT_TRUE(told(QAccessible::ObjectCreated).isEmpty());

    heard.clear();
    list.setItems(10, QStringLiteral("Entry "));
    EXPECT_EQ(told(QAccessible::ObjectDestroyed).size(), 2);
    EXPECT_EQ(face->childCount(), 10);
    observeAccessibleChanges({});
}

} // namespace
