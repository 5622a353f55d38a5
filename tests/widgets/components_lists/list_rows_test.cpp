/*
 * Checks list rows in two forms: widgets built one by one, and rows that a delegate paints for
 * long lists. The ListRowsTest cases build sections, headers and row widgets, then check corners,
 * dividers and sizes, and click rows to see which callback runs. The ListViewTest cases share a
 * fixture that fills a model with 5000 rows, gives it to a view with a counting delegate and shows
 * it, so each case starts from a view that is already laid out. The delegate's counters run from
 * the fixture's constructor on, so a case that wants a fresh tally has to clear it. The last case
 * draws one row in both forms and compares the pixels.
 */
#include "common/constant.h"
#include "widgets/card.h"
#include "widgets/list_decoration_item.h"
#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/list_item_view.h"
#include "widgets/list_section.h"
#include "widgets/widget_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <memory>

namespace {

using ListRowsTest = WidgetTest;

// The labels have no parent. Whoever takes the list has to place them in a widget or delete them.
QList<QWidget *> labels(int count)
{
    QList<QWidget *> items;
    for (int i = 0; i < count; ++i)
        items.append(new QLabel(QString::number(i)));
    return items;
}

TEST_F(ListRowsTest, SectionsHaveAHeaderOnlyWithItemsAndDividersOnlyBetweenThem)
{
    // Without items a given title makes no header either, so the result is an empty list and not a
    // lone heading.
    EXPECT_TRUE(generateSection({}, QStringLiteral("General")).isEmpty());

    // Three items give five widgets: item, divider, item, divider, item. The dividers sit at the
    // odd places 1 and 3, and none follows the last item.
    const QList<QWidget *> bare = generateSection(labels(3));
    ASSERT_EQ(bare.size(), 5);
    EXPECT_NE(qobject_cast<ListDivider *>(bare[1]), nullptr);
    EXPECT_NE(qobject_cast<ListDivider *>(bare[3]), nullptr);
    EXPECT_EQ(qobject_cast<ListDivider *>(bare[4]), nullptr);

    // A header and a single item make two widgets. One item has no neighbour, so no divider is
    // added.
    const QList<QWidget *> titled = generateSection(labels(1), QStringLiteral("General"));
    ASSERT_EQ(titled.size(), 2);
    auto *header = qobject_cast<ListHeader *>(titled[0]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->effectivePadding(), listHeaderPadding(1.0));
    // The third argument changes the header's padding: its top is then style::ap(8) in place of
    // the value that listHeaderPadding gives.
    const QList<QWidget *> first = generateSection(labels(1), QStringLiteral("General"), true);
    EXPECT_DOUBLE_EQ(qobject_cast<ListHeader *>(first[0])->effectivePadding().top(), style::ap(8));
    // The sections come back as plain lists of widgets without an owner, so the test deletes them.
    // The sections below are single widgets that own their content, and a unique_ptr is enough for
    // them.
    qDeleteAll(bare);
    qDeleteAll(titled);
    qDeleteAll(first);

    // The rounded box stands even when empty, without a header.
    std::unique_ptr<QWidget> empty(generateSectionV2({}, QStringLiteral("Developer")));
    EXPECT_TRUE(empty->findChildren<ListHeader *>().isEmpty());
    EXPECT_NE(empty->findChild<QWidget *>(QStringLiteral("sectionBox")), nullptr);
    std::unique_ptr<QWidget> two(generateSectionV2(labels(2), QStringLiteral("Developer")));
    const QList<CommonCard *> cards = two->findChildren<CommonCard *>();
    // Each item gets a card of its own here. The outer corners of the box are 18 and the corners
    // where two cards meet are 4, so the first card is round at one end and the last at the other.
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->radii(), (CornerRadii{18, 18, 4, 4}));
    EXPECT_EQ(cards[1]->radii(), (CornerRadii{4, 4, 18, 18}));
    // The cards are there for their look: without a callback they must not react to a press.
    EXPECT_FALSE(cards[0]->isPressable());
    EXPECT_EQ(two->findChildren<ListHeader *>().size(), 1);

    std::unique_ptr<QScrollArea> list(generateListView(labels(2)));
    EXPECT_EQ(list->widget()->layout()->contentsMargins().bottom(), 16);
}

TEST_F(ListRowsTest, HeaderTextsAreDrawnInTheirRoles)
{
    ListHeader header(QStringLiteral("Network"), QStringLiteral("Advanced"));
    // The header is in no layout, so the test gives it a size by hand, with the height it asks for
    // at that width. The rectangles below are read at that size.
    header.resize(300, header.heightForWidth(300));
    const QMarginsF padding = header.effectivePadding();
    EXPECT_DOUBLE_EQ(header.titleRect().left(), padding.left());
    EXPECT_DOUBLE_EQ(header.titleRect().top(), padding.top());
    // The text heights can be fractions, so their sum with both paddings is rounded up. Rounding
    // down could cut the last pixel line of the subtitle.
    EXPECT_EQ(header.height(), int(std::ceil(padding.top() + textLineHeight(style::TextRole::labelLarge) +
                                             textLineHeight(style::TextRole::bodySmall) + padding.bottom())));
    const QImage image = render(header);
    EXPECT_TRUE(contains(image, style::Theme::current().colors().outline, 40));
}

