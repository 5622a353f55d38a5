/*
 * Checks how global rules are judged, filtered, edited, selected, moved and shown, against a
 * database created for each test. The fixture seeds rules through a short-lived GlobalRules, opens
 * the view, then compares what the view lists with what a direct query returns. Writes can land
 * later than the call that asks for them, so the tests wait on conditions. Rule dialogs run as
 * coroutines whose task the fixture keeps while the test fills in the fields. The last two tests
 * compare the bar's buttons with those of other list pages.
 */
#include "common/color_scheme.h"
#include "database/database.h"
#include "database/db_fixture.h"
#include "database/rules_dao.h"
#include "database/rules_store.h"
#include "pages/config/scripts_view.h"
#include "pages/views/added_rules_view.h"
#include "pages/views/landing_proxy_view.h"
#include "pages/views/rule_dialog.h"
#include "pages/views/rule_item.h"
#include "providers/setup_state.h"
#include "support_ui/paint_log.h"
#include "support_ui/painted_controls.h"
#include "views_fixture.h"
#include "widgets/card.h"
#include "widgets/dialog_text_button.h"
#include "widgets/empty_state.h"
#include "widgets/icon_button.h"
#include "widgets/list_input_page.h"
#include "widgets/modal_route.h"
#include "widgets/options_dialog.h"
#include "widgets/outlined_text_field.h"
#include "widgets/pop_scope.h"
#include "widgets/sheet_scaffold.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

// Fills just the fields that the tests vary; the others, such as src, noResolve and the provider,
// keep the Rule defaults. Explicit ids let a test compare lists by id alone.
Rule rule(qint64 id, RuleAction action, std::optional<QString> content, std::optional<QString> target)
{
    Rule r;
    r.id = id;
    r.ruleAction = action;
    r.content = std::move(content);
    r.ruleTarget = std::move(target);
    return r;
}

QList<qint64> idsOf(const QList<Rule> &rules)
{
    QList<qint64> ids;
    for (const Rule &r : rules)
        ids.append(r.id);
    return ids;
}

} // namespace

// The view over a database of its own, in a window on the fake clock; dialogs are answered by the test.
class AddedRulesViewTest : public ViewsTest
{
  protected:
    AddedRulesViewTest()
        : database([path = dir.path() + QStringLiteral("/database.sqlite")] { return path; },
                   dbtest::memoryFlag(std::make_shared<dbtest::FlagStore>()))
    {
    }

    // Stores `rules` (top first) and opens the view on them.
    void open(const QList<Rule> &rules = {})
    {
        {
            // Scoped so that the seeding store is gone before the view loads its own copy. Rules
            // are put from last to first because each put lands on top: for {10, 20, 30} the puts
            // run 30, 20, 10, leaving 10 first.
            GlobalRules seed(database);
            EXPECT_TRUE(dbtest::waitUntil([&] { return !seed.isLoading(); }));
            for (auto it = rules.crbegin(); it != rules.crend(); ++it)
                seed.put(*it);
            EXPECT_TRUE(dbtest::waitUntil([&] { return stored().size() == rules.size(); }));
        }
        view = std::make_unique<AddedRulesView>(SheetType::page, database, selection);
        layOut(*view, {420, 720});
        EXPECT_TRUE(dbtest::waitUntil([&] { return idsOf(view->rules()) == idsOf(stored()); }));
    }

    // Runs the query to its end and goes past the view, which makes it the independent side of
    // each comparison.
    QList<Rule> stored() { return testsupport::run(database.rulesDao().queryGlobalRules()); }

    // Waits until the store and the view agree on `ids`.
    bool settlesOn(const QList<qint64> &ids)
    {
        // Both sides are checked in one poll because either may lag: the view may show a change
        // before it is written, or the database may hold it before the view hears of it.
        return dbtest::waitUntil([&] { return idsOf(stored()) == ids && idsOf(view->rules()) == ids; });
    }

