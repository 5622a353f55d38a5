#include "widget_fixture.h"
#include "widgets/accessible_control.h"

#include <QAccessibleActionInterface>
#include <QWidget>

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

} // namespace
