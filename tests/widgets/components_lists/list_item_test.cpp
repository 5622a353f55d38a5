/*
 * Tests list rows from their bare geometry up to what they report after a tap. The geometry tests
 * call the layout functions directly with a width and compare rectangles. The other tests build a
 * ListItem with a delegate, such as a switch, radio, input, options or open delegate, and click
 * it. Rows reach dialogs and views through the shared presenter, whose functions the tests replace
 * with coroutines that record the request and return a chosen answer. The row then turns that
 * answer into a call of the delegate's callback.
 */
#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/list_item_tile.h"
#include "widgets/widget_fixture.h"

#include <QLabel>
#include <QVBoxLayout>
#include <memory>
#include <vector>

namespace {

// Each test starts with the presenter as the program leaves it and puts it back afterwards.
class ListItemTest : public WidgetTest
{
  protected:
    // The replaced functions capture local variables of the test body, which are gone by the time
    // this runs. Clearing them keeps a later test from calling into dead variables.
    ~ListItemTest() override { listItemPresenter() = {}; }

    // A reference to the shared presenter, not a copy: what a test assigns here is what the rows
    // use.
    ListItemPresenter &presenter = listItemPresenter();
};

// Expected heights are built from measured lines rather than fixed numbers, so they follow the
// font in use.
qreal bodyLargeLine()
{
    return textLineHeight(style::TextRole::bodyLarge);
}
qreal bodyMediumLine()
{
    return textLineHeight(style::TextRole::bodyMedium);
}

// Runs layoutListTile on rows 400 wide without creating a widget. The expected edges are written
// as sums, so each padding, end and gap can be read off.
TEST_F(ListItemTest, TileGeometryFollowsPaddingGapsAndPadding)
{
    struct Case
    {
        const char *name;
        ListTileMetrics metrics;
        QSizeF leading;
        QSizeF trailing;
        bool subtitle;
        qreal height;
        qreal titleLeft;
        qreal titleRight;
    };
    // The variants are copies with one field changed. The title gap is left at its default here,
    // which the cases below show to be 16.
    ListTileMetrics settings;
    settings.padding = QMarginsF(16, 0, 16, 0);
    ListTileMetrics options = settings;
    options.horizontalTitleGap = 8;
    ListTileMetrics developer = settings;
    developer.minVerticalPadding = 14;
    // Starts from the defaults, not from the settings metrics, and has no right padding: the
    // trailing end touches the row's edge at 400.
    ListTileMetrics decoration;
    decoration.padding = QMarginsF(16, 0, 0, 0);
    decoration.horizontalTitleGap = 0;
    decoration.minVerticalPadding = 0;
    decoration.minTileHeight = 54;
    // Two-line rows are at least 64 high and grow only when the two text lines add up to more than
    // 40.
    const qreal twoLines = std::max<qreal>(64, bodyLargeLine() + bodyMediumLine() + 24);
    // The trailing end together with its gap takes at least 32. For the switch, 52 + 16 = 68 and
    // the title ends at 400 - 16 - 68 = 316. For the 10 wide end, 26 is raised to 32, which gives
    // 352. An empty {} makes an invalid size, which stands for no end at all.
    const std::vector<Case> cases{
        {"one line, no ends", settings, {}, {}, false, 48, 16, 384},
        {"leading icon and standard gap", settings, {24, 24}, {}, false, 48, 16 + 24 + 16, 384},
        {"options dialog gap of 8 beside a 32 radio", options, {32, 32}, {}, false, 48, 16 + 32 + 8, 384},
        {"trailing switch keeps its gap", settings, {}, {52, 32}, false, 48, 16, 400 - 16 - 52 - 16},
        {"small trailing takes at least 32", settings, {}, {10, 10}, false, 48, 16, 400 - 16 - 32},
        {"subtitle makes two lines", settings, {}, {}, true, twoLines, 16, 384},
        {"developer rows pad 14",
         developer,
         {},
         {},
         false,
         std::max<qreal>(48, bodyLargeLine() + 28),
         16,
         384},
        {"rule rows are at least 54", decoration, {}, {40, 40}, false, 54, 16, 400 - 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ListTileLayout layout =
            layoutListTile(c.metrics, 400, c.leading, c.trailing, QStringLiteral("Title"),
                           c.subtitle ? std::optional<QString>(QStringLiteral("Value")) : std::nullopt);
        // Row heights are rounded up to whole pixels, so the expected value is too; a line height
        // with a fraction would otherwise never match.
        EXPECT_DOUBLE_EQ(layout.height, std::ceil(c.height));
        EXPECT_DOUBLE_EQ(layout.title.left(), c.titleLeft);
        EXPECT_DOUBLE_EQ(layout.title.right(), c.titleRight);
        // Ends and text are centred in the row.
        EXPECT_NEAR(layout.title.center().y() + (c.subtitle ? layout.subtitle.height() / 2 : 0),
                    layout.height / 2, 1);
        // Only a row that has this end is checked, since there is no meaningful position for an
        // absent one.
        if (!c.leading.isEmpty()) {
            EXPECT_NEAR(layout.leading.center().y(), layout.height / 2, 0.5);
        }
        if (!c.trailing.isEmpty()) {
            EXPECT_DOUBLE_EQ(layout.trailing.right(), 400 - c.metrics.padding.right());
        }
    }
}

TEST_F(ListItemTest, LongTextsAreCutWithAnEllipsisAtTheirLineLimit)
{
    const QString longText =
        QStringLiteral("A very long setting title that cannot possibly fit into a narrow row");
    ListTileMetrics metrics;
    metrics.padding = QMarginsF(16, 0, 16, 0);
    // With 16 of padding on each side, 168 of the 200 are left for the text. That is too little
    // for the title's single line and for the subtitle's two.
    const ListTileLayout layout =
        layoutListTile(metrics, 200, {}, {}, longText, longText + QStringLiteral(" and more words after it"));
    EXPECT_TRUE(layout.titleText.elided);
    // The line count is asserted first, because the next check indexes into the list.
    ASSERT_EQ(layout.titleText.lines.size(), 1);
    EXPECT_TRUE(layout.titleText.lines[0].endsWith(QChar(0x2026)));
    // The width includes the ellipsis, so the cut must make room for it rather than add it to a
    // full line.
    EXPECT_LE(layout.titleText.width, layout.title.width());
    // The subtitle wraps to its two lines, the second ending the cut.
    EXPECT_TRUE(layout.subtitleText.elided);
    ASSERT_EQ(layout.subtitleText.lines.size(), 2);
    EXPECT_TRUE(layout.subtitleText.lines[1].endsWith(QChar(0x2026)));

    // A short text is left whole; an explicit line break starts a new line.
    const TextBlock whole =
        layoutTextBlock(QStringLiteral("Port\n7890"), style::TextRole::bodyMedium, 200, 2);
    EXPECT_FALSE(whole.elided);
    EXPECT_EQ(whole.lines, (QStringList{QStringLiteral("Port"), QStringLiteral("7890")}));
    // Each line is narrow enough, so only the limit of two lines can cause the cut. An elided text
    // is therefore not the same as one that is too wide.
    const TextBlock cut = layoutTextBlock(QStringLiteral("a\nb\nc"), style::TextRole::bodyMedium, 200, 2);
    EXPECT_TRUE(cut.elided);
    EXPECT_EQ(cut.lines.size(), 2);
}

TEST_F(ListItemTest, PlainRowsReactOnlyWithATapAction)
{
    ListItem quiet({.title = QStringLiteral("Version")});
    // No layout sizes the row here, so it gets the height it would ask for at this width.
    quiet.resize(300, quiet.heightForWidth(300));
    EXPECT_FALSE(quiet.isInteractive());
    EXPECT_EQ(quiet.focusPolicy(), Qt::NoFocus);
    // Has no callback to count; it only shows that a row without an action takes a click without
    // trouble.
    input::click(&quiet);

    int taps = 0;
    ListItem row({.title = QStringLiteral("About"), .onTap = [&] { ++taps; }});
    row.resize(300, row.heightForWidth(300));
    EXPECT_TRUE(row.isInteractive());
    EXPECT_EQ(row.focusPolicy(), Qt::TabFocus);
    input::click(&row);
    EXPECT_EQ(taps, 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return goes through the same action as a click and raises the count from 1 to 2.
    QApplication::sendEvent(&row, &enter);
    EXPECT_EQ(taps, 2);
    // A press that leaves the row is not a tap.
    input::press(&row);
    // y = 300 is far below the row, so the release falls outside it and the count must not move.
    input::release(&row, QPoint(5, 300));
    EXPECT_EQ(taps, 2);
}

TEST_F(ListItemTest, SwitchRowsFlipFromTheRowAndTheSwitchAlike)
{
    std::vector<bool> reported;
    // A switch delegate takes the trailing place for its own control, so a widget passed in the
    // options is not shown.
    auto *ownTrailing = new QLabel(QStringLiteral("unused"));
    ListItem row({.title = QStringLiteral("Allow LAN"), .trailing = ownTrailing},
                 SwitchDelegate{false, [&](bool on) { reported.push_back(on); }});
    row.resize(320, row.heightForWidth(320));
    row.show();
    ASSERT_NE(row.switchControl(), nullptr);
    EXPECT_FALSE(ownTrailing->isVisible());
    EXPECT_TRUE(row.switchControl()->isVisible());

    // Aims at the left part of the row, away from the switch, to show that the row's body works
    // too.
    input::click(&row, QPoint(20, row.height() / 2));
    input::click(row.switchControl());
    // Both clicks report true because each offers the opposite of the delegate's value, which is
    // still false. Had the row stored the first change, the second report would be false.
    EXPECT_EQ(reported, (std::vector<bool>{true, true}));
    // The row keeps no value: only a new delegate moves the switch.
    EXPECT_FALSE(row.switchControl()->value());
    // This is how a caller confirms a change: it hands over a delegate with the new value. The
    // next click then reports false.
    row.setDelegate(SwitchDelegate{true, [&](bool on) { reported.push_back(on); }});
    EXPECT_TRUE(row.switchControl()->value());
    input::click(&row, QPoint(20, row.height() / 2));
    EXPECT_EQ(reported.back(), false);
}

TEST_F(ListItemTest, RadioRowsTakeTheirSelectionFromTheEnclosingGroup)
{
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    std::vector<std::optional<int>> changes;
    // The group sits on the host, above the rows, and starts at 2. The rows are not given the
    // group; they find it through their parents.
    auto *group = new RadioGroup<int>(&host, 2, [&](std::optional<int> value) { changes.push_back(value); });
    int labelTaps = 0;
    std::vector<ListItem *> rows;
    for (int value : {1, 2, 3}) {
        auto *row = new ListItem({.title = QString::number(value)},
                                 RadioDelegate<int>{value, [&labelTaps] { ++labelTaps; }});
        column->addWidget(row);
        rows.push_back(row);
    }
    host.resize(300, 300);
    host.show();
    // Lets the column place its rows before they are clicked, as the click positions depend on
    // their size.
    QApplication::processEvents();

    EXPECT_FALSE(rows[0]->radioControl()->isSelected());
    EXPECT_TRUE(rows[1]->radioControl()->isSelected());
    // The radio of the selected option reports none (toggleable); another radio reports its value.
    input::click(rows[1]->radioControl());
    input::click(rows[2]->radioControl());
    // The callback takes an optional so that clearing the selection can be told from choosing a
    // value.
    EXPECT_EQ(changes, (std::vector<std::optional<int>>{std::nullopt, 3}));
    // A tap on the row itself is the row's own action, not a selection.
    input::click(rows[0], QPoint(rows[0]->width() - 10, rows[0]->height() / 2));
    EXPECT_EQ(labelTaps, 1);
    // The tap near the right edge ran the delegate's own action and added nothing to the group's
    // two reports.
    EXPECT_EQ(changes.size(), 2u);

    // Changing the group's value must reach rows that already exist; none of them is rebuilt or
    // given a new delegate.
    group->setGroupValue(3);
    EXPECT_TRUE(rows[2]->radioControl()->isSelected());
    EXPECT_FALSE(rows[1]->radioControl()->isSelected());
}

TEST_F(ListItemTest, InputRowsHandTheDialogResultToTheCaller)
{
    std::vector<InputDialogRequest> requests;
    // Empty at first, which is what the presenter returns for a dismissed dialog. It is captured
    // by reference, so changing it between clicks changes the next answer.
    std::optional<QString> answer;
    presenter.showInputDialog = [&](QWidget *,
                                    InputDialogRequest request) -> QCoro::Task<std::optional<QString>> {
        requests.push_back(request);
        co_return answer;
    };
    std::vector<std::optional<QString>> results;
    // The fields are filled by position; the request checks at the end of the test show which is
    // the title, value, suffix, length limit and reset value.
    InputDelegate delegate{QStringLiteral("Port"),
                           QStringLiteral("7890"),
                           QStringLiteral("s"),
                           [&](std::optional<QString> value) { results.push_back(value); },
                           {},
                           5,
                           QStringLiteral("7890")};
    ListItem row({.title = QStringLiteral("Mixed port"), .subtitle = QStringLiteral("7890")}, delegate);
    row.resize(300, row.heightForWidth(300));

    input::click(&row);
    answer = QStringLiteral("7891");
    input::click(&row);
    QApplication::processEvents();
    // A dismissed dialog reports none; every dialog reports exactly once.
    EXPECT_EQ(results, (std::vector<std::optional<QString>>{std::nullopt, QStringLiteral("7891")}));
    // Guards the indexing below, and shows that each click asked for one dialog.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].title, QStringLiteral("Port"));
    EXPECT_EQ(requests[0].value, QStringLiteral("7890"));
    EXPECT_EQ(requests[0].suffixText, QStringLiteral("s"));
    EXPECT_EQ(requests[0].maxLength, 5);
    EXPECT_EQ(requests[0].resetValue, QStringLiteral("7890"));
    EXPECT_TRUE(requests[0].validateOnUserInteraction);
}

TEST_F(ListItemTest, ARowGoneBeforeItsDialogClosedReportsNothing)
{
    presenter.showInputDialog = [](QWidget *, InputDialogRequest) -> QCoro::Task<std::optional<QString>> {
        // Keeps the dialog open for a while, so the test can destroy the row while the coroutine
        // is still waiting.
        co_await appClock().delay(100ms);
        co_return QStringLiteral("late");
    };
    int reports = 0;
    // Held by pointer, because the row has to be destroyed in the middle of the test, not at its
    // end.
    auto row =
        std::make_unique<ListItem>(ListItemOptions{.title = QStringLiteral("Name")},
                                   InputDelegate{.onChanged = [&](std::optional<QString>) { ++reports; }});
    row->resize(300, 48);
    input::click(row.get());
    row.reset();
    // Runs past the 100 ms delay, so the late answer really does arrive. A count of 0 then means
    // it was dropped, not that it was still pending.
    advance(200ms);
    EXPECT_EQ(reports, 0);
}

TEST_F(ListItemTest, TapsWhileTheRowsDialogShowsOpenNoSecondOne)
{
    int shown = 0;
    presenter.showInputDialog = [&](QWidget *, InputDialogRequest) -> QCoro::Task<std::optional<QString>> {
        // Counted before the wait, so a second dialog would show up as soon as it opened.
        ++shown;
        co_await appClock().delay(100ms);
        co_return QStringLiteral("8080");
    };
    std::vector<std::optional<QString>> results;
    ListItem row({.title = QStringLiteral("Port")},
                 InputDelegate{.onChanged = [&](std::optional<QString> value) { results.push_back(value); }});
    row.resize(300, 48);
    // A double click, and Enter on top of it: one dialog, one result.
    input::click(&row);
    input::click(&row);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The third request at the same moment, through the keyboard, so the guard must cover both
    // ways of opening the dialog.
    QApplication::sendEvent(&row, &enter);
    advance(200ms);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(results, (std::vector<std::optional<QString>>{QStringLiteral("8080")}));
    // Once it has closed, the row opens it again.
    input::click(&row);
    // Time has to pass here as well: the count of 2 shows that the block ends with the dialog, and
    // the second one is finished before the locals go away.
    advance(200ms);
    EXPECT_EQ(shown, 2);
}

// The dialog knows only texts and positions. The row translates both ways: the current option
// becomes an index in the request, and the returned index becomes an option again.
TEST_F(ListItemTest, OptionsRowsMapTheChosenIndexBackToTheOption)
{
    enum class Mode { rule, global, direct };
    std::vector<OptionsDialogRequest> requests;
    // Index 2 is Mode::direct. Resetting it before the second click stands for a dismissed dialog,
    // which must give none rather than some default option.
    std::optional<int> answer = 2;
    presenter.showOptionsDialog = [&](QWidget *,
                                      OptionsDialogRequest request) -> QCoro::Task<std::optional<int>> {
        requests.push_back(request);
        co_return answer;
    };
    std::vector<std::optional<Mode>> results;
    // In order: the options, the title, the current one, the function that makes the text for an
    // option, and the callback.
    OptionsDelegate<Mode> delegate{{Mode::rule, Mode::global, Mode::direct},
                                   QStringLiteral("Mode"),
                                   Mode::global,
                                   [](const Mode &mode) { return QString::number(int(mode)); },
                                   [&](std::optional<Mode> mode) { results.push_back(mode); }};
    ListItem row({.title = QStringLiteral("Mode")}, delegate);
    row.resize(300, 48);
    input::click(&row);
    answer.reset();
    input::click(&row);
    QApplication::processEvents();
    EXPECT_EQ(results, (std::vector<std::optional<Mode>>{Mode::direct, std::nullopt}));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].options,
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    // Mode::global is the second option, so its index is 1.
    EXPECT_EQ(requests[0].value, 1);
    EXPECT_EQ(requests[0].title, QStringLiteral("Mode"));
}

TEST_F(ListItemTest, OpenRowsFollowTheViewModeAtTheMomentOfTheTap)
{
    bool mobile = true;
    std::vector<std::pair<QString, OpenViewRequest>> opened;
    // Asked on each tap, not when the row is built. The variable is captured by reference, so
    // flipping it between clicks sends the same row down the other path.
    presenter.isMobileView = [&] { return mobile; };
    presenter.openContainer = [&](QWidget *,
                                  OpenViewRequest request) -> QCoro::Task<std::optional<QVariant>> {
        opened.emplace_back(QStringLiteral("container"), request);
        // Views return an untyped QVariant; the row has to unpack it into the delegate's
        // QStringList before reporting.
        co_return QVariant(QStringList{QStringLiteral("a.com")});
    };
    presenter.showExtend = [&](QWidget *, OpenViewRequest request) -> QCoro::Task<std::optional<QVariant>> {
        opened.emplace_back(QStringLiteral("extend"), request);
        co_return std::nullopt;
    };
    std::vector<std::optional<QStringList>> results;
    // By position: the function that builds the page, the maximum width of 400, blur off,
    // forceFull on, and the callback. The request checks below confirm that these values are
    // passed on unchanged.
    OpenDelegate<QStringList> delegate{[](SheetType) { return new QWidget; }, 400, false, true,
                                       [&](std::optional<QStringList> list) { results.push_back(list); }};
    ListItem row({.title = QStringLiteral("Bypass domain")}, delegate);
    row.resize(300, 48);

    input::click(&row);
    mobile = false;
    input::click(&row);
    QApplication::processEvents();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, QStringLiteral("container"));
    EXPECT_EQ(opened[1].first, QStringLiteral("extend"));
    EXPECT_EQ(opened[1].second.maxWidth, 400);
    EXPECT_FALSE(opened[1].second.blur);
    EXPECT_TRUE(opened[1].second.forceFull);
    // The first result is the list from the container. The second is none, because the extended
    // view closed without a value, and it is still reported.
    EXPECT_EQ(results,
              (std::vector<std::optional<QStringList>>{QStringList{QStringLiteral("a.com")}, std::nullopt}));
}

} // namespace