    AddOrEditRuleDialog *openDialog(std::optional<Rule> editing = std::nullopt)
    {
        // The task is kept because the coroutine stays suspended until the dialog is answered.
        // emplace drops the previous task, so a test finishes one dialog before it opens the next.
        // Callers check the returned pointer before using it.
        pending.emplace(view->handleAddOrUpdate(std::move(editing)));
        return dialogIn<AddOrEditRuleDialog>(*view);
    }

    // Destruction runs from the bottom up: the pending task, then the view, then the selection and
    // database it uses, and at last the directory that holds the database file. Keep that order
    // when adding members.
    QTemporaryDir dir;
    Database database;
    RuleSelection selection;
    std::unique_ptr<AddedRulesView> view;
    std::optional<QCoro::Task<>> pending;
};

TEST(RuleCheckTest, TargetsAreJudgedWithoutCaseAndSubRulesAlwaysFlagged)
{
    const ColorScheme colors = style::ThemeData{}.colors;
    const QColor green = QColor::fromRgba(harmonize(0xFF4CAF50, colors.primary.rgba()));
    struct Case
    {
        Rule rule;
        bool invalid;
        QColor color;
        QString info;
    };
    Rule subRule = rule(1, RuleAction::SUB_RULE, QStringLiteral("(DOMAIN,a.com)"), std::nullopt);
    Rule namedSubRule = subRule;
    namedSubRule.subRule = QStringLiteral("sub1");
    // The target is compared without case, so "direct" passes, while "Proxy" is none of the
    // accepted targets. With no target, or a sub rule without a name, the message has nothing to
    // put first and begins with a space.
    const std::vector<Case> cases{
        {rule(1, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("direct")), false, green,
         QString()},
        {rule(1, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("MATCH")), false,
         colors.tertiary, QString()},
        {rule(1, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("Proxy")), true, colors.error,
         QStringLiteral("Proxy is an invalid policy")},
        {rule(1, RuleAction::DOMAIN, QStringLiteral("a.com"), std::nullopt), true, colors.error,
         QStringLiteral(" is an invalid policy")},
        {subRule, true, colors.error, QStringLiteral(" is an invalid SUB_RULE")},
        {namedSubRule, true, colors.error, QStringLiteral("sub1 is an invalid SUB_RULE")},
    };
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    for (const Case &c : cases) {
        SCOPED_TRACE(textForm(c.rule).toStdString());
        const RuleCheck check = checkRule(c.rule, colors);
        EXPECT_EQ(check.invalid, c.invalid);
        EXPECT_EQ(check.color, c.color);
        if (c.invalid) {
            EXPECT_EQ(ruleInfoMessage(c.rule), c.info);
        }
    }
    // The harmonised green still reads as green, moved at most a little toward the primary.
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(green.green(), green.blue());
}

TEST(RuleActionFilterTest, EveryWordMustMatchTheKeywordOrTheName)
{
    const QList<RuleAction> all = RuleActionExt::addedRuleActions();
    EXPECT_EQ(filterRuleActions(all, QStringLiteral("  ")), all);
    // The query is split into words and each has to occur in the action's text: "ip cidr" finds
    // SRC_IP_CIDR since both words are in it, and IP_CIDR6 since a word may be part of a longer
    // one. A hyphen or an underscore works as a separator too.
    EXPECT_EQ(filterRuleActions(all, QStringLiteral("ip cidr")),
              (QList<RuleAction>{RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::SRC_IP_CIDR}));
    EXPECT_EQ(filterRuleActions(all, QStringLiteral("process-name")),
              (QList<RuleAction>{RuleAction::PROCESS_NAME, RuleAction::PROCESS_NAME_REGEX}));
    EXPECT_EQ(filterRuleActions(all, QStringLiteral("domain_suffix")),
              QList<RuleAction>{RuleAction::DOMAIN_SUFFIX});
    // No action on offer contains the word, so the result is empty, unlike a blank query, which
    // returns the whole list.
    EXPECT_TRUE(filterRuleActions(all, QStringLiteral("match")).isEmpty());
}

