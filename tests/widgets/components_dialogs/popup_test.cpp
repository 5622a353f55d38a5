/*
 * Tests pop-up menus from the placement arithmetic up to nested sub-menus. The fixture makes a box
 * whose button opens a route holding a menu built from its item list; the tests click or press
 * keys in that menu and look at the route, the visible level and the actions recorded. Each action
 * also notes whether the pop-up had already gone, which fixes the order of closing and acting.
 * Time is advanced after opening and sliding, but often left out after a choice, to show that the
 * effect is immediate.
 */
#include "dialog_harness.h"
#include "widgets/animated_cross_slide.h"
#include "widgets/icon_button.h"
#include "widgets/popup_box.h"
#include "widgets/popup_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace {

// The offset is where the pop-up's top right corner should go. The position is then kept between 0
// and the area less the pop-up's size less 16.
TEST(OverflowAwareLayoutTest, KeepsThePopupInsideTheArea)
{
    struct Case
    {
        QPointF offset;
        QSizeF child;
        QPointF expected;
    };
    // For x 448 and width 200 the left edge is 448 - 200 = 248. For 828 it would be 628, but 800 -
    // 200 - 16 = 584 is the most allowed; for 58 it would be -142, so 0. A width of 790 makes the
    // upper bound -6, and 0 wins over it.
    const QSizeF area(800, 600);
    const Case cases[] = {
        // Right edge at the anchor's x, top at its y.
        {{448, 92}, {200, 150}, {248, 92}},
        // Near the right edge: 16 from it.
        {{828, 92}, {200, 150}, {584, 92}},
        // Near the left edge: from 0.
        {{58, 92}, {200, 150}, {0, 92}},
        // Near the bottom: moved up to 16 above it; above the top: at 0.
        {{448, 582}, {200, 150}, {248, 434}},
        {{448, -8}, {200, 150}, {248, 0}},
        // Wider or taller than the area less 16: the start stays on screen.
        {{448, 92}, {790, 150}, {0, 92}},
        {{448, 92}, {200, 590}, {248, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OverflowAwareLayoutDelegate{c.offset}.positionFor(area, c.child), c.expected)
            << c.offset.x() << "," << c.offset.y();
    // A new layout is needed only when the offset differs from the other delegate's.
    EXPECT_TRUE((OverflowAwareLayoutDelegate{{1, 2}}.shouldRelayout({{1, 3}})));
    EXPECT_FALSE((OverflowAwareLayoutDelegate{{1, 2}}.shouldRelayout({{1, 2}})));
}

// Fully opaque, so that when drawn with a tint its pixels take on the tint's exact colour, which
// the test for disabled entries looks for.
QIcon solidIcon()
{
    QPixmap pixmap(19, 19);
    pixmap.fill(Qt::black);
    return QIcon(pixmap);
}

// Gives each test a window, three standard entries and a record of the actions run. Entry 0 acts,
// entry 1 is disabled and entry 2 leads to two sub-entries.
class PopupTest : public WidgetTest
{
  protected:
    PopupTest()
    {
        PopupMenuItemData search;
        search.label = QStringLiteral("Search");
        search.iconImage = solidIcon();
        search.onPressed = [this] { onAction(QStringLiteral("search")); };
        // Left without an action or sub-entries, which is what makes it disabled.
        PopupMenuItemData undo;
        undo.label = QStringLiteral("undo");
        undo.iconImage = solidIcon();
        PopupMenuItemData fromUrl;
        fromUrl.label = QStringLiteral("Import from URL");
        fromUrl.onPressed = [this] { onAction(QStringLiteral("url")); };
        PopupMenuItemData fromFile;
        fromFile.label = QStringLiteral("Import from file");
        fromFile.onPressed = [this] { onAction(QStringLiteral("file")); };
        // Has no action of its own, but its sub-entries keep it enabled.
        PopupMenuItemData fetch;
        fetch.label = QStringLiteral("External fetch");
        fetch.subItems = {fromUrl, fromFile};
        items = {search, undo, fetch};
    }

    // Appends to both lists at once, so the entry at an index in one belongs to the same index in
    // the other.
    void onAction(const QString &name)
    {
        actions << name;
        // What the action sees: is the pop-up already closed?
        closedBeforeAction << (ModalRoute::topmost(&window.widget) == nullptr);
    }

    // Takes two builders: one makes the button and connects it to the open callback, the other
    // makes a menu from the items as they are when it is called. A test that wants other entries
    // must therefore replace items before it opens the box.
    CommonPopupBox *makeBox(QWidget *parent = nullptr)
    {
        return new CommonPopupBox(
            [](CommonPopupBox::OpenAction open) {
                auto *button = new IconButton(Icons::menu, &AppLocalizations::more);
                // The button is also the connection's context, so the connection ends with it.
                QObject::connect(button, &QAbstractButton::clicked, button, [open] { open({}); });
                return static_cast<QWidget *>(button);
            },
            [this] { return new CommonPopupMenu(items); }, parent ? parent : &window.widget);
    }

    // Placed by hand at 40 by 40, so the expected menu positions can be worked out from the point
    // given.
    CommonPopupBox *boxAt(QPoint pos)
    {
        CommonPopupBox *box = makeBox();
        box->setGeometry(QRect(pos, QSize(40, 40)));
        box->show();
        return box;
    }

    // Clicks the button, waits 300ms in all and returns the newest route. The last one is taken
    // because an earlier route may still be closing when the box is opened again.
    CommonPopupRoute *open(CommonPopupBox *box)
    {
        input::click(box->target());
        // Drawn once half-way in, as a real frame would be.
        advance(100ms);
        window.widget.repaint();
        advance(200ms);
        const QList<CommonPopupRoute *> routes = box->routes();
        return routes.isEmpty() ? nullptr : routes.last();
    }

    // Accepts a null route and passes the null on.
    static CommonPopupMenu *menuOf(CommonPopupRoute *route)
    {
        return route ? qobject_cast<CommonPopupMenu *>(route->content()) : nullptr;
    }

    TestWindow window;
    PainterWarningGuard painting;
    std::vector<PopupMenuItemData> items;
    QStringList actions;
    QList<bool> closedBeforeAction;
};

// The same placement rules as the delegate's, now measured on a real menu in the window.
TEST_F(PopupTest, MenuOpensBesideItsTargetAndStaysInsideTheWindow)
{
    struct Case
    {
        QPoint box;
        // Expected right edge (exclusive) and top of the menu; -1: not checked.
        int right;
        int top;
        int left;
        int bottom;
    };
    // For a box at 400, 100 the right edge is 400 + 40 + 8 = 448 and the top 100 - 8 = 92. At 780
    // it would be 828, so it is held at 800 - 16 = 784; at y 590 the bottom is held at 600 - 16 =
    // 584.
    const Case cases[] = {
        {{400, 100}, 448, 92, -1, -1},
        // Near the right edge: 16 from it.
        {{780, 100}, 784, 92, -1, -1},
        // Near the left edge: starts at 0.
        {{10, 100}, -1, 92, 0, -1},
        // Near the bottom edge: its bottom 16 above it.
        {{400, 590}, 448, -1, -1, 584},
    };
    for (const Case &c : cases) {
        CommonPopupBox *box = boxAt(c.box);
        CommonPopupRoute *route = open(box);
        ASSERT_NE(route, nullptr);
        EXPECT_TRUE(box->isOpen());
        EXPECT_FALSE(route->id().isEmpty());
        const QRect menu = menuOf(route)->geometry();
        EXPECT_GE(menu.width(), 200);
        if (c.right >= 0) {
            // Computed as x plus width because QRect::right() is one less than the exclusive edge
            // expected here.
            EXPECT_EQ(menu.x() + menu.width(), c.right) << c.box.x();
        }
        if (c.top >= 0) {
            EXPECT_EQ(menu.y(), c.top) << c.box.x();
        }
        if (c.left >= 0) {
            EXPECT_EQ(menu.x(), c.left);
        }
        if (c.bottom >= 0) {
            EXPECT_EQ(menu.y() + menu.height(), c.bottom);
        }
        // Closed, waited for and deleted, so neither an old route nor an old button gets in the
        // way of the next row.
        route->pop();
        advance(300ms);
        EXPECT_FALSE(box->isOpen());
        delete box;
    }
}

// An action may open something of its own, so it must find the pop-up already out of the way.
TEST_F(PopupTest, LeafEntryClosesThePopupBeforeItsActionRuns)
{
    CommonPopupBox *box = boxAt({400, 100});
    CommonPopupRoute *route = open(box);
    PopupMenuList *list = menuOf(route)->items()->list();
    // No time is advanced between this click and the checks: the action has run by the time the
    // click returns.
    input::click(list, list->entryRect(0).center());
    EXPECT_EQ(actions, QStringList{QStringLiteral("search")});
    EXPECT_EQ(closedBeforeAction, QList<bool>{true});
    EXPECT_FALSE(box->isOpen());
}

// Clicking the disabled entry does nothing at all, not even close the pop-up, so the user can go
// on to another entry.
TEST_F(PopupTest, DisabledEntryIsDimmedAndInert)
{
    CommonPopupBox *box = boxAt({400, 100});
    CommonPopupRoute *route = open(box);
    CommonPopupMenu *menu = menuOf(route);
    PopupMenuList *list = menu->items()->list();
    input::click(list, list->entryRect(1).center());
    advance(100ms);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_FALSE(route->isPopping());
    EXPECT_TRUE(box->isOpen());

    // Icons tinted like their labels: full on-surface when enabled, alpha 77 when disabled.
    const ColorScheme &colors = style::Theme::current().colors();
    const QImage drawn = render(*menu);
    EXPECT_TRUE(contains(drawn, colors.onSurface));
    // The dimmed colour as it lands on the card: on-surface at 77/255, about 30 percent, over the
    // surface container.
    EXPECT_TRUE(contains(drawn, style::blend(colors.surfaceContainer, colors.onSurface, 77.0 / 255.0), 3));
}

// Goes into the sub-menu, back, and in again, then chooses there. The same route stays open
// throughout until the choice.
TEST_F(PopupTest, SubEntriesSlideInUnderTheirLabelAndBackReturns)
{
    CommonPopupBox *box = boxAt({400, 100});
    CommonPopupRoute *route = open(box);
    PopupMenuItems *levels = menuOf(route)->items();
    input::click(levels->list(), levels->list()->entryRect(2).center());
    advance(300ms);
    EXPECT_FALSE(route->isPopping());
    EXPECT_TRUE(levels->isShowingSubMenu());
    EXPECT_EQ(levels->subTitle(), QStringLiteral("External fetch"));
    ASSERT_NE(levels->subTitleLabel(), nullptr);
    EXPECT_EQ(levels->subTitleLabel()->text(), QStringLiteral("External fetch"));
    ASSERT_NE(levels->subMenu(), nullptr);
    // The slide's upper child is not the sub-menu but its parent widget.
    EXPECT_EQ(levels->crossSlide()->topChild(), levels->subMenu()->parentWidget());
    EXPECT_EQ(levels->subMenu()->list()->items().size(), 2u);
    // The card grew to the header and both sub-entries.
    EXPECT_GE(menuOf(route)->height(),
              levels->backButton()->height() + 2 * levels->subMenu()->list()->entryHeight());

    // The back button belongs to the level that opened the sub-menu, so going back leaves that
    // level's own list on top.
    input::click(levels->backButton());
    advance(300ms);
    EXPECT_FALSE(levels->isShowingSubMenu());
    EXPECT_EQ(levels->crossSlide()->topChild(), levels->list());
    EXPECT_FALSE(route->isPopping());

    // A sub-entry acts like any leaf.
    input::click(levels->list(), levels->list()->entryRect(2).center());
    advance(300ms);
    PopupMenuList *sub = levels->subMenu()->list();
    // Row 1 of the sub-menu is the import from file, so the recorded action also proves the click
    // reached the sub-list and not the main one.
    input::click(sub, sub->entryRect(1).center());
    EXPECT_EQ(actions, QStringList{QStringLiteral("file")});
    EXPECT_EQ(closedBeforeAction, QList<bool>{true});
}

TEST_F(PopupTest, KeyboardWalksTheEnabledEntriesAndEscapeGoesBackThenCloses)
{
    CommonPopupBox *box = boxAt({400, 100});
    CommonPopupRoute *route = open(box);
    PopupMenuItems *levels = menuOf(route)->items();
    PopupMenuList *list = levels->list();
    // The visible level's list is where keys must go; the same is checked for the sub-list once it
    // is showing.
    EXPECT_EQ(keyboardTarget(list), list);

    // A new list has no current entry, so the first Down lands on 0.
    pressKey(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 0);
    // The disabled entry is skipped.
    pressKey(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 2);
    // Right opens the sub-entries of the current entry, as a click would.
    pressKey(list, Qt::Key_Right);
    advance(300ms);
    ASSERT_TRUE(levels->isShowingSubMenu());
    PopupMenuList *sub = levels->subMenu()->list();
    EXPECT_EQ(keyboardTarget(sub), sub);

    // Escape in a sub-menu goes back a level; at the top it closes the pop-up.
    pressKey(sub, Qt::Key_Escape);
    advance(300ms);
    EXPECT_FALSE(levels->isShowingSubMenu());
    EXPECT_FALSE(route->isPopping());
    // The main list remembers its entry across the sub-menu, so Up from 2 skips the disabled one
    // again and reaches 0.
    EXPECT_EQ(list->currentIndex(), 2);
    pressKey(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex(), 0);
    pressKey(list, Qt::Key_Escape);
    EXPECT_TRUE(route->isPopping());
    EXPECT_TRUE(actions.isEmpty());

    // Opened with no time advanced since Escape, while the first route is still on its way out;
    // open() has to return the new one.
    CommonPopupRoute *again = open(box);
    PopupMenuList *fresh = menuOf(again)->items()->list();
    // Each pop-up starts fresh on its main list.
    EXPECT_EQ(fresh->currentIndex(), -1);
    pressKey(fresh, Qt::Key_Down);
    pressKey(fresh, Qt::Key_Return);
    EXPECT_EQ(actions, QStringList{QStringLiteral("search")});
}

// The route lies over the whole window and takes the click, so a click meant to close the pop-up
// never triggers the button under it.
TEST_F(PopupTest, ClickOutsideClosesWithoutReachingWhatLiesBelow)
{
    int belowClicks = 0;
    auto *below = new IconButton(Icons::close, &AppLocalizations::close, &window.widget);
    // Covers 10 to 50 across and 500 to 540 down, so the point 30, 520 used below is its centre.
    below->setGeometry(10, 500, 40, 40);
    below->show();
    QObject::connect(below, &QAbstractButton::clicked, [&belowClicks] { ++belowClicks; });
    CommonPopupBox *box = boxAt({400, 100});
    CommonPopupRoute *route = open(box);
    ASSERT_NE(route, nullptr);
    // The route is what a click there reaches.
    EXPECT_EQ(window.widget.childAt(QPoint(30, 520)), route);
    // Clicks on the card itself do not close it.
    input::click(route, menuOf(route)->geometry().center());
    EXPECT_FALSE(route->isPopping());
    input::click(route, QPoint(30, 520));
    EXPECT_TRUE(route->isPopping());
    // The box counts as closed as soon as the route begins to leave; the route itself is gone only
    // after its exit has run.
    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(belowClicks, 0);
    advance(300ms);
    EXPECT_EQ(ModalRoute::topmost(&window.widget), nullptr);
}

// The menu's position is not fixed at opening: when the layout moves the box, the open menu must
// move along with it.
TEST_F(PopupTest, OpenPopupFollowsItsTargetWhenTheWindowResizes)
{
    // The stretch on the left pushes the box towards the right end with 200 kept free beyond it,
    // so a wider window moves it.
    auto *row = new QHBoxLayout(&window.widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    CommonPopupBox *box = makeBox();
    row->addWidget(box, 0, Qt::AlignTop);
    row->addSpacing(200);
    advance(50ms);
    CommonPopupRoute *route = open(box);
    ASSERT_NE(route, nullptr);
    CommonPopupMenu *menu = menuOf(route);
    // Mapped to the window, then the same 48 from the box's left edge as in the placement cases.
    const int boxRight = [&] { return box->mapTo(&window.widget, QPoint(0, 0)).x() + 48; }();
    EXPECT_EQ(menu->geometry().x() + menu->width(), boxRight);

    window.widget.resize(1000, 600);
    advance(100ms);
    const int moved = box->mapTo(&window.widget, QPoint(0, 0)).x();
    EXPECT_EQ(route->geometry(), window.widget.rect());
    EXPECT_EQ(menu->geometry().x() + menu->width(), moved + 48);
    // Proves the resize really moved the box; otherwise a menu that stood still would pass the
    // check before it.
    EXPECT_NE(moved + 48, boxRight);
}

} // namespace

namespace {

// Three levels, each with a back arrow of its own that must undo just one step.
TEST_F(PopupTest, NestedSubMenusEachGoBackOneLevel)
{
    PopupMenuItemData deepest;
    deepest.label = QStringLiteral("Deepest");
    deepest.onPressed = [this] { onAction(QStringLiteral("deepest")); };
    PopupMenuItemData inner;
    inner.label = QStringLiteral("Inner");
    inner.subItems = {deepest};
    PopupMenuItemData outer;
    outer.label = QStringLiteral("Outer");
    outer.subItems = {inner};
    // Replaces the fixture's entries before the box is opened, as the menu is built from this
    // list.
    items = {outer};

    CommonPopupBox *box = boxAt({400, 100});
    input::click(box->target());
    advance(100ms);
    window.widget.repaint();
    advance(200ms);
    // value(0) gives null for an empty list, so a pop-up that failed to open is caught by the
    // assertion that follows.
    CommonPopupRoute *route = box->routes().value(0);
    ASSERT_NE(route, nullptr);
    PopupMenuItems *top = menuOf(route)->items();
    input::click(top->list(), top->list()->entryRect(0).center());
    advance(100ms);
    window.widget.repaint();
    advance(200ms);
    // A sub-menu is the same type as the level above it, with its own list, back button and slide,
    // so every check works alike at each depth.
    PopupMenuItems *second = top->subMenu();
    ASSERT_NE(second, nullptr);
    input::click(second->list(), second->list()->entryRect(0).center());
    // Drawn half-way through the slide, while both levels show through their layers.
    advance(100ms);
    window.widget.repaint();
    advance(200ms);
    ASSERT_TRUE(second->isShowingSubMenu());
    EXPECT_EQ(second->subTitle(), QStringLiteral("Inner"));
    window.widget.repaint();

    // The inner back arrow returns to the middle level only.
    input::click(second->backButton());
    advance(300ms);
    EXPECT_FALSE(second->isShowingSubMenu());
    EXPECT_TRUE(top->isShowingSubMenu());
    // Goes in again after coming back, so the deepest entry is chosen from a level that has been
    // left once.
    input::click(second->list(), second->list()->entryRect(0).center());
    advance(300ms);
    input::click(second->subMenu()->list(), second->subMenu()->list()->entryRect(0).center());
    EXPECT_EQ(actions, QStringList{QStringLiteral("deepest")});
    // Painted straight after the choice, with no time advanced in between.
    window.widget.repaint();
}

} // namespace
