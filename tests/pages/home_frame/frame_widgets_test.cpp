// The floating tab bar, the keep-alive policy, the scroll bar and scroll physics, and the auto-scroll box.
#include "widgets/common_scroll_bar.h"
#include "widgets/keep_scope.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/scroll_to_end_box.h"
#include "widgets/widget_fixture.h"

#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Labels count from zero, so item 2 is "Page 2", the accessible name the tap test expects. The
// icons are null, so nothing here depends on image files.
QList<IosTabBarEntry> entries(int count)
{
    QList<IosTabBarEntry> list;
    for (int i = 0; i < count; ++i)
        list.append(IosTabBarEntry{.icon = QIcon(), .label = QStringLiteral("Page %1").arg(i)});
    return list;
}

// GoogleTest builds a new fixture object for each test, so no selection or half-finished slide
// carries over into the next one.
class TabBarTest : public WidgetTest
{
  protected:
    IosLiquidTabBar bar;
};

TEST_F(TabBarTest, TheSelectionCircleSitsCentredOverTheSelectedItem)
{
    bar.setItems(entries(4));
    // 320 for the bar itself once the 28 side margins are taken: item 2 spans 160 .. 240.
    bar.resize(320 + 56, bar.sizeHint().height());
    bar.setCurrentIndex(2);
    // Lets the slide finish; measured sooner, the circle could still be on its way. With four
    // items in 320, each is 80 wide, so item 2 has its centre at 160 + 40 = 200, counted from the
    // bar's own left edge and not the widget's.
    advance(400ms);
    EXPECT_EQ(bar.barRect().width(), 320);
    EXPECT_DOUBLE_EQ(bar.indicatorRect().center().x(), 200.0);
    EXPECT_EQ(bar.indicatorRect().width(), 34.0);
    EXPECT_EQ(bar.indicatorRect().height(), 34.0);
    EXPECT_EQ(bar.barRect().height(), 56);
}

// The circle marks the icon; the label lies under it, so no label is covered at any narrow width,
// and everything stays inside the bar.
TEST_F(TabBarTest, TheCircleLiesBehindTheIconAndCoversNoLabel)
{
    QList<IosTabBarEntry> items;
    for (const char *label : {"Home", "Plans", "More", "My Profile"})
        items.append(IosTabBarEntry{.icon = QIcon(), .label = QString::fromLatin1(label)});
    bar.setItems(items);
    // Shown, so each resize lays the items out at once.
    bar.show();
    for (const int width : {380, 400, 480, 600}) {
        bar.resize(width, bar.sizeHint().height());
        const QRectF pill(bar.barRect());
        for (int selected = 0; selected < int(items.size()); ++selected) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", selected " << selected);
            bar.setCurrentIndex(selected);
            advance(400ms);
            // The circle is given relative to the bar, while the item positions include the side
            // margin, so it is shifted by the bar's corner before the two are compared.
            const QRectF circle = bar.indicatorRect().translated(pill.topLeft());
            EXPECT_TRUE(pill.contains(circle));
            const IosTabBarItem *item = bar.item(selected);
            // QRect::center() rounds down to whole pixels. An 81-wide item at 28 reports 68 for a
            // true centre of 68.5, and an 86-wide one reports 70 for 71; adding 0.5 with a
            // tolerance of 0.5 accepts both.
            EXPECT_NEAR(circle.center().x(), item->geometry().center().x() + 0.5, 0.5);
            for (int i = 0; i < int(items.size()); ++i) {
                const QRectF label = bar.item(i)->labelRect().translated(bar.item(i)->pos());
                EXPECT_FALSE(circle.intersects(label)) << "label " << i;
                EXPECT_GE(label.top(), circle.bottom()) << "label " << i;
                EXPECT_TRUE(pill.contains(label)) << "label " << i;
            }
        }
    }
}

TEST_F(TabBarTest, TheSelectionSlidesOverItsDurationAndRestartsFromWhereItIs)
{
    bar.setItems(entries(4));
    bar.resize(376, bar.sizeHint().height());
    bar.setCurrentIndex(0);
    advance(400ms);
    bar.setCurrentIndex(3);
    advance(180ms);
    const qreal midway = bar.indicatorRect().left();
    // From item 0 to item 3 the circle travels 3 * 80 = 240, so these two bounds say it has left
    // the start but not yet arrived.
    EXPECT_GT(midway, bar.indicatorTarget().left() - 240);
    EXPECT_LT(midway, bar.indicatorTarget().left());
    bar.setCurrentIndex(1);
    advance(20ms);
    // Only 20 ms into the new slide, the circle must still be within half an item of where it was
    // interrupted; this catches a jump to an item before sliding on.
    EXPECT_NEAR(bar.indicatorRect().left(), midway, 40);
    advance(400ms);
    EXPECT_DOUBLE_EQ(bar.indicatorRect().left(), bar.indicatorTarget().left());
}