TEST_F(AddedRulesViewTest, WithoutRulesTheEmptyStateStandsAlone)
{
    open();
    auto *stack = view->findChild<QStackedWidget *>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), view->emptyState());
    // The header is hidden while there are no rules, but adding has to stay possible.
    // selectAllButton is null because that button exists just while selecting.
    EXPECT_FALSE(view->header()->isVisible());
    EXPECT_NE(view->addButton(), nullptr);
    EXPECT_EQ(view->selectAllButton(), nullptr);
}

TEST_F(AddedRulesViewTest, ANewRuleGoesOnTopAndAnEditedOneKeepsItsPlaceIdAndProvider)
{
    Rule ruleSet = rule(30, RuleAction::RULE_SET, std::nullopt, QStringLiteral("REJECT"));
    ruleSet.ruleProvider = QStringLiteral("ads");
    open({rule(10, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("DIRECT")),
          rule(20, RuleAction::DOMAIN, QStringLiteral("b.com"), QStringLiteral("DIRECT")), ruleSet});
    const QList<Rule> before = stored();

    AddOrEditRuleDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ruleAction(), RuleAction::DOMAIN);
    EXPECT_EQ(dialog->targetField()->text(), QStringLiteral("DIRECT"));
    // The surrounding spaces are there to show that the content is trimmed before it is stored.
    dialog->contentField()->setText(QStringLiteral("  new.example  "));
    dialog->submit();
    advance(400ms);
    ASSERT_EQ(stored().size(), 4);
    const qint64 added = stored().first().id;
    ASSERT_TRUE(settlesOn({added, 10, 20, 30}));
    EXPECT_EQ(stored().first().content, std::optional<QString>(QStringLiteral("new.example")));

    dialog = openDialog(view->rules()[2]);
    ASSERT_NE(dialog, nullptr);
    dialog->targetField()->setText(QStringLiteral("REJECT"));
    dialog->submit();
    advance(400ms);
    // An edit leaves the ids and their order as they were, so settlesOn alone could succeed before
    // the write. Waiting for the new target first makes sure the edit has arrived.
    ASSERT_TRUE(dbtest::waitUntil([&] { return stored()[2].ruleTarget == QStringLiteral("REJECT"); }));
    ASSERT_TRUE(settlesOn({added, 10, 20, 30}));
    // The added rule shifted the others by one: index 2 is now id 20, which was before[1]. Equal
    // order values show that the edit did not give the rule a new place.
    EXPECT_EQ(stored()[2].order, before[1].order);

    // A rule set named only by its provider is edited without typing a content, and keeps the provider.
    dialog = openDialog(view->rules()[3]);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ruleAction(), RuleAction::RULE_SET);
    EXPECT_TRUE(dialog->contentField()->text().isEmpty());
    dialog->targetField()->setText(QStringLiteral("DIRECT"));
    dialog->submit();
    advance(400ms);
    ASSERT_TRUE(dbtest::waitUntil([&] { return stored()[3].ruleTarget == QStringLiteral("DIRECT"); }));
    EXPECT_EQ(stored()[3].ruleProvider, std::optional<QString>(QStringLiteral("ads")));
    EXPECT_EQ(stored()[3].order, before[2].order);
}

TEST_F(AddedRulesViewTest, BlankFieldsKeepTheDialogOpen)
{
    open();
    struct Case
    {
        QString content;
        QString target;
        std::optional<QString> contentError;
        std::optional<QString> targetError;
    };
    const std::vector<Case> cases{
        {QStringLiteral("   "), QStringLiteral("DIRECT"), QStringLiteral("Content cannot be empty"),
         std::nullopt},
        {QStringLiteral("a.com"), QStringLiteral(" "), std::nullopt,
         QStringLiteral("Rule target cannot be empty")},
        {QString(), QString(), QStringLiteral("Content cannot be empty"),
         QStringLiteral("Rule target cannot be empty")},
    };
    AddOrEditRuleDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // All rows use the same dialog, so the second also shows that a corrected content loses the
    // error the first one gave it. validatedRule updates the error texts as a side effect, hence
    // it is called before they are read.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.toStdString() + "|" + c.target.toStdString());
        dialog->contentField()->setText(c.content);
        dialog->targetField()->setText(c.target);
        EXPECT_FALSE(dialog->validatedRule().has_value());
        EXPECT_EQ(dialog->contentField()->errorText(), c.contentError);
        EXPECT_EQ(dialog->targetField()->errorText(), c.targetError);
    }
    // The last row left both fields blank, so submit has to refuse: the dialog is still there
    // after the time it would take to close, and nothing is stored.
    dialog->submit();
    advance(400ms);
    EXPECT_NE(view->findChild<AddOrEditRuleDialog *>(), nullptr);
    EXPECT_TRUE(stored().isEmpty());
}

