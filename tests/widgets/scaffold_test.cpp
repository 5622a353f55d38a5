/*
 * Exercises CommonScaffold from outside: its action row, search mode, keyword list, loading line
 * and the order in which it is torn down. Tests that build their frame with makeScaffold share two
 * lists, filled by the frame's callbacks, so they act on the widget and then read the newest entry
 * or how far a list has grown. Effects that may arrive on a later turn of the event loop are read
 * after advance(). The closing test works differently: it deletes page and sheet frames and lets
 * the body's destructor record whether its action was still alive.
 */
#include "widget_fixture.h"
#include "widgets/icon_button.h"
#include "widgets/pop_scope.h"
#include "widgets/progress_line.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <memory>

namespace {

class ScaffoldTest : public WidgetTest
{
  protected:
    // A scaffold with a search state that records what it is told.
    std::unique_ptr<CommonScaffold> makeScaffold(bool autoAddSearch, bool withSearch = true)
    {
        ScaffoldOptions options;
        options.title = QStringLiteral("Logs");
        options.body = new QLabel(QStringLiteral("body"));
        options.actions = {new QLabel(QStringLiteral("A")), new QLabel(QStringLiteral("B"))};
        // Without a search state autoAddSearch has no effect, since it is only passed on through
        // that state.
        if (withSearch)
            options.searchState = AppBarSearchState::make(
                [this](const QString &text) { searches.append(text); }, autoAddSearch);
        // Both callbacks capture the fixture, so a scaffold must not outlive it; the tests hold
        // theirs in locals, which go first.
        options.onKeywordsUpdate = [this](const QStringList &keywords) { reports.append(keywords); };
        auto scaffold = std::make_unique<CommonScaffold>(options);
        scaffold->resize(500, 400);
        scaffold->show();
        // Gives queued work a turn, so the first keyword report is already in the list when a test
        // starts counting.
        advance(0ms);
        return scaffold;
    }