TEST_F(TabBarTest, AnIndexBeyondTheItemsSelectsTheLastAndNoItemsTakeNoSpace)
{
    bar.setItems(entries(4));
    bar.setCurrentIndex(7);
    // Index 7 with four items is clamped to 3, and the selected flag on the items has to agree
    // with the clamped index.
    EXPECT_EQ(bar.selectedIndex(), 3);
    EXPECT_TRUE(bar.item(3)->isSelected());
    EXPECT_FALSE(bar.item(0)->isSelected());

    IosLiquidTabBar empty;
    empty.setItems({});
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
    EXPECT_EQ(empty.selectedIndex(), -1);
}

TEST_F(TabBarTest, OnlyAnItemOtherThanTheSelectedOneReportsATap)
{
    bar.setItems(entries(3));
    bar.resize(300, bar.sizeHint().height());
    bar.setCurrentIndex(1);
    Recorder<int> taps(&bar, &IosLiquidTabBar::tapped);
    // Item 1 is already selected, so this click must stay silent; the count of exactly one below
    // then belongs to the click on item 2.
    input::click(bar.item(1));
    EXPECT_EQ(taps.count(), 0);
    input::click(bar.item(2));
    ASSERT_EQ(taps.count(), 1);
    EXPECT_EQ(std::get<0>(taps.last()), 2);
    EXPECT_EQ(bar.item(2)->accessibleName(), QStringLiteral("Page 2"));
}

TEST(KeepScopePolicy, APageHeldByAKeepingScopeIsNeverDropped)
{
    KeepScope kept(new QWidget, true);
    KeepScope loose(new QWidget, false);
    QWidget bare;
    EXPECT_FALSE(KeepScope::mayDispose(&kept));
    EXPECT_TRUE(KeepScope::mayDispose(&loose));
    EXPECT_TRUE(KeepScope::mayDispose(&bare));
    // The scope becomes the parent of the widget it is given, so the pages created with new above
    // are deleted along with their scopes.
    EXPECT_EQ(kept.child()->parentWidget(), &kept);
}

struct BallisticCase
{
    const char *name;
    double position;
    double velocity;
    // Kind, position and velocity; a default-constructed value stands for no movement being
    // started.
    NextClampingScrollPhysics::Simulation expected;
};

TEST(NextClampingPhysics, OutOfRangeJumpsToTheBoundaryAndIdleReleasesStartNothing)
{
    using Kind = NextClampingScrollPhysics::Kind;
    // The list spans 0 .. 500.
    const BallisticCase cases[] = {
        {"shrunk under the position", 800, 0, {Kind::jumpToBoundary, 500, 0}},
        {"beyond with an upward fling", 800, 900, {Kind::jumpToBoundary, 500, 0}},
        {"before the start", -40, -300, {Kind::jumpToBoundary, 0, -300}},
        {"slower than the tolerance", 200, 1, {}},
        {"towards the end it touches", 500, 800, {}},
        {"towards the start it touches", 0, -800, {}},
        {"a fling inside", 200, 800, {Kind::friction, 200, 800}},
    };
    // Arguments are position, lower bound, upper bound and velocity. Beyond the end, 900 is
    // expected to become 0, whereas before the start -300 is kept. At 500 with 800, or at 0 with
    // -800, the fling pushes against the edge it already touches, so nothing starts.
    for (const BallisticCase &row : cases)
        EXPECT_EQ(NextClampingScrollPhysics::createBallisticSimulation(row.position, 0, 500, row.velocity),
                  row.expected)
            << row.name;
}