// The rule type is a tonal filled button: its pill painted in the secondary container colour.
TEST_F(AddedRulesViewTest, TheRuleTypeIsATonalFilledButton)
{
    open();
    AddOrEditRuleDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QAbstractButton *type = dialog->actionButton();
    // Wider than high, the pill has its rounded ends at the left and right. At mid-height the left
    // end reaches the widget's edge, so a point 3 px in is fill and not corner.
    ASSERT_GT(type->width(), type->height());
    const QImage painted = type->grab().toImage();
    // Inside its rounded start, before the label.
    const QPoint inside(3, type->height() / 2);
    EXPECT_EQ(painted.pixelColor(inside).rgb(), style::Theme::current().colors().secondaryContainer.rgb());
}

TEST_F(AddedRulesViewTest, OptionCardsFollowTheTypeAndAHiddenFlagStaysSet)
{
    open();
    AddOrEditRuleDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->sourceIpCard(), nullptr);

    // The type is chosen through the searchable picker.
    auto choosing = dialog->chooseAction();
    advance(400ms);
    auto *picker = view->findChild<RuleActionPicker *>();
    ASSERT_NE(picker, nullptr);
    // Several actions contain "ip-cidr", so the first one shown is checked before row 0 is chosen.
    // The list's signal is emitted directly in place of a click.
    picker->searchField()->setText(QStringLiteral("ip-cidr"));
    ASSERT_EQ(picker->shown().first(), RuleAction::IP_CIDR);
    Q_EMIT picker->list()->rowChosen(0);
    advance(400ms);
    EXPECT_EQ(dialog->ruleAction(), RuleAction::IP_CIDR);
    EXPECT_EQ(dialog->actionButton()->text(), QStringLiteral("IP-CIDR"));
    ASSERT_NE(dialog->sourceIpCard(), nullptr);
    ASSERT_NE(dialog->noResolveCard(), nullptr);
    dialog->sourceIpCard()->press();
    EXPECT_TRUE(dialog->sourceIpCard()->isSelected());

    // A DOMAIN rule has no source card, but the flag set through it is kept in the dialog and
    // stored on submit. noResolve was not pressed and stays false.
    dialog->setRuleAction(RuleAction::DOMAIN);
    advance(50ms);
    EXPECT_EQ(dialog->sourceIpCard(), nullptr);
    dialog->contentField()->setText(QStringLiteral("10.0.0.0/8"));
    dialog->submit();
    advance(400ms);
    ASSERT_TRUE(dbtest::waitUntil([&] { return stored().size() == 1; }));
    EXPECT_EQ(stored().first().ruleAction, RuleAction::DOMAIN);
    EXPECT_TRUE(stored().first().src);
    EXPECT_FALSE(stored().first().noResolve);
}

