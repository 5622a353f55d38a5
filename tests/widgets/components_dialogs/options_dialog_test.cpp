/*
 * Checks the dialog that picks one option from a list: which row starts selected, how clicks and
 * keys turn into a result, and how long lists scroll and fit. The typed options and the function
 * naming them go into showOptionsDialog, which gives back a task; the tests then work on row
 * indexes in the list widget and compare the option that comes out. Opening, acting and closing
 * are each followed by advancing time, as the result is read only once the task has finished.
 */
#include "dialog_harness.h"
#include "widgets/options_dialog.h"

#include <QScrollArea>
#include <QScrollBar>

namespace {

enum class Mode { rule, global, direct };

// Handed to the dialog as its labelling function. The return after the switch covers values
// outside the enumeration.
QString modeName(const Mode &mode)
{
    switch (mode) {
    case Mode::rule:
        return QStringLiteral("Rule");
    case Mode::global:
        return QStringLiteral("Global");
    case Mode::direct:
        return QStringLiteral("Direct");
    }
    return {};
}

class OptionsDialogTest : public WidgetTest
{
  protected:
    // Opens the three modes in a fixed order, so rule is row 0, global row 1 and direct row 2, and
    // returns once the entrance has run.
    Pending<Mode> showModes(std::optional<Mode> value)
    {
        Pending<Mode> pending =
            track(showOptionsDialog<Mode>(&window.widget, QStringLiteral("Mode"),
                                          {Mode::rule, Mode::global, Mode::direct}, value, modeName));
        advance(200ms);
        return pending;
    }

    // Null when no route is open or its content is something else; tests assert on it before use.
    OptionsDialog *dialog() const
    {
        ModalRoute *route = ModalRoute::topmost(&window.widget);
        return route ? qobject_cast<OptionsDialog *>(route->content()) : nullptr;
    }

    TestWindow window;
    PainterWarningGuard painting;
};

// Separates the two click targets in a row. The label always picks the row's option, while the
// radio of the selected row switches the choice off and gives none.
TEST_F(OptionsDialogTest, RowsChooseTheirOptionAndTheSelectedRadioChoosesNone)
{
    enum class Target { row, radio };
    struct Case
    {
        Target target;
        int row;
        std::optional<Mode> expected;
    };
    const Case cases[] = {
        {Target::row, 2, Mode::direct},
        // The label of the current option still picks it.
        {Target::row, 1, Mode::global},
        {Target::radio, 0, Mode::rule},
        // The current option's radio is toggled off: none.
        {Target::radio, 1, std::nullopt},
    };
    // Each row opens a new dialog on global and must see it gone at the end, as dialog() looks
    // only at the topmost route.
    for (const Case &c : cases) {
        Pending<Mode> pending = showModes(Mode::global);
        OptionsDialog *options = dialog();
        ASSERT_NE(options, nullptr);
        OptionsList *list = options->list();
        ASSERT_EQ(list->rowCount(), 3);
        EXPECT_EQ(list->selectedRows(), QList<int>{1});
        const QRect row = list->rowRect(c.row);
        // 20 in from the right end keeps the row click well away from the radio, which sits at the
        // left.
        const QPoint at = c.target == Target::radio ? list->radioRect(c.row).center()
                                                    : QPoint(row.right() - 20, row.center().y());
        input::click(list, at);
        advance(200ms);
        ASSERT_TRUE(pending.finished()) << c.row;
        EXPECT_EQ(pending.result(), c.expected) << c.row;
        EXPECT_EQ(ModalRoute::topmost(&window.widget), nullptr);
    }
}

// The current value may be missing from the options, as global is here. The list then has no
// selection and no current row, stays scrolled to the top, and can still be dismissed.
TEST_F(OptionsDialogTest, ValueOutsideTheOptionsSelectsNothing)
{
    Pending<Mode> pending = track(showOptionsDialog<Mode>(
        &window.widget, QStringLiteral("Mode"), {Mode::rule, Mode::direct}, Mode::global, modeName));
    advance(200ms);
    OptionsDialog *options = dialog();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->list()->selectedRows().isEmpty());
    EXPECT_EQ(options->list()->currentRow(), -1);
    EXPECT_EQ(options->scrollArea()->verticalScrollBar()->value(), 0);
    pressKey(options->list(), Qt::Key_Escape);
    advance(200ms);
    ASSERT_TRUE(pending.finished());
    EXPECT_EQ(pending.result(), std::nullopt);
}