TEST_F(ListRowsTest, DecorationRowsTakeCornersAndDividerFromTheirPlace)
{
    // No position provider stands above this row, so it counts as one from the middle of a list:
    // square corners and a divider below.
    DecorationListItem middle({.title = QStringLiteral("DOMAIN,a.com,DIRECT")});
    EXPECT_EQ(middle.radii(), CornerRadii{});
    EXPECT_TRUE(middle.hasDivider());
    EXPECT_GE(middle.tile()->heightForWidth(300), 54);

    // A warning row has no divider even in the middle place, and its border takes the theme's
    // error colour.
    DecorationListItem warning({.title = QStringLiteral("broken"), .isWarning = true});
    EXPECT_FALSE(warning.hasDivider());
    EXPECT_EQ(warning.colors().border, style::Theme::current().colors().error);

    QWidget host;
    // The row and the provider share the host as parent, and the row takes its place from there.
    // The later setPosition calls must change the corners and the divider of the existing row,
    // without building it anew.
    auto *provider = new ItemPositionProvider(ItemPosition::start, &host);
    auto *row = new DecorationListItem({.title = QStringLiteral("first")}, &host);
    EXPECT_EQ(row->radii(), CornerRadii::top(24));
    EXPECT_TRUE(row->hasDivider());
    provider->setPosition(ItemPosition::end);
    EXPECT_EQ(row->radii(), CornerRadii::bottom(24));
    EXPECT_FALSE(row->hasDivider());
    // A row that is both first and last is rounded on all four corners.
    provider->setPosition(ItemPosition::startAndEnd);
    EXPECT_EQ(row->radii(), CornerRadii::all(24));
}

TEST_F(ListRowsTest, SelectableRowsSelectWhileEditingAndOpenOtherwise)
{
    // The same row is built once per mode, with its own counters, so a tap counted while browsing
    // cannot hide a missing one while editing.
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing" : "browsing");
        int selected = 0, opened = 0;
        SelectedDecorationListItem row({.isEditing = editing,
                                        .title = QStringLiteral("rule"),
                                        .onSelected = [&] { ++selected; },
                                        .onPressed = [&] { ++opened; }});
        // The row has no layout to size it. It must have its height before the click, since the
        // point is taken from the middle of that height.
        row.resize(320, row.sizeHint().height());
        row.show();
        QApplication::processEvents();
        input::click(&row, QPoint(30, row.height() / 2));
        // A tap on the row's body runs exactly one callback: onSelected while editing, onPressed
        // otherwise.
        EXPECT_EQ(selected, editing ? 1 : 0);
        EXPECT_EQ(opened, editing ? 0 : 1);
        // The check box selects in both modes.
        input::click(row.checkBox());
        // The count goes on from the tap above, which had already added one while editing: 1
        // becomes 2 there, and 0 becomes 1 while browsing.
        EXPECT_EQ(selected, editing ? 2 : 1);
    }
}

TEST_F(ListRowsTest, InputRowsRoundTheEndsAndTheDraggedCopyTakesNoTaps)
{
    // Both callbacks add to this one counter, so the final check for 0 shows that neither of them
    // ran.
    int taps = 0;
    CommonSelectedInputListItem first({.title = QStringLiteral("a"),
                                       .onSelected = [&] { ++taps; },
                                       .onPressed = [&] { ++taps; },
                                       .isFirst = true});
    EXPECT_EQ(first.radii(), CornerRadii::top(24));
    EXPECT_TRUE(first.hasDivider());
    EXPECT_TRUE(first.isPressable());
    EXPECT_EQ(first.checkBox()->size(), QSize(24, 24));

    CommonSelectedInputListItem last({.title = QStringLiteral("b"), .isLast = true});
    EXPECT_EQ(last.radii(), CornerRadii::bottom(24));
    EXPECT_FALSE(last.hasDivider());
    // Neither callback: no tap action, and the check box is disabled.
    EXPECT_FALSE(last.isPressable());
    EXPECT_FALSE(last.checkBox()->isInteractive());

    // isDecorator marks the copy shown while dragging, and it outweighs isFirst: the corners stay
    // square where a first row would have CornerRadii::top(24). The callbacks are set on purpose,
    // to show that they are not called.
    CommonSelectedInputListItem dragged({.title = QStringLiteral("c"),
                                         .onSelected = [&] { ++taps; },
                                         .onPressed = [&] { ++taps; },
                                         .isFirst = true,
                                         .isLast = false,
                                         .isDecorator = true});
    EXPECT_EQ(dragged.radii(), CornerRadii{});
    EXPECT_FALSE(dragged.hasDivider());
    EXPECT_FALSE(dragged.isPressable());
    // With a height of 56 the point (20, 28) lies in the vertical middle of the row, so the click
    // surely lands on it.
    dragged.resize(300, 56);
    input::click(&dragged, QPoint(20, 28));
    EXPECT_EQ(taps, 0);
}