    QStringList searches;
    QList<QStringList> reports;
};

TEST_F(ScaffoldTest, ActionsAreSpacedWithATrailingGap)
{
    QWidget host;
    auto *row = new QHBoxLayout(&host);
    genActions(row, {new QLabel(QStringLiteral("a")), new QLabel(QStringLiteral("b")),
                     new QLabel(QStringLiteral("c"))});
    // Each action is followed by a spacer: widgets at 0, 2 and 4, spacers at 1, 3 and 5. The gap
    // after an action is 4 wide, the one that ends the row 8.
    ASSERT_EQ(row->count(), 6);
    EXPECT_EQ(row->itemAt(1)->spacerItem()->sizeHint().width(), 4);
    EXPECT_EQ(row->itemAt(5)->spacerItem()->sizeHint().width(), 8);

    QWidget empty;
    auto *none = new QHBoxLayout(&empty);
    // An empty list still leaves the closing gap, so the row holds one spacer and nothing else.
    genActions(none, {}, 8);
    ASSERT_EQ(none->count(), 1);
    EXPECT_EQ(none->itemAt(0)->spacerItem()->sizeHint().width(), 8);
}

TEST_F(ScaffoldTest, PaintsBarBodyAndLoadingLine)
{
    auto scaffold = makeScaffold(true);
    EXPECT_EQ(scaffold->appBar()->height(), 56);
    EXPECT_FALSE(scaffold->loadingLine()->isVisible());
    scaffold->setLoading(true);
    EXPECT_TRUE(scaffold->loadingLine()->isVisible());
    EXPECT_TRUE(scaffold->loadingLine()->isAnimating());
    // The line is animated, so it gets time to move into view before its colour is looked for in
    // the picture.
    advance(500ms);
    EXPECT_TRUE(contains(render(*scaffold), style::Theme::current().colors().primary));
    scaffold->setLoading(false);
    // No time passes after setLoading(false), so the animation has to stop within the call itself.
    EXPECT_FALSE(scaffold->loadingLine()->isAnimating());
}

TEST_F(ScaffoldTest, SearchButtonOnlyWhenOffered)
{
    // The button shows only when a state exists and asks for it. In the other two cases it is
    // hidden but still there, as the calls through the pointer need; with a supplied bar it is
    // null instead.
    EXPECT_TRUE(makeScaffold(true)->searchButton()->isVisible());
    EXPECT_FALSE(makeScaffold(false)->searchButton()->isVisible());
    EXPECT_FALSE(makeScaffold(true, false)->searchButton()->isVisible());
}

TEST_F(ScaffoldTest, CloseClearsTheTextFirstThenLeavesSearch)
{
    auto scaffold = makeScaffold(true);
    input::click(scaffold->searchButton());
    ASSERT_TRUE(scaffold->isSearching());
    EXPECT_TRUE(scaffold->searchField()->isVisible());
    EXPECT_FALSE(scaffold->searchButton()->isVisible());
    EXPECT_TRUE(scaffold->closeButton()->isVisible());
    EXPECT_EQ(scaffold->searchField()->maxLength(), 256);

    input::type(scaffold->searchField(), QStringLiteral("dns"));
    EXPECT_EQ(searches.last(), QStringLiteral("dns"));
    // Typing may report more than once, so the count is taken here and later checks are relative
    // to it. The first close adds exactly one report, the empty text; the second finds the field
    // already empty, leaves search mode and adds none.
    const int before = searches.size();
    input::click(scaffold->closeButton());
    EXPECT_TRUE(scaffold->isSearching());
    EXPECT_TRUE(scaffold->searchField()->text().isEmpty());
    ASSERT_EQ(searches.size(), before + 1);
    EXPECT_EQ(searches.last(), QString());

    input::click(scaffold->closeButton());
    EXPECT_FALSE(scaffold->isSearching());
    EXPECT_EQ(searches.size(), before + 1);
}

TEST_F(ScaffoldTest, BackDuringSearchLeavesSearchAndKeepsThePage)
{
    auto scaffold = makeScaffold(true);
    int pops = 0;
    // False means the request was not held back. The check of pops further down covers this call
    // and the one made during search: neither runs the callback.
    EXPECT_FALSE(CommonPopScope::interceptBack(scaffold.get(), [&pops] { ++pops; }));

    scaffold->handleExitSearching(); // outside search mode: nothing
    EXPECT_TRUE(searches.isEmpty());

    input::click(scaffold->searchButton());
    input::type(scaffold->searchField(), QStringLiteral("x"));
    // The block on the system's back is read a turn after search is entered, and again a turn
    // after it is left, so it need not change within the click.
    advance(0ms);
    EXPECT_TRUE(SystemBackBlock::isBackBlocked());
    // Unlike the close button, one back request does both steps even with text in the field: it
    // reports the empty text and ends the search.
    EXPECT_TRUE(CommonPopScope::interceptBack(scaffold.get(), [&pops] { ++pops; }));
    advance(0ms);
    EXPECT_FALSE(scaffold->isSearching());
    EXPECT_EQ(searches.last(), QString());
    EXPECT_EQ(pops, 0);
    EXPECT_FALSE(SystemBackBlock::isBackBlocked());

    // Outside search mode the request passes through to the navigator.
    EXPECT_FALSE(CommonPopScope::interceptBack(scaffold.get(), [&pops] { ++pops; }));
}

TEST_F(ScaffoldTest, KeywordsAreReportedAfterEachChange)
{
    auto scaffold = makeScaffold(false);
    // Building the frame reports once by itself, with an empty list, before any keyword is added.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().isEmpty());
    EXPECT_FALSE(scaffold->keywordArea()->isVisible());

    scaffold->addKeyword(QStringLiteral("google"));
    scaffold->addKeyword(QStringLiteral("dns"));
    advance(0ms);
    // Keywords keep the order in which they were added. Only the newest report is compared, so two
    // additions in one turn may give one report or two.
    EXPECT_EQ(reports.last(), (QStringList{QStringLiteral("google"), QStringLiteral("dns")}));
    EXPECT_TRUE(scaffold->keywordArea()->isVisible());
    const int count = reports.size();

    // A keyword already listed changes nothing and reports nothing.
    scaffold->addKeyword(QStringLiteral("dns"));
    advance(0ms);
    EXPECT_EQ(reports.size(), count);

    scaffold->removeKeyword(QStringLiteral("google"));
    scaffold->removeKeyword(QStringLiteral("dns"));
    advance(0ms);
    EXPECT_TRUE(reports.last().isEmpty());
    EXPECT_FALSE(scaffold->keywordArea()->isVisible());

    // An update of the frame reports again.
    const int afterRemoval = reports.size();
    scaffold->setTitle(QStringLiteral("Logs 2"));
    advance(0ms);
    EXPECT_EQ(reports.size(), afterRemoval + 1);
    EXPECT_EQ(CommonScaffold::of(scaffold->body()), scaffold.get());
}

TEST_F(ScaffoldTest, SuppliedAppBarReplacesTheBuiltOne)
{
    ScaffoldOptions options;
    auto *bar = new QLabel(QStringLiteral("custom bar"));
    options.appBar = bar;
    options.body = new QLabel(QStringLiteral("body"));
    options.title = QStringLiteral("ignored");
    options.isLoading = true;
    options.searchState = AppBarSearchState::make([](const QString &) {}, true);
    CommonScaffold scaffold(options);
    scaffold.resize(400, 300);
    scaffold.show();
    EXPECT_EQ(scaffold.appBar(), bar);
    // A supplied bar leaves no place for the built search button, although the search state here
    // asks for one.
    EXPECT_EQ(scaffold.searchButton(), nullptr);
    EXPECT_TRUE(scaffold.loadingLine()->isVisible());
    // The loading line is a sibling of the bar, not its child, so it works with a bar the frame
    // did not make.
    EXPECT_EQ(scaffold.loadingLine()->parentWidget(), bar->parentWidget());
}

TEST_F(ScaffoldTest, NewSearchStateEndsASearchUnlessItCarriesAQuery)
{
    auto scaffold = makeScaffold(true);
    input::click(scaffold->searchButton());
    ASSERT_TRUE(scaffold->isSearching());
    scaffold->setSearchState(AppBarSearchState::make([](const QString &) {}, true));
    EXPECT_FALSE(scaffold->isSearching());
    // The third argument is the query. A state that carries one opens search mode by itself, here
    // just after the previous state had ended it.
    scaffold->setSearchState(AppBarSearchState::make([](const QString &) {}, true, QStringLiteral("q")));
    EXPECT_TRUE(scaffold->isSearching());
}

} // namespace