TEST_F(AddedRulesViewTest, SelectionDeleteAndBack)
{
    open({rule(10, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("DIRECT")),
          rule(20, RuleAction::DOMAIN, QStringLiteral("b.com"), QStringLiteral("DIRECT")),
          rule(30, RuleAction::DOMAIN, QStringLiteral("c.com"), QStringLiteral("DIRECT"))});
    view->handleSelected(20);
    EXPECT_TRUE(view->isSelecting());
    ASSERT_NE(view->deleteButton(), nullptr);
    ASSERT_NE(view->selectAllButton(), nullptr);
    // The bar swaps its buttons when a selection starts or ends, so each button is fetched again
    // after such a change and may be null.
    EXPECT_EQ(view->addButton(), nullptr);

    view->handleSelectAll();
    EXPECT_EQ(view->selectedIds(), (QSet<qint64>{10, 20, 30}));
    // Everything selected already: "Select all" clears.
    view->handleSelectAll();
    EXPECT_FALSE(view->isSelecting());

    // A back request only clears the selection; the view stays.
    view->handleSelected(10);
    bool closed = false;
    // A true result means the request was used up here, so the callback that would close the page
    // is not run.
    EXPECT_TRUE(CommonPopScope::interceptBack(view.get(), [&closed] { closed = true; }));
    advance(50ms);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(view->isSelecting());
    ASSERT_NE(view->addButton(), nullptr);

    // A refused confirmation deletes nothing and keeps the selection.
    view->handleSelected(10);
    view->handleSelected(30);
    answer = false;
    testsupport::run(view->handleDelete());
    EXPECT_EQ(asked.last(), QStringLiteral("Are you sure you want to delete the selected Smart?"));
    EXPECT_EQ(titles.last(), QStringLiteral("tip"));
    EXPECT_EQ(view->selectedIds(), (QSet<qint64>{10, 30}));
    EXPECT_EQ(stored().size(), 3);

    answer = true;
    testsupport::run(view->handleDelete());
    EXPECT_FALSE(view->isSelecting());
    ASSERT_TRUE(settlesOn({20}));

    // Another view of the same rules starts with nothing selected.
    view->handleSelected(20);
    // Built while 20 is still selected in the first view and given the same RuleSelection, so the
    // check shows that ids chosen in one view do not carry over to the next.
    AddedRulesView other(SheetType::page, database, selection);
    EXPECT_FALSE(other.isSelecting());
}

// The bar's buttons in their compact styles: "Add" tonal filled; while selecting, the delete icon on a
// tonal disc and "Select all" filled.
TEST_F(AddedRulesViewTest, TheBarsButtonsAreFilledTonalOrFilled)
{
    open({rule(10, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("DIRECT"))});
    const ColorScheme &colors = style::Theme::current().colors();
    // Laid out in the bar at the compact height.
    const auto compact = [](QWidget *button) { return laidOutHigh(button, 32); };
    ASSERT_TRUE(compact(view->addButton()));
    EXPECT_EQ(containerColourOf(view->addButton()).rgb(), colors.secondaryContainer.rgb());
    // Selecting takes the add button away, so its colour has to be read before this.
    view->handleSelected(10);
    ASSERT_TRUE(compact(view->selectAllButton()));
    EXPECT_EQ(containerColourOf(view->selectAllButton()).rgb(), colors.primary.rgb());
    ASSERT_TRUE(compact(view->deleteButton()));
    EXPECT_EQ(containerColourOf(view->deleteButton()).rgb(), colors.secondaryContainer.rgb());
}

TEST_F(AddedRulesViewTest, ADroppedRowMovesInTheStore)
{
    open({rule(10, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("DIRECT")),
          rule(20, RuleAction::DOMAIN, QStringLiteral("b.com"), QStringLiteral("DIRECT")),
          rule(30, RuleAction::DOMAIN, QStringLiteral("c.com"), QStringLiteral("DIRECT"))});
    // The second index is the place after the row has been taken out: moving 0 to 2 removes 10
    // from {10, 20, 30} and inserts it behind 30.
    Q_EMIT view->listView()->moveRequested(0, 2);
    ASSERT_TRUE(settlesOn({20, 30, 10}));
    Q_EMIT view->listView()->moveRequested(2, 0);
    ASSERT_TRUE(settlesOn({10, 20, 30}));
    // Out-of-range drops change nothing.
    Q_EMIT view->listView()->moveRequested(1, 3);
    // The expected order already holds, so settlesOn would succeed at once; the pause gives a
    // wrong move time to show up.
    advance(50ms);
    ASSERT_TRUE(settlesOn({10, 20, 30}));
}