TEST_F(OptionsDialogTest, LongListOpensWithTheCurrentOptionInView)
{
    QList<int> options;
    for (int i = 0; i < 200; ++i)
        options << i;
    // The options run from 0 to 199 in order, so the value 150 is also row 150.
    Pending<int> pending = track(showOptionsDialog<int>(&window.widget, QStringLiteral("Port"), options, 150,
                                                        [](const int &v) { return QString::number(v); }));
    advance(200ms);
    OptionsDialog *shown = dialog();
    ASSERT_NE(shown, nullptr);
    QScrollArea *area = shown->scrollArea();
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    const QRect row = shown->list()->rowRect(150);
    // Mapped into the scrolled widget's coordinates, the ones the scroll bar's value is measured
    // in. The row is in view when its top is not above that value and its bottom is not below
    // value plus viewport height.
    const int top = shown->list()->mapTo(area->widget(), row.topLeft()).y();
    const int scrolled = area->verticalScrollBar()->value();
    EXPECT_LE(scrolled, top);
    EXPECT_GE(scrolled + area->viewport()->height(), top + row.height());
}

TEST_F(OptionsDialogTest, LongListFitsTheSmallestWindow)
{
    // Used in place of the fixture's window, so the route has to be looked up on this one.
    TestWindow small({380, 400});
    QList<int> options;
    for (int i = 0; i < 40; ++i)
        options << i;
    // 40 rows of at least 56 need 2240, far more than the 400 available, so the list must scroll
    // inside a frame ending at 376 at most.
    Pending<int> pending = track(showOptionsDialog<int>(&small.widget, QStringLiteral("Port"), options, 3,
                                                        [](const int &v) { return QString::number(v); }));
    advance(200ms);
    ModalRoute *route = ModalRoute::topmost(&small.widget);
    ASSERT_NE(route, nullptr);
    const QRect frame = route->content()->geometry();
    // The whole dialog, title and padding included, stays 24 clear of the top and bottom.
    EXPECT_GE(frame.top(), 24);
    EXPECT_LE(frame.bottom(), 400 - 24);
    EXPECT_EQ(qobject_cast<OptionsDialog *>(route->content())->scrollArea()->width(), 300);
    // Closed without a choice, so the task ends while the local window still exists.
    route->pop();
    advance(200ms);
    EXPECT_TRUE(pending.finished());
}

// Moving the current row chooses nothing; only Return ends the dialog.
TEST_F(OptionsDialogTest, KeyboardMovesTheCurrentRowAndEnterChoosesIt)
{
    Pending<Mode> pending = showModes(Mode::rule);
    OptionsDialog *options = dialog();
    ASSERT_NE(options, nullptr);
    OptionsList *list = options->list();
    EXPECT_EQ(list->currentRow(), 0);
    // Three presses from row 0 go to 1, then 2, then stay at 2: the list stops at its end and does
    // not wrap round.
    pressKey(list, Qt::Key_Down);
    pressKey(list, Qt::Key_Down);
    pressKey(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 2);
    pressKey(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 1);
    advance(50ms);
    EXPECT_FALSE(pending.finished());
    pressKey(list, Qt::Key_Return);
    advance(200ms);
    ASSERT_TRUE(pending.finished());
    EXPECT_EQ(pending.result(), Mode::global);
}

TEST_F(OptionsDialogTest, RowsFollowTheListSizes)
{
    OptionsList list(
        {QStringLiteral("Short"), QStringLiteral("A label long enough to wrap over more than one "
                                                 "line of the dialog, and then some more words")},
        {0});
    // There is no layout around the list here, so the test gives it the height it asks for at 300
    // wide.
    list.resize(300, list.heightForWidth(300));
    EXPECT_EQ(list.rowRect(0).height(), 56);
    EXPECT_GT(list.rowRect(1).height(), 56);
    EXPECT_EQ(list.radioRect(0).left(), 12);
    // The first row is 56 high, so y 57 already belongs to the second. A point below the last row
    // belongs to none and gives -1.
    EXPECT_EQ(list.rowAt(QPoint(100, 57)), 1);
    EXPECT_EQ(list.rowAt(QPoint(100, list.height() + 5)), -1);
}

} // namespace