// Counts what the view asks of the delegate.
class CountingDelegate : public ListItemViewDelegate
{
  public:
    using ListItemViewDelegate::ListItemViewDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Counts first and then leaves the drawing to the base class, so the view looks just as it
        // would with the plain delegate.
        ++paints;
        painted.insert(index.row());
        ListItemViewDelegate::paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++sizeHints;
        return ListItemViewDelegate::sizeHint(option, index);
    }

    // paint and sizeHint are const in the base class, so the counters have to be mutable to be
    // changed there.
    mutable int paints = 0;
    mutable int sizeHints = 0;
    // A set of row numbers, not a count: a row painted twice in one pass still stands for one row.
    mutable QSet<int> painted;
};

class ListViewTest : public WidgetTest
{
  protected:
    ListViewTest()
    {
        // Titles carry the row number, and every seventh row is selected, starting at 0. Row 7 is
        // thus selected and named host7, which a case below relies on.
        for (int i = 0; i < 5000; ++i) {
            auto *item = new QStandardItem(QStringLiteral("DOMAIN-SUFFIX,host%1.example,Proxy").arg(i));
            item->setData(i % 7 == 0, ListItemRole::selected);
            model.appendRow(item);
        }
        delegate = new CountingDelegate(ListItemViewDelegate::RowStyle::decoration);
        delegate->setCheckBoxes(true);
        view = std::make_unique<ListItemView>(delegate);
        view->setModel(&model);
        view->resize(360, 540);
        view->show();
        QApplication::processEvents();
    }

    // Renders the viewport into an image at once. The paint calls then happen inside this function
    // and do not depend on when the window system asks for a repaint.
    void paintNow()
    {
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&image);
    }

    // Declared before the view, so it is destroyed after it. The view never points to a model that
    // is already gone.
    QStandardItemModel model;
    // A plain pointer to the delegate given to the view, kept to read the counters and change
    // modes.
    CountingDelegate *delegate = nullptr;
    std::unique_ptr<ListItemView> view;
};

TEST_F(ListViewTest, OnlyTheRowsInViewAreMeasuredAndPainted)
{
    paintNow();
    const int rowHeight = view->visualRect(model.index(0, 0)).height();
    EXPECT_EQ(rowHeight, 54);
    // The rows that fit, plus two for rows cut at the top and the bottom. With a viewport 540 high
    // this is 540 / 54 + 2 = 12.
    const int visible = view->viewport()->height() / rowHeight + 2;
    // The count includes everything since the view was made. A view that measured each row would
    // stand at 5000 or more here.
    EXPECT_LE(delegate->sizeHints, 10);
    EXPECT_GT(delegate->painted.size(), 0);
    EXPECT_LE(delegate->painted.size(), visible);
    // Rows span the view.
    EXPECT_EQ(view->visualRect(model.index(0, 0)).width(), view->viewport()->width());

    // Far down the list, still only a screenful is painted.
    delegate->painted.clear();
    view->scrollTo(model.index(4000, 0), QAbstractItemView::PositionAtTop);
    paintNow();
    EXPECT_TRUE(delegate->painted.contains(4000));
    EXPECT_LE(delegate->painted.size(), visible);
    // This count was not cleared before the jump, so reaching row 4000 must not have measured the
    // rows passed on the way.
    EXPECT_LE(delegate->sizeHints, 10);
}