TEST_F(TabBarTest, VerticalScrollViewsGetTheThinBarOverTheirContentAndItComesUpWhileTheyScroll)
{
    // A view set up with the scroll behaviour, and page content taken over as the application-wide
    // filter takes it.
    QListWidget list;
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("line %1").arg(i));
    // Remembered to show that applying the behaviour replaces the vertical bar and leaves the
    // horizontal one alone.
    QScrollBar *horizontal = list.horizontalScrollBar();
    BaseScrollBehavior::apply(&list);
    EXPECT_EQ(list.horizontalScrollBar(), horizontal);
    QScrollArea page;
    auto *content = new QWidget;
    content->setMinimumHeight(2000);
    page.setWidget(content);
    CommonScrollBars::adopt(&page);

    for (QAbstractScrollArea *view :
         {static_cast<QAbstractScrollArea *>(&list), static_cast<QAbstractScrollArea *>(&page)}) {
        SCOPED_TRACE(view->metaObject()->className());
        view->resize(200, 200);
        view->show();
        QApplication::processEvents();
        // The cast gives null for an ordinary QScrollBar, so the assertion below must come before
        // any use of the pointer.
        auto *thin = qobject_cast<CommonScrollBar *>(view->verticalScrollBar());
        ASSERT_NE(thin, nullptr);
        EXPECT_EQ(thin->sizeHint().width(), 6);
        // Over the content's right edge: the content keeps the view's whole width.
        EXPECT_TRUE(thin->isVisible());
        EXPECT_EQ(view->viewport()->width(), view->contentsRect().width());
        // Being a visible widget and being drawn are separate here: isVisible() is true while
        // visibility() is still 0 until something scrolls.
        EXPECT_EQ(thin->visibility(), 0.0);
        // An angle delta of -120 is one wheel notch downwards. sendEvent delivers it before
        // returning, so the new value can be checked without running the event loop.
        QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        EXPECT_GT(thin->value(), 0);
        advance(300ms);
        EXPECT_EQ(thin->visibility(), 1.0);
        advance(1500ms);
        EXPECT_EQ(thin->visibility(), 0.0);
    }

    QListWidget side;
    HiddenBarScrollBehavior::apply(&side);
    EXPECT_EQ(side.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

class ScrollToEndTest : public WidgetTest
{
  protected:
    ScrollToEndTest()
    {
        for (int i = 0; i < 200; ++i)
            list->addItem(QStringLiteral("line %1").arg(i));
        box.resize(300, 200);
        box.show();
        // Lets the pending layout run, so that the list knows its scroll range before a test reads
        // it.
        QApplication::processEvents();
    }

    QScrollBar *bar() const { return list->verticalScrollBar(); }
    void wheel()
    {
        // A positive delta scrolls up, away from the end, which is what a user taking over would
        // do.
        QWheelEvent event(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
    }

    // The order of these members matters: the box is built from the list and the recorder from the
    // box, and the recorder is destroyed before the box it listens to.
    QListWidget *list = new QListWidget;
    ScrollToEndBox box{list};
    Recorder<> cancels{&box, &ScrollToEndBox::cancelToEnd};
};

TEST_F(ScrollToEndTest, SwitchingOnScrollsToTheEndAndTheUserTakingOverIsReported)
{
    // Without a scroll range, value and maximum would both be 0 and the check for reaching the end
    // would pass without any scrolling.
    ASSERT_GT(bar()->maximum(), 0);
    const QList<int> data{1, 2, 3};
    box.update(data, false);
    EXPECT_EQ(bar()->value(), 0);

    // The data is the same as before, so it is the switch from false to true that starts this run.
    box.update(data, true);
    EXPECT_TRUE(box.fastRunInProgress());
    // A scroll during the switch-on run is not the user taking over.
    wheel();
    EXPECT_EQ(cancels.count(), 0);
    advance(300ms);
    EXPECT_FALSE(box.fastRunInProgress());
    EXPECT_EQ(bar()->value(), bar()->maximum());

    wheel();
    EXPECT_EQ(cancels.count(), 1);
}

TEST_F(ScrollToEndTest, OnlyDataThatDiffersElementByElementScrollsAgain)
{
    box.update(QList<int>{1, 2, 3}, true);
    advance(300ms);
    bar()->setValue(0);

    // A separate list with equal elements: the comparison goes by value, so the position set by
    // hand stays at 0. The fourth element below makes the data differ and scrolls to the end
    // again.
    box.update(QList<int>{1, 2, 3}, true);
    advance(300ms);
    EXPECT_EQ(bar()->value(), 0);

    box.update(QList<int>{1, 2, 3, 4}, true);
    advance(300ms);
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

} // namespace