TEST_F(AddedRulesViewTest, AFlaggedRowExplainsItselfAsATip)
{
    Rule sub = rule(20, RuleAction::SUB_RULE, QStringLiteral("(DOMAIN,a.com)"), std::nullopt);
    sub.subRule = QStringLiteral("inner");
    open({rule(10, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("Proxy")), sub});
    testsupport::run(view->showInfo(0));
    EXPECT_EQ(asked.last(), QStringLiteral("Proxy is an invalid policy"));
    EXPECT_EQ(titles.last(), QStringLiteral("tip"));
    testsupport::run(view->showInfo(1));
    EXPECT_EQ(asked.last(), QStringLiteral("inner is an invalid SUB_RULE"));

    // The info button sits on flagged rows only, and a tap on it opens no editor.
    view->listView()->doItemsLayout();
    const QModelIndex first = view->listView()->model()->index(0, 0);
    const QRect rect = view->listView()->visualRect(first);
    // The delegate paints the info button as part of the row, so its place has to be asked for.
    // visualRect and the click below both use viewport coordinates.
    const RuleItemDelegate::Parts parts = view->rowDelegate()->partsOf(rect, first);
    ASSERT_FALSE(parts.info.isNull());
    EXPECT_FALSE(parts.target.isNull());
    Recorder<QModelIndex> info(view->rowDelegate(), &RuleItemDelegate::infoRequested);
    // This signal reports a tap on the row itself, so a count of zero shows that the info tap was
    // not passed on as one.
    Recorder<QModelIndex> pressed(view->rowDelegate(), &ListItemViewDelegate::pressed);
    input::click(view->listView()->viewport(), parts.info.center().toPoint());
    EXPECT_EQ(info.count(), 1);
    EXPECT_EQ(pressed.count(), 0);

    // The keyboard reaches it too: on the current row, a button of its own over the painted one, the next
    // Tab stop after the list, pressed by Space.
    QApplication::setActiveWindow(view->listView()->window());
    view->listView()->setFocus(Qt::TabFocusReason);
    view->listView()->setCurrentIndex(first);
    const QList<QAbstractButton *> buttons = view->listView()->cardButtons();
    ASSERT_FALSE(buttons.isEmpty());
    // The painted part has fractional coordinates; toAlignedRect gives the smallest whole-pixel
    // rectangle around it, which the overlaid button has to match.
    EXPECT_EQ(buttons.first()->geometry(), parts.info.toAlignedRect());
    EXPECT_EQ(buttons.first()->toolTip(), QStringLiteral("Why it is invalid"));
    input::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), buttons.first());
    input::key(Qt::Key_Space);
    EXPECT_EQ(info.count(), 2);
    EXPECT_EQ(pressed.count(), 0);
}

// The bar stands for the view's app-bar actions and is spaced as they are: 4 between the delete button and
// "Select all", and 8 from the last button to the bar's end (the app bar's own gap), none of its own.
TEST_F(AddedRulesViewTest, TheBarsButtonsAreSpacedAsAppBarActions)
{
    open({rule(10, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("DIRECT"))});
    // Both edges are measured in the view's coordinates. `right` is the first pixel past the
    // button, so a difference is the bare gap between two widgets.
    const auto left = [this](QWidget *w) { return w->mapTo(view.get(), QPoint(0, 0)).x(); };
    const auto right = [this](QWidget *w) { return w->mapTo(view.get(), QPoint(w->width(), 0)).x(); };
    ASSERT_TRUE(laidOutHigh(view->addButton(), 32));
    EXPECT_EQ(view->width() - right(view->addButton()), 8);
    view->handleSelected(10);
    ASSERT_TRUE(laidOutHigh(view->selectAllButton(), 32));
    // The two buttons appear with the selection and may not have their final places yet, so the
    // gap is polled. The measured value is printed if it does not reach 4.
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return left(view->selectAllButton()) - right(view->deleteButton()) == 4; },
        std::chrono::seconds(10)))
        << left(view->selectAllButton()) - right(view->deleteButton());
    EXPECT_EQ(view->width() - right(view->selectAllButton()), 8);
}