TEST_F(ListViewTest, TapsPressOrSelectRows)
{
    // Both signals are recorded, so each tap can be checked for the one it sends.
    Recorder<QModelIndex> pressed(delegate, &ListItemViewDelegate::pressed);
    Recorder<QModelIndex> toggled(delegate, &ListItemViewDelegate::selectToggled);
    const QRect second = view->visualRect(model.index(1, 0));
    input::click(view->viewport(), QPoint(second.left() + 30, second.center().y()));
    // Stops here if nothing was recorded, since the next line reads the last entry.
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(std::get<0>(pressed.last()).row(), 1);

    // The check box at the end selects.
    input::click(view->viewport(), QPoint(second.right() - 20, second.center().y()));
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(std::get<0>(toggled.last()).row(), 1);

    // In selection mode a tap anywhere selects; the keyboard acts on the current row.
    delegate->setEditing(true);
    input::click(view->viewport(), QPoint(second.left() + 30, second.center().y()));
    // The point is the same as in the first click, which pressed the row. The toggles go from 1 to
    // 2, and the count of 2 presses after Enter below shows that this tap did not press.
    EXPECT_EQ(toggled.count(), 2);
    delegate->setEditing(false);
    view->setCurrentIndex(model.index(3, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    ASSERT_EQ(pressed.count(), 2);
    EXPECT_EQ(std::get<0>(pressed.last()).row(), 3);
}

// A row's check box is a control of its own on the keyboard's row: the next Tab stop after the list, a
// check box to the bus checked as the row is selected, lying over the painted box; Space on it selects
// the row. The bus reads the row by its title, with a press and the check box's "Select" to run.
TEST_F(ListViewTest, TheCurrentRowsCheckBoxIsATabStopOfItsOwn)
{
    Recorder<QModelIndex> toggled(delegate, &ListItemViewDelegate::selectToggled);
    view->setFocus(Qt::TabFocusReason);
    // Row 7 is one of the selected ones (7 % 7 == 0), so its check box has to be reported as
    // checked.
    view->setCurrentIndex(model.index(7, 0));
    ASSERT_EQ(view->cardButtons().size(), 1);
    QAbstractButton *box = view->cardButtons().first();
    // The painted box can lie between pixels, while a widget's geometry is whole numbers.
    // toAlignedRect gives the smallest whole rectangle around it.
    EXPECT_EQ(box->geometry(), delegate->rowLayout(view->visualRect(model.index(7, 0)), model.index(7, 0))
                                   .trailing.toAlignedRect());
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Select"));
    EXPECT_TRUE(face->state().checked) << "row 7 is selected";

    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(view.get())->focusChild();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("DOMAIN-SUFFIX,host7.example,Proxy"));
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Select")}));

    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &tab);
    ASSERT_EQ(QApplication::focusWidget(), box);
    // A Qt button clicks when Space is released, so both the press and the release are sent.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(box, &space);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(box, &spaceUp);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(std::get<0>(toggled.last()).row(), 7);
}

TEST_F(ListRowsTest, PaintedRowsLookLikeTheirWidgets)
{
    // The same selected rule row, once as a widget and once painted by the delegate of long lists.
    SelectedDecorationListItem widget({.isSelected = true,
                                       .title = QStringLiteral("DOMAIN,a.com,DIRECT"),
                                       .onSelected = [] {},
                                       .onPressed = [] {},
                                       .horizontalTitleGap = 0,
                                       .minVerticalPadding = 0});
    widget.resize(320, widget.sizeHint().height());
    widget.show();
    QApplication::processEvents();

    QStandardItemModel model;
    auto *item = new QStandardItem(QStringLiteral("DOMAIN,a.com,DIRECT"));
    item->setData(true, ListItemRole::selected);
    model.appendRow(item);
    auto *delegate = new ListItemViewDelegate(ListItemViewDelegate::RowStyle::decoration);
    // Starts from the delegate's own metrics and changes the two values that the widget above was
    // given as options. Everything else must already agree between the two.
    ListTileMetrics metrics = delegate->metrics();
    metrics.horizontalTitleGap = 0;
    metrics.minVerticalPadding = 0;
    delegate->setMetrics(metrics);
    delegate->setCheckBoxes(true);
    ListItemView view(delegate);
    view.setModel(&model);
    view.resize(320, 120);
    // Away from the pointer, which would light the row up.
    view.move(600, 400);
    view.show();
    QApplication::processEvents();
    // The loop below compares pixel by pixel at the same coordinates, which makes sense only if
    // both rows have the same size.
    ASSERT_EQ(view.visualRect(model.index(0, 0)).size(), widget.size());

    // Both without a window background: the selected card is translucent.
    QImage drawn(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and a translucent card would blend with them. Both
    // images are cleared first for that reason.
    drawn.fill(Qt::transparent);
    widget.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage painted(widget.size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    // The view is 120 high and holds one row, so the region limits the drawing to that row's size.
    view.viewport()->render(&painted, QPoint(), QRegion(QRect(QPoint(), widget.size())),
                            QWidget::DrawChildren);
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y), b = painted.pixel(x, y);
            // Sums the differences of the four channels and lets small ones pass, as at smoothed
            // edges. Four channels off by 6 make 24, which still counts as equal; 25 does not.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b)) >
                24)
                ++differing;
        }
    // Fewer than one pixel in a hundred may differ. For a row of 320 by 54 that is 17280 / 100, so
    // at most 171 pixels.
    EXPECT_LT(differing, drawn.width() * drawn.height() / 100);
}

} // namespace