namespace {

// A body that, as pages do, reaches the action it handed to the bar while it is taken down.
class BodyUsingItsAction : public QLabel
{
  public:
    // QPointer turns null when the widget is destroyed, so the destructor can ask about the action
    // without touching freed memory.
    explicit BodyUsingItsAction(QWidget *action) : m_action(action) {}
    ~BodyUsingItsAction() override { actionAliveAtBodyEnd = !m_action.isNull(); }

    // Static because the body is gone by the time the test reads it. It has to be reset before
    // each frame, or a true left by an earlier one would hide a failure.
    static inline bool actionAliveAtBodyEnd = false;

  private:
    QPointer<QWidget> m_action;
};

// The bar is made before the body, so Qt would delete it first; the frame takes the body down first.
TEST_F(ScaffoldTest, TheBodyGoesBeforeTheBarThatHoldsItsActions)
{
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet frame" : "page frame");
        BodyUsingItsAction::actionAliveAtBodyEnd = false;
        auto *action = new QLabel(QStringLiteral("refresh"));
        auto *body = new BodyUsingItsAction(action);
        if (sheet) {
            for (const SheetType type : {SheetType::sideSheet, SheetType::bottomSheet, SheetType::page}) {
                BodyUsingItsAction::actionAliveAtBodyEnd = false;
                // Each sheet type needs its own action and body, because the pair goes down with
                // the frame that was given it.
                auto *typedAction = new QLabel(QStringLiteral("refresh"));
                delete new AdaptiveSheetScaffold(type, new BodyUsingItsAction(typedAction), QStringLiteral("T"),
                                                 {typedAction});
                EXPECT_TRUE(BodyUsingItsAction::actionAliveAtBodyEnd);
            }
            // The outer pair was never handed to a frame in this branch, so it is deleted by hand.
            delete body;
            delete action;
            continue;
        }
        ScaffoldOptions options;
        options.title = QStringLiteral("Page");
        options.body = body;
        options.actions = {action};
        delete new CommonScaffold(options);
        EXPECT_TRUE(BodyUsingItsAction::actionAliveAtBodyEnd);
    }
}

} // namespace
