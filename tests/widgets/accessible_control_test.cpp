#include "widget_fixture.h"
#include "widgets/accessible_control.h"

#include <QAccessibleActionInterface>
#include <QKeySequence>
#include <QLabel>
#include <QStackedWidget>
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

// Texts from outside reach the bus as the window shows them: what draws nothing is left out, what parts
// lines parts words, and a name longer than a window shows is cut with "…".
TEST(AccessibleShownText, ControlsAndDirectionMarksGoAndLongNamesAreCut)
{
    const QString longName = QString(100'000, u'x');
    const QString emoji = QStringLiteral("🇯🇵 Tokyo");
    struct Case
    {
        const char *name;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("Tokyo 01"), QStringLiteral("Tokyo 01")},
        {"control characters",
         QStringLiteral("Tok\x01yo\x7F 0\x1B"
                        "1\u0085"),
         QStringLiteral("Tokyo 01")},
        {"line breaks and tabs", QStringLiteral("Tokyo\n01\tfast\r\n"), QStringLiteral("Tokyo 01 fast")},
        {"direction overrides and isolates",
         QStringLiteral("\u202Eplan\u202C \u2067x\u2069\u200F\u061C\u200Eok"), QStringLiteral("plan xok")},
        {"invisible breaks", QStringLiteral("\uFEFFlong\u200Bname"), QStringLiteral("longname")},
        {"joined letters stay", QStringLiteral("👩\u200D💻 می\u200Cخواهم"),
         QStringLiteral("👩\u200D💻 می\u200Cخواهم")},
        {"a megabyte on one line", longName, QString(accessibleNameLimit, u'x') + u'…'},
        {"a cut between the halves of a pair", QString(accessibleNameLimit - 1, u'a') + emoji,
         QString(accessibleNameLimit - 1, u'a') + u'…'},
        {"exactly the limit", QString(accessibleNameLimit, u'y'), QString(accessibleNameLimit, u'y')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessibleShownName(c.text), c.shown);
    }
    // A description keeps its length and its ends.
    EXPECT_EQ(accessibleShownText(QStringLiteral(" a\u202Eb\n")), QStringLiteral(" ab "));
    EXPECT_EQ(accessibleShownText(longName).size(), longName.size());
}

// Every name the factory hands the bus goes that way: a label's, a control's, an item's.
TEST_F(AccessibleControlTest, NamesFromOutsideReachTheBusAsShown)
{
    const QString raw = QStringLiteral("\u202ENode\n") + QString(1000, u'n');
    const QString shown = accessibleShownName(raw);
    ASSERT_EQ(shown.size(), accessibleNameLimit + 1);
    // In place before the first widget, as the program puts it.
    installAccessibleControls();
    QLabel label(raw);
    label.setTextFormat(Qt::PlainText);
    PaintedList list;
    list.setItems(1, raw);
    QWidget named;
    auto *control = new PaintedSwitch;
    control->setParent(&named);
    control->setAccessibleName(raw);
    control->setAccessibleDescription(QStringLiteral("\u202Edesc\x01"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name), shown);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->role(), QAccessible::StaticText);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), shown);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description),
              QStringLiteral("desc"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&list)->child(0)->text(QAccessible::Name),
              accessibleShownName(raw + u'0'));
}

// A stack of pages is a plain container: no layered pane spoken on every move into a page, its shown
// page within it as before.
TEST_F(AccessibleControlTest, AStackOfPagesIsAPlainContainer)
{
    installAccessibleControls();
    QStackedWidget stack;
    auto *first = new QLabel(QStringLiteral("First"));
    stack.addWidget(first);
    stack.addWidget(new QLabel(QStringLiteral("Second")));
    stack.show();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&stack);
    EXPECT_EQ(face->role(), QAccessible::Client);
    QStringList shown;
    for (int i = 0; i < face->childCount(); ++i) {
        if (!face->child(i)->state().invisible)
            shown << face->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(face->childCount(), 2);
    EXPECT_EQ(shown, QStringList{QStringLiteral("First")});
}

} // namespace