// The delete icon of a list page's bar has one look wherever it shows (added rules, the scripts): the
// compact icon on a tonal disc, 32 high.
TEST_F(AddedRulesViewTest, EveryDeleteIconIsFilledTonal)
{
    open({rule(10, RuleAction::DOMAIN, QStringLiteral("a.com"), QStringLiteral("DIRECT"))});
    // ScriptsView takes no database argument, unlike AddedRulesView, so the override supplies the
    // test's own database for as long as this object lives.
    const SetupStateDatabaseOverride useDatabase(database);
    const ColorScheme &colors = style::Theme::current().colors();
    view->handleSelected(10);
    auto scripts = std::make_unique<ScriptsView>(store, SheetType::page);
    // The delete button needs a selection to show up. Selecting an id is enough for that; the test
    // stores no script.
    scripts->handleSelected(1);
    layOut(*scripts, {420, 720});
    auto *scriptsDelete = scripts->findChild<QAbstractButton *>(QStringLiteral("scriptsDelete"));
    for (QAbstractButton *remove : {static_cast<QAbstractButton *>(view->deleteButton()), scriptsDelete}) {
        ASSERT_TRUE(remove);
        SCOPED_TRACE(remove->objectName().toStdString());
        ASSERT_TRUE(testsupport::runUntil([&] { return remove->isVisible(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(laidOutHigh(remove, 32));
        EXPECT_EQ(containerColourOf(remove).rgb(), colors.secondaryContainer.rgb());
    }
}

// "Add" has one look wherever a list page shows it (added rules, a list editor, the scripts and the chain
// proxies): the compact tonal filled button, at least 56 wide and 32 high, its label in the label role
// (14 px, medium, which the Latin face draws regular), on the secondary container.
TEST_F(AddedRulesViewTest, EveryAddButtonHasTheOneCompactTonalLook)
{
    open();
    const SetupStateDatabaseOverride useDatabase(database);
    // These services answer at once with an empty load and fixed results, so the chain page can be
    // built without a real store, core or dialog.
    const LandingProxyServices chain{
        .load = []() -> QCoro::Task<LandingProxyLoad> { co_return LandingProxyLoad{}; },
        .save = [](LandingProxyStore) -> QCoro::Task<bool> { co_return true; },
        .restartCore = []() -> QCoro::Task<> { co_return; },
        .edit = [](QWidget *, std::optional<LandingProxyData>)
            -> QCoro::Task<std::optional<LandingProxyData>> { co_return std::nullopt; },
        .confirmDelete = [](QWidget *, QString) -> QCoro::Task<bool> { co_return false; },
    };
    struct Case
    {
        const char *name;
        // Builds the page when its row is reached and passes ownership to the caller, which puts
        // it into a unique_ptr.
        std::function<QWidget *()> page;
        QString button;
    };
    // The first factory releases the fixture's own view and leaves `view` null, so it can run once
    // only, and nothing after it may use the view.
    const Case cases[] = {
        {"added rules", [this] { return view.release(); }, QStringLiteral("addButton")},
        {"list editor",
         [] { return makeListInputPage(QStringLiteral("Domain"), {QStringLiteral("a.com")}, 512); },
         QStringLiteral("addButton")},
        {"scripts", [this] { return new ScriptsView(store, SheetType::page); }, QStringLiteral("scriptsAdd")},
        {"chain proxies", [chain] { return buildLandingProxyView(SheetType::page, chain); },
         QStringLiteral("addButton")},
    };
    const ColorScheme &colors = style::Theme::current().colors();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> page(c.page());
        layOut(*page, {420, 720});
        auto *add = page->findChild<QAbstractButton *>(c.button);
        ASSERT_TRUE(add);
        ASSERT_TRUE(testsupport::runUntil([&] { return add->isVisible(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(laidOutHigh(add, 32));
        EXPECT_GE(add->width(), 56);
        EXPECT_EQ(containerColourOf(add).rgb(), colors.secondaryContainer.rgb());
        // Records what the button draws, so the label, size and weight are those really painted
        // and not those of a style setting. Exactly one text is required before the first is read.
        PaintLog log;
        log.record(add);
        ASSERT_EQ(log.texts.size(), 1);
        EXPECT_EQ(log.texts.first().text, QStringLiteral("Add"));
        EXPECT_NEAR(log.texts.first().pixelSize, 14, 0.01);
        EXPECT_EQ(log.texts.first().font.weight(), style::textWeight(500));
    }
}
