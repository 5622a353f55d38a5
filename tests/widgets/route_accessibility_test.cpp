#include "widget_fixture.h"
#include "widgets/dialog.h"
#include "widgets/modal_route.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_bottom.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"
#include "widgets/window_container.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

// The program's window with a page holding one button, shown and active.
class RouteAccessibilityTest : public WidgetTest
{
  protected:
    RouteAccessibilityTest()
    {
        page = new QWidget;
        auto *column = new QVBoxLayout(page);
        pageButton = new QPushButton(QStringLiteral("Notice center"), page);
        column->addWidget(pageButton);
        window.setPageArea(page);
        window.resize(900, 700);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        advance(0ms);
    }

    // Every object the bus reaches from the window downwards.
    QSet<QObject *> reachable()
    {
        QSet<QObject *> seen;
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *face) {
            if (!face || seen.contains(face->object()))
                return;
            seen.insert(face->object());
            for (int i = 0; i < face->childCount(); ++i)
                walk(face->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&window));
        return seen;
    }

    ModalRoute *route() const { return ModalRoute::topmost(page); }

    WindowContainer window;
    QWidget *page = nullptr;
    QPushButton *pageButton = nullptr;
};

// A dialog or sheet is a modal dialog to the bus, named by its title; the barrier around it is no
// control of its own, and the page under it is out of reach of the bus until it has gone.
TEST_F(RouteAccessibilityTest, ARouteIsAModalDialogNamedByItsTitleOverAPageOutOfReach)
{
    struct Case
    {
        const char *kind;
        std::function<QCoro::Task<QVariant>(QWidget *context, QPushButton *inside)> open;
        const char *title;
    };
    const Case cases[] = {
        {"dialog",
         [](QWidget *context, QPushButton *inside) {
             return showCommonDialog(context, new CommonDialog(QStringLiteral("Port"), new QLabel, {inside}));
         },
         "Port"},
        {"side sheet",
         [](QWidget *context, QPushButton *inside) {
             return showModalSideSheet(
                 context,
                 new AdaptiveSheetScaffold(SheetType::sideSheet, inside, QStringLiteral("Notice center")),
                 360, false);
         },
         "Notice center"},
        {"bottom sheet of a page",
         [](QWidget *context, QPushButton *inside) {
             ScaffoldOptions frame;
             frame.title = QStringLiteral("TUN");
             frame.body = inside;
             return showModalBottomSheet(context, new CommonScaffold(frame));
         },
         "TUN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(reachable().contains(pageButton));
        auto *inside = new QPushButton(QStringLiteral("OK"));
        QCoro::Task<QVariant> shown = c.open(page, inside);
        advance(400ms);
        ModalRoute *top = route();
        ASSERT_NE(top, nullptr);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(top);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Dialog);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.title));
        EXPECT_TRUE(face->state().modal);

        const QSet<QObject *> seen = reachable();
        EXPECT_TRUE(seen.contains(top));
        EXPECT_TRUE(seen.contains(inside));
        EXPECT_FALSE(seen.contains(pageButton));
        // Nor is it found under the pointer: the dialog lies over it.
        QAccessibleInterface *body = QAccessible::queryAccessibleInterface(window.body());
        const QPoint covered = pageButton->mapToGlobal(pageButton->rect().center());
        QAccessibleInterface *hit = body->childAt(covered.x(), covered.y());
        EXPECT_TRUE(hit == nullptr || hit->object() == top);

        top->pop();
        advance(400ms);
        EXPECT_EQ(route(), nullptr);
        EXPECT_TRUE(reachable().contains(pageButton));
    }
}

// What a dialog asks is its description, without its title again: a reader reads it out as the dialog
// opens in any language (on its own it reads out only texts of three words and more).
TEST_F(RouteAccessibilityTest, ADialogsQuestionIsItsDescription)
{
    auto *question = new QLabel(QStringLiteral("确定要退出登录吗?"));
    QCoro::Task<QVariant> shown = showCommonDialog(
        page, new CommonDialog(QStringLiteral("退出登录"), question, {new QPushButton(QStringLiteral("是"))}));
    advance(200ms);
    ModalRoute *top = route();
    ASSERT_NE(top, nullptr);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(top);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("退出登录"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("确定要退出登录吗?"));
    top->pop();
    advance(200ms);
}

// Closing a dialog opened over another gives the keyboard back to the dialog below, on the control it
// held there, never to no control at all, even when the keyboard had gone to the dialog's background.
TEST_F(RouteAccessibilityTest, ADialogOverADialogGivesTheFocusBackWhenItCloses)
{
    auto *first = new QPushButton(QStringLiteral("First"));
    auto *second = new QPushButton(QStringLiteral("Second"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addWidget(first);
    column->addWidget(second);
    QCoro::Task<QVariant> below = showCommonDialog(page, new CommonDialog(QStringLiteral("Below"), content));
    advance(200ms);
    ModalRoute *lower = route();
    ASSERT_NE(lower, nullptr);
    for (const bool onBackground : {false, true}) {
        SCOPED_TRACE(onBackground ? "the dialog's background" : "a control");
        second->setFocus(Qt::TabFocusReason);
        if (onBackground)
            lower->setFocus(Qt::MouseFocusReason);
        QCoro::Task<QVariant> above = showCommonDialog(
            page, new CommonDialog(QStringLiteral("Above"), new QLabel, {new QPushButton("OK")}));
        advance(200ms);
        ModalRoute *upper = route();
        ASSERT_NE(upper, lower);
        EXPECT_TRUE(upper->isAncestorOf(QApplication::focusWidget()));
        upper->pop();
        advance(200ms);
        EXPECT_EQ(QApplication::focusWidget(), second);
    }
    lower->pop();
    advance(200ms);
}

} // namespace
