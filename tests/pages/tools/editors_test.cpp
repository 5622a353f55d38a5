/*
 * Drives the settings editors the way a user would and checks both what they show and what they
 * write. The port dialog is tested against the stored Clash config, while the list and map pages
 * are tested by the value they are closed with. Further tests cover the transform that grows a row
 * into its page and the tools view in wide and narrow layouts. The fixtures build on ToolsTest,
 * whose store, anchor, navigator and prepared answers the tests share. Opening, closing and
 * animating take time, so a test advances after such a step before it looks at the result.
 */
#include "manager/navigation.h"
#include "pages/tools/network_items.h"
#include "pages/tools/port_dialog.h"
#include "pages/tools/tools_view.h"
#include "support_ui/painted_controls.h"
#include "tools_fixture.h"
#include "widgets/add_dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/empty_state.h"
#include "widgets/icon_button.h"
#include "widgets/list_input_page.h"
#include "widgets/list_section.h"
#include "widgets/modal_route.h"
#include "widgets/open_container.h"
#include "widgets/outlined_text_field.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"
#include "widgets/window_container.h"

#include <QAbstractButton>
#include <QApplication>
#include <string_view>

namespace {

// What a page was closed with.
struct Closed
{
    // Kept apart from the value, because a page may close with an empty QVariant, which would look
    // the same as a page still open.
    bool done = false;
    QVariant value;
};

// Both parameters are taken by value, so the coroutine's frame owns the task and a share of the
// result even after the caller's scope has ended. The value is written before `done`, so whoever
// sees `done` can read it.
QCoro::Task<> collect(QCoro::Task<QVariant> task, std::shared_ptr<Closed> out)
{
    out->value = co_await std::move(task);
    out->done = true;
}

} // namespace

// ---- the port dialog ----

class PortDialogTest : public ToolsTest
{
  protected:
    // The dialog's task is stored in the fixture, since it finishes only when the dialog closes,
    // long after this returns. Gives null when no route is on top or the top one holds no port
    // dialog.
    PortDialog *open()
    {
        auto showing = showPortDialog(anchor, store);
        shown = std::move(showing);
        advance(300ms);
        auto *route = ModalRoute::topmost(anchor);
        return route ? route->findChild<PortDialog *>() : nullptr;
    }
    static void set(PortDialog *dialog, PortDialog::Field field, const QString &text)
    {
        dialog->field(field)->setText(text);
    }

    QCoro::Task<> shown;
};

TEST_F(PortDialogTest, OpensWithTheMixedPortAloneAndSubmitsAllFive)
{
    // Nothing was stored beforehand, so the defaults show: 7892 for the mixed port and 0 for the
    // four others, whose fields exist but are hidden.
    PortDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field(PortDialog::mixed)->text(), "7892");
    EXPECT_FALSE(dialog->field(PortDialog::mixed)->isHidden());
    for (auto field : {PortDialog::port, PortDialog::socks, PortDialog::redir, PortDialog::tproxy}) {
        EXPECT_TRUE(dialog->field(field)->isHidden());
        EXPECT_EQ(dialog->field(field)->text(), "0");
    }
    // The same button opens and closes the further ports; the second click below hides the SOCKS
    // field again with 7893 in it.
    dialog->expandButton()->click();
    EXPECT_FALSE(dialog->field(PortDialog::socks)->isHidden());
    set(dialog, PortDialog::socks, "7893");
    dialog->expandButton()->click();
    // Typed values survive collapsing.
    EXPECT_EQ(dialog->field(PortDialog::socks)->text(), "7893");
    set(dialog, PortDialog::mixed, "7990");
    const ClashConfig before = patch();
    dialog->submit();
    advance(300ms);
    // Comparing the whole config, not two fields, also proves that submitting leaves all other
    // settings as they were.
    ClashConfig expected = before;
    expected.mixedPort = 7990;
    expected.socksPort = 7893;
    EXPECT_EQ(patch(), expected);
    EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);
}

TEST_F(PortDialogTest, AHiddenFaultOpensTheFurtherPortsAndWritesNothing)
{
    // Stored before opening, as the test never types into the SOCKS field: the 7893 that causes
    // the conflict has to come from the config.
    store.notifier(patchClashConfigProvider).update([](ClashConfig c) {
        c.socksPort = 7893;
        return c;
    });
    PortDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The collapsed SOCKS port still conflicts with the mixed port.
    set(dialog, PortDialog::mixed, "7893");
    const ClashConfig before = patch();
    dialog->submit();
    // One faulty field holds back the whole write. Mixed and SOCKS are both 7893, so both get the
    // message, and the dialog unfolds to make the hidden one visible.
    EXPECT_EQ(patch(), before);
    EXPECT_TRUE(dialog->isExpanded());
    EXPECT_EQ(dialog->field(PortDialog::mixed)->errorText(), QString("Please enter a different port"));
    EXPECT_EQ(dialog->field(PortDialog::socks)->errorText(), QString("Please enter a different port"));

    set(dialog, PortDialog::mixed, "7892");
    set(dialog, PortDialog::redir, "x1");
    // The failed submit left the dialog unfolded, so this click folds it. The assertion after it
    // makes sure that the next unfolding is the work of submit().
    dialog->expandButton()->click();
    ASSERT_FALSE(dialog->isExpanded());
    dialog->submit();
    EXPECT_TRUE(dialog->isExpanded());
    EXPECT_EQ(dialog->field(PortDialog::redir)->errorText(), QString("Redir Port must be a number"));
    EXPECT_EQ(patch(), before);
    // A refused submit leaves the dialog open so that the ports can be corrected.
    EXPECT_NE(ModalRoute::topmost(anchor), nullptr);
}

TEST_F(PortDialogTest, ResetAsksFirstAndADismissedDialogWritesNothing)
{
    store.notifier(patchClashConfigProvider).update([](ClashConfig c) {
        c.mixedPort = 8000;
        c.port = 8001;
        return c;
    });
    const ClashConfig before = patch();
    PortDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    set(dialog, PortDialog::mixed, "9000");
    // `confirm` is the answer the question will get. A refusal must keep both the stored config
    // and the 9000 typed but not submitted.
    confirm = false;
    QCoro::waitFor(dialog->reset());
    EXPECT_EQ(patch(), before);
    EXPECT_EQ(dialog->field(PortDialog::mixed)->text(), "9000");
    confirm = true;
    QCoro::waitFor(dialog->reset());
    advance(300ms);
    // The values come from the defaults, neither from the stored 8000 and 8001 nor from the typed
    // 9000. An accepted reset also closes the dialog.
    EXPECT_EQ(patch().mixedPort, 7892);
    EXPECT_EQ(patch().port, 0);
    EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);

    // A click outside closes without writing.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    set(dialog, PortDialog::mixed, "9100");
    ModalRoute::topmost(anchor)->maybeDismiss();
    advance(300ms);
    // Still the value written by the reset; the 9100 was only in the field.
    EXPECT_EQ(patch().mixedPort, 7892);
}

// ---- the list and map editors ----

class InputPageTest : public ToolsTest
{
  protected:
    // The builder ignores the sheet type and returns the page made by the caller, so the test can
    // hold a pointer to it. The returned record is filled in once the page closes.
    std::shared_ptr<Closed> openPage(CollectionInputPage *made)
    {
        page = made;
        auto out = std::make_shared<Closed>();
        runner = collect(showExtend(
                             anchor, store, [made](SheetType) { return made; }, ExtendProps{.maxWidth = 400}),
                         out);
        advance(400ms);
        return out;
    }
    // Answers the add dialog shown now with `text`.
    AddDialog *addDialog()
    {
        // Only finds the dialog; the test fills it in and submits it. Null when no route is open
        // or the top route is not an add dialog, for instance when only the page itself is
        // showing.
        return ModalRoute::topmost(anchor) ? ModalRoute::topmost(anchor)->findChild<AddDialog *>() : nullptr;
    }

    // Becomes null by itself when the page is deleted on closing, so it must not be dereferenced
    // after that.
    QPointer<CollectionInputPage> page;
    QCoro::Task<> runner;
};

TEST_F(InputPageTest, ADuplicateValueIsRefusedAndAnUnchangedEditIsAccepted)
{
    auto closed = openPage(makeListInputPage("Bypass domain", {"a.example", "b.example"}, 512));
    auto adding = page->add();
    advance(300ms);
    AddDialog *dialog = addDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->valueField()->setText("b.example");
    dialog->submit();
    // A refusal keeps the dialog open, which is why the same pointer takes the corrected text
    // next.
    EXPECT_EQ(dialog->valueField()->errorText(), QString("Current Value already exists"));
    dialog->valueField()->setText("c.example");
    dialog->submit();
    advance(300ms);
    ASSERT_EQ(page->entries().size(), 3);
    EXPECT_EQ(page->entries()[2].value, "c.example");

    // An entry is not a duplicate of itself: resubmitting "a.example" for row 0 must pass the
    // check that refused "b.example" above.
    auto editing = page->edit(0);
    advance(300ms);
    dialog = addDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->valueField()->text(), "a.example");
    dialog->submit();
    advance(300ms);
    EXPECT_EQ(page->entries()[0].value, "a.example");
    // Back hands the list over in its order.
    page->requestBack();
    advance(400ms);
    ASSERT_TRUE(closed->done);
    EXPECT_EQ(closed->value.toStringList(), QStringList({"a.example", "b.example", "c.example"}));
}

TEST_F(InputPageTest, SelectionActionsAndBackClearingTheSelectionFirst)
{
    auto closed = openPage(makeListInputPage("Domain", {"x", "y", "z"}, 512));
    EXPECT_NE(page->addButton(), nullptr);
    // There is nothing to reset while the list is as it was given; the button appears only once an
    // entry is deleted further down.
    EXPECT_EQ(page->resetButton(), nullptr);
    page->toggleSelection(1);
    EXPECT_NE(page->deleteButton(), nullptr);
    EXPECT_NE(page->selectAllButton(), nullptr);
    page->selectAll();
    EXPECT_EQ(page->selection().size(), 3);
    // Select all with everything selected clears the selection.
    page->selectAll();
    EXPECT_TRUE(page->selection().isEmpty());
    page->toggleSelection(0);
    // A tap outside the sheet is a back request: the selection goes, the page stays.
    ModalRoute::topmost(anchor)->maybeDismiss();
    advance(100ms);
    EXPECT_TRUE(page->selection().isEmpty());
    EXPECT_FALSE(closed->done);
    page->toggleSelection(0);
    // Removes "x", leaving two of three entries, and the list now differs from its start.
    page->deleteSelected();
    EXPECT_EQ(page->entries().size(), 2);
    EXPECT_NE(page->resetButton(), nullptr);
    // Reset asks as well: a refusal leaves the two entries, an agreement brings back all three.
    confirm = false;
    QCoro::waitFor(page->reset());
    EXPECT_EQ(page->entries().size(), 2);
    confirm = true;
    QCoro::waitFor(page->reset());
    EXPECT_EQ(page->entries().size(), 3);
    EXPECT_EQ(questions.last(), "The current page has changes, confirm reset?");
    // The same gesture as before, but with nothing selected it now closes the page and hands over
    // the list.
    ModalRoute::topmost(anchor)->maybeDismiss();
    advance(400ms);
    ASSERT_TRUE(closed->done);
    EXPECT_EQ(closed->value.toStringList(), QStringList({"x", "y", "z"}));
}

// The bar's buttons in their compact styles: "Add" tonal filled, "Select all" filled, and the delete and
// reset icons on tonal discs.
TEST_F(InputPageTest, TheBarsButtonsAreFilledTonalOrFilled)
{
    auto closed = openPage(makeListInputPage("Domain", {"x", "y"}, 512));
    const ColorScheme &colors = style::Theme::current().colors();
    // Laid out in the bar at the compact height.
    const auto compact = [](QWidget *button) { return laidOutHigh(button, 32); };
    ASSERT_TRUE(compact(page->addButton()));
    EXPECT_EQ(containerColourOf(page->addButton()).rgb(), colors.secondaryContainer.rgb());
    // The select-all and delete buttons are looked up only after a row is selected, and the reset
    // button only after a deletion, because the bar offers them just in those states.
    page->toggleSelection(0);
    ASSERT_TRUE(compact(page->selectAllButton()));
    EXPECT_EQ(containerColourOf(page->selectAllButton()).rgb(), colors.primary.rgb());
    ASSERT_TRUE(compact(page->deleteButton()));
    EXPECT_EQ(containerColourOf(page->deleteButton()).rgb(), colors.secondaryContainer.rgb());
    page->deleteSelected();
    ASSERT_TRUE(compact(page->resetButton()));
    EXPECT_EQ(containerColourOf(page->resetButton()).rgb(), colors.secondaryContainer.rgb());
}

TEST_F(InputPageTest, ReorderShowsResetUntilTheOrderIsBackAndRepeatsKeepTheirOwnRows)
{
    auto closed = openPage(makeListInputPage("Domain", {"x", "x", "y"}, 512));
    ASSERT_EQ(page->entries().size(), 3);
    page->toggleSelection(0);
    // Two rows hold "x", yet one is selected: the selection goes by row and not by value.
    EXPECT_EQ(page->selection().size(), 1);
    page->toggleSelection(0);
    // The second index is the row's final place. Moving 2 to 0 gives y, x, x, and moving 0 to 2
    // gives x, x, y again, which equals the start and takes the reset button away.
    page->reorder(2, 0);
    EXPECT_NE(page->resetButton(), nullptr);
    page->reorder(0, 2);
    EXPECT_EQ(page->resetButton(), nullptr);
    // Deleting everything shows the empty state, and leaving then hands over an empty list.
    page->selectAll();
    page->deleteSelected();
    EXPECT_FALSE(page->emptyState()->isHidden());
    EXPECT_EQ(page->emptyState()->label(), "No data");
    page->requestBack();
    advance(400ms);
    ASSERT_TRUE(closed->done);
    EXPECT_TRUE(closed->value.toStringList().isEmpty());
}

TEST_F(InputPageTest, MapKeysAreUniqueAndAnEditedEntryCountsAsChanged)
{
    auto closed =
        openPage(makeMapInputPage("Hosts", {{"a", "1.1.1.1"}, {"b", "2.2.2.2"}}, std::nullopt, std::nullopt));
    auto editing = page->edit(0);
    advance(300ms);
    AddDialog *dialog = addDialog();
    ASSERT_NE(dialog, nullptr);
    // The key "b" belongs to the other row and is refused, while the row's own key "a" is
    // accepted.
    dialog->keyField()->setText("b");
    dialog->submit();
    EXPECT_EQ(dialog->keyField()->errorText(), QString("Current Key already exists"));
    dialog->keyField()->setText("a");
    dialog->submit();
    advance(300ms);
    // The submitted entry has the same key and value as before, but the page still counts as
    // changed; the check is not a plain comparison of texts.
    EXPECT_NE(page->resetButton(), nullptr);
    page->requestBack();
    advance(400ms);
    ASSERT_TRUE(closed->done);
    // A map page closes with key and value pairs in row order, so the result is read as
    // TextEntries and not as a string list.
    const TextEntries map = closed->value.value<TextEntries>();
    EXPECT_EQ(map, TextEntries({{"a", "1.1.1.1"}, {"b", "2.2.2.2"}}));
}

TEST_F(InputPageTest, ALongPressDragMovesTheRow)
{
    auto closed = openPage(makeListInputPage("Domain", {"a", "b", "c", "d"}, 512));
    ReorderableListView *view = page->listView();
    QWidget *viewport = view->viewport();
    const QRect first = view->visualRect(view->model()->index(0, 0));
    const QRect third = view->visualRect(view->model()->index(2, 0));
    // Sends a mouse event straight to the viewport, where the view receives its input. `buttons`
    // is what is held after the event, so a release passes NoButton while the button that changed
    // stays the left one.
    const auto send = [viewport](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    // A quick move is no drag.
    send(QEvent::MouseButtonPress, first.center(), Qt::LeftButton);
    send(QEvent::MouseMove, first.center() + QPoint(0, 20), Qt::LeftButton);
    EXPECT_EQ(view->dragRow(), -1);
    send(QEvent::MouseButtonRelease, first.center() + QPoint(0, 20), Qt::NoButton);
    advance(300ms);
    // The press and release may have counted as a tap and opened the edit dialog; it is cleared
    // away so that it cannot get in the way of the drag.
    if (ModalRoute::topmost(anchor) && ModalRoute::topmost(anchor)->findChild<AddDialog *>())
        ModalRoute::topmost(anchor)->maybeDismiss();
    advance(300ms);

    send(QEvent::MouseButtonPress, first.center(), Qt::LeftButton);
    // Moves the test's clock just past the long-press time, so the next move starts a drag without
    // any real waiting.
    clock.advance(ReorderableListView::longPress + 10ms);
    send(QEvent::MouseMove, first.center() + QPoint(0, 10), Qt::LeftButton);
    EXPECT_EQ(view->dragRow(), 0);
    // The row picked up is lifted: it grows to 102 % over a moment.
    EXPECT_DOUBLE_EQ(view->dragScale(), 1.0);
    advance(300ms);
    EXPECT_NEAR(view->dragScale(), 1.02, 1e-9);
    send(QEvent::MouseMove, third.center(), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, third.center(), Qt::NoButton);
    // Row 0 was dropped on the middle of row 2, so "a" takes that place and the two rows between
    // move up: a, b, c, d becomes b, c, a, d.
    EXPECT_EQ(view->dragRow(), -1);
    QStringList order;
    for (const InputEntry &entry : page->entries())
        order << entry.value;
    EXPECT_EQ(order, QStringList({"b", "c", "a", "d"}));
}

// ---- the container transform ----

TEST(ContainerTransform, TheSequencesFollowTheirTimes)
{
    using namespace container_transform;
    // The arguments are the progress, whether it is closing, and whether an opening was
    // interrupted. When opening, the page is unseen at 0.1, half there at 0.3 and full at 0.5.
    EXPECT_DOUBLE_EQ(pageOpacity(0.1, false, false), 0.0);
    EXPECT_NEAR(pageOpacity(0.3, false, false), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(pageOpacity(0.5, false, false), 1.0);
    // Closing keeps the page until 80 % of the way back and has it gone at 60 %.
    EXPECT_DOUBLE_EQ(pageOpacity(0.9, true, false), 1.0);
    // Halfway between 0.8 and 0.6, hence half opaque.
    EXPECT_NEAR(pageOpacity(0.7, true, false), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(pageOpacity(0.5, true, false), 0.0);
    // An interrupted opening retraces its path.
    EXPECT_NEAR(pageOpacity(0.3, true, true), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(growth(0.3, true, true), growth(0.3, false, false));
    // A normal closing runs the curve from its own start: with 0.3 left it has covered 0.7, so the
    // size is one minus the opening's growth at 0.7.
    EXPECT_NEAR(growth(0.3, true, false), 1.0 - growth(0.7, false, false), 1e-9);
    // The growth is eased and not linear; at this point it is already ahead of the elapsed share.
    EXPECT_GT(growth(0.3, false, false), 0.3);
}

class ContainerTest : public ToolsTest
{
};

TEST_F(ContainerTest, ARowInTheNarrowWindowGrowsIntoItsPage)
{
    // The narrow layout is what makes the row open through the container transform and not in a
    // side sheet.
    mobile = true;
    navigator->resize(400, 700);
    auto *row = new ListItem(ListItemOptions{.title = "Row"});
    row->setParent(anchor);
    row->setGeometry(0, 100, 400, 56);
    row->show();
    QWidget *page = nullptr;
    OpenDelegate<QString> open;
    // The outer optional tells whether the callback ran at all, the inner one whether it brought a
    // value.
    std::optional<std::optional<QString>> result;
    open.view = [&page](SheetType) { return page = new QWidget; };
    open.onChanged = [&result](std::optional<QString> value) { result = value; };
    row->setDelegate(std::move(open));
    installSettingsOpeners(store);
    row->tap();
    QCoreApplication::processEvents();
    auto *container = qobject_cast<ContainerTransformPage *>(navigator->topPage());
    ASSERT_NE(container, nullptr);
    // The transform starts from the row's own rectangle, here 56 high and 100 down in the window.
    EXPECT_EQ(container->beginRect(), QRectF(0, 100, 400, 56));
    // The row travels in the container: its own place stays empty, at its size, until it is back.
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(row->geometry(), QRect(0, 100, 400, 56));
    // Early in the transition: the page is partly faded in and the container is already higher
    // than the row, but neither has finished.
    advance(90ms);
    EXPECT_GT(container->currentPageOpacity(), 0.0);
    EXPECT_LT(container->currentPageOpacity(), 1.0);
    EXPECT_GT(container->containerRect().height(), 56);
    advance(300ms);
    EXPECT_EQ(container->containerRect(), QRectF(0, 0, 400, 700));
    EXPECT_EQ(page->geometry(), QRect(0, 0, 400, 700));
    // Closed with a value: the row hears it as the closing starts.
    ASSERT_TRUE(popSheet(page, QVariant(QString("done"))));
    QCoreApplication::processEvents();
    advance(10ms);
    EXPECT_EQ(result, std::optional<std::optional<QString>>(QString("done")));
    EXPECT_TRUE(row->isHidden()) << "still shrinking back into it";
    // Turns null when the page is deleted, which shows that the closed container does not linger
    // after the transition.
    QPointer<ContainerTransformPage> gone(container);
    advance(400ms);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(row->isHidden());

    // Taken away without its closing transition, the page leaves the row shown as well.
    row->tap();
    QCoreApplication::processEvents();
    container = qobject_cast<ContainerTransformPage *>(navigator->topPage());
    ASSERT_NE(container, nullptr);
    advance(400ms);
    EXPECT_TRUE(row->isHidden());
    // Deleting the container directly skips the closing transition, so bringing the row back
    // cannot depend on the animation reaching its end.
    delete container;
    EXPECT_FALSE(row->isHidden());
    // The row's delegate holds references to local variables of this test, so the row must not
    // outlive them under the fixture's anchor.
    delete row;
}

// ---- the language row and the tools view ----

class ToolsViewTest : public ToolsTest
{
  protected:
    // The page builders are registered statically and would stay replaced for later tests; the
    // saved one goes back even when an assertion ended the test early.
    ~ToolsViewTest() override
    {
        if (resourcesBuilder_)
            Navigation::setPageBuilder(PageLabel::resources, *resourcesBuilder_);
    }

    // The Resources page as a bare page frame with its title and its own bar, as the navigation pages
    // come; the program's page comes back when the test ends.
    void standInResourcesPage()
    {
        resourcesBuilder_ = Navigation::pageBuilder(PageLabel::resources);
        Navigation::setPageBuilder(PageLabel::resources, [](QWidget *parent) -> QWidget * {
            ScaffoldOptions options;
            options.title = QStringLiteral("Resources");
            options.body = new QWidget;
            return new CommonScaffold(std::move(options), parent);
        });
    }

  private:
    // Empty unless the test swapped the builder, in which case there is nothing to put back.
    std::optional<PageBuilder> resourcesBuilder_;
};

TEST_F(ToolsViewTest, TheLanguageChoiceStoresTheTagAndADismissalKeepsIt)
{
    std::unique_ptr<ListItem> row(localeItem(store));
    EXPECT_EQ(row->options().subtitle, QString("Default"));
    // One answer for each tap: index 6, then a dismissal, then index 0. Index 6 stores "zh_CN",
    // the dismissal leaves it alone, and index 0 is "Default", which clears the stored locale.
    optionAnswers = {6, std::nullopt, 0};
    tap(row.get());
    ASSERT_EQ(options.size(), 1);
    EXPECT_EQ(options[0].options.size(), 8);
    EXPECT_EQ(options[0].options.first(), "Default");
    EXPECT_EQ(options[0].options[6], QString::fromUtf8("中文简体"));
    EXPECT_EQ(options[0].value, 0);
    EXPECT_EQ(store.read(appSettingProvider).locale, QString("zh_CN"));
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    tap(row.get());
    // The stored tag is mapped back to its place in the list, so the dialog opens with the current
    // choice marked.
    EXPECT_EQ(options[1].value, 6);
    EXPECT_EQ(store.read(appSettingProvider).locale, QString("zh_CN"));
    tap(row.get());
    EXPECT_EQ(store.read(appSettingProvider).locale, std::nullopt);
    EXPECT_EQ(row->options().subtitle, QString("Default"));

    // A stored text of another shape selects nothing and is shown as it is.
    store.notifier(appSettingProvider).update([](AppSettingProps p) {
        p.locale = QString("de_DE_x_y");
        return p;
    });
    EXPECT_EQ(row->options().subtitle, QString("de_DE_x_y"));
    tap(row.get());
    EXPECT_EQ(options.last().value, std::nullopt);
}

TEST_F(ToolsViewTest, SectionsFollowDeveloperMode)
{
    ToolsView view(store);
    view.resize(350, 700);
    view.show();
    QStringList names;
    for (ListItem *row : view.rows())
        names << row->objectName();
    const QStringList settings{"localeItem",         "themeItem",       "configItem",
                               "advancedConfigItem", "applicationItem", "aboutItem"};
    // Only the last six rows are compared, so whatever rows come before the settings do not matter
    // here.
    EXPECT_EQ(names.mid(names.size() - settings.size()), settings) << names.join(",").toStdString();
    store.notifier(appSettingProvider).update([](AppSettingProps p) {
        p.developerMode = true;
        return p;
    });
    names.clear();
    for (ListItem *row : view.rows())
        names << row->objectName();
    // The same view follows the store while it is open: the developer row slips in between the
    // application and about rows.
    EXPECT_EQ(names.mid(names.size() - 3), QStringList({"applicationItem", "developerItem", "aboutItem"}));
}

TEST_F(ToolsViewTest, OpensAsASideSheetAndRowsOpenTheirPages)
{
    installSettingsOpeners(store);
    auto opening = openToolsView(anchor, store);
    advance(400ms);
    auto *route = ModalRoute::topmost(anchor);
    ASSERT_NE(route, nullptr);
    auto *view = route->findChild<ToolsView *>();
    ASSERT_NE(view, nullptr);
    view->row("configItem")->tap();
    advance(400ms);
    // Makes sure a second route lies on top; otherwise the dismissal below would close the tools
    // themselves.
    ASSERT_NE(ModalRoute::topmost(anchor), route);
    EXPECT_NE(ModalRoute::topmost(anchor)->findChild<QWidget *>("configView"), nullptr);
    ModalRoute::topmost(anchor)->maybeDismiss();
    advance(400ms);
    view->row("themeItem")->tap();
    advance(400ms);
    EXPECT_NE(ModalRoute::topmost(anchor)->findChild<QWidget *>("toolsPlaceholder"), nullptr);
}

TEST_F(ToolsViewTest, APageOfTheMoreBlockKeepsItsOwnBarAlone)
{
    // The navigation pages (resources, logs) are page frames with their title: shown as they are, with
    // the way back in their own bar, never under a second bar repeating the title.
    standInResourcesPage();
    auto opening = openToolsView(anchor, store);
    advance(400ms);
    ModalRoute *tools = ModalRoute::topmost(anchor);
    ASSERT_NE(tools, nullptr);
    auto *view = tools->findChild<ToolsView *>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->row("more_resources"), nullptr);
    view->row("more_resources")->tap();
    advance(400ms);
    ModalRoute *sheet = ModalRoute::topmost(anchor);
    ASSERT_NE(sheet, tools);
    EXPECT_EQ(sheet->findChild<AdaptiveSheetScaffold *>(), nullptr);
    const QList<CommonScaffold *> frames = sheet->findChildren<CommonScaffold *>();
    // Exactly one page frame and no sheet scaffold around it means there is one bar with one
    // title.
    ASSERT_EQ(frames.size(), 1);
    // As wide as the row lets it be, like every settings page.
    auto *side = qobject_cast<ModalSideSheetRoute *>(sheet);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->sheet()->width(), 400);
    ASSERT_NE(frames.first()->backButton(), nullptr);
    EXPECT_TRUE(frames.first()->backButton()->isVisibleTo(frames.first()));
}

TEST_F(ToolsViewTest, APageOfTheMoreBlockGrownIntoTheNarrowLayoutCanBeLeft)
{
    // In the narrow layout the Tools are a page and their rows grow into pages over it: a navigation
    // page brought as it is shows the back arrow in its own bar, and the arrow leaves it.
    standInResourcesPage();
    // The flag, the navigator's size and the stored view size all have to say narrow, as the code
    // may ask any of them.
    mobile = true;
    navigator->resize(400, 720);
    store.notifier(viewSizeProvider).setValue(QSizeF(400, 720));
    auto opening = openToolsView(anchor, store);
    advance(400ms);
    ASSERT_EQ(navigator->depth(), 1);
    auto *view = qobject_cast<ToolsView *>(navigator->topPage());
    // The page on top may be the tools view itself or a frame around it, so both are tried.
    if (!view)
        view = navigator->topPage()->findChild<ToolsView *>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->row("more_resources"), nullptr);
    view->row("more_resources")->tap();
    advance(600ms);
    ASSERT_EQ(navigator->depth(), 2);
    // The page was pushed onto the navigator, raising its depth from 1 to 2, and no sheet was
    // opened over it.
    EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);
    const QList<CommonScaffold *> frames = navigator->topPage()->findChildren<CommonScaffold *>();
    ASSERT_EQ(frames.size(), 1);
    QAbstractButton *back = frames.first()->backButton();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisibleTo(frames.first()));
    back->click();
    advance(600ms);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(ToolsViewTest, NarrowedUnderTheOpenSheetItsRowsStillOpenTheirPages)
{
    // As in the program: the sheets lie over the window's body, beside the navigator, not on it.
    WindowContainer window;
    // The fixture gives up its pointer and will no longer delete the navigator, which now belongs
    // in the window. `pages` is kept to check its depth.
    BaseNavigator *pages = navigator.release();
    window.setPageArea(pages);
    window.resize(1100, 720);
    window.show();
    auto opening = openToolsView(anchor, store);
    advance(400ms);
    ModalRoute *tools = ModalRoute::topmost(anchor);
    ASSERT_NE(tools, nullptr);
    auto *view = tools->findChild<ToolsView *>();
    ASSERT_NE(view, nullptr);

    // The window shrinks only after the tools have opened as a sheet, so the layout is narrow
    // while the rows still sit in a sheet.
    mobile = true;
    window.resize(400, 720);
    store.notifier(viewSizeProvider).setValue(QSizeF(400, 720));
    advance(100ms);
    // Opens a page from `row` and returns the side sheet it came in; null when nothing opened there.
    auto openFrom = [&](ListItem *row) -> ModalSideSheetRoute * {
        if (!row)
            return nullptr;
        ModalRoute *below = ModalRoute::topmost(anchor);
        row->tap();
        advance(400ms);
        ModalRoute *top = ModalRoute::topmost(anchor);
        // An unchanged top route means that the tap opened nothing; a new route of another kind
        // gives null too.
        return top == below ? nullptr : qobject_cast<ModalSideSheetRoute *>(top);
    };
    for (const char *name : {"configItem", "advancedConfigItem", "themeItem"}) {
        SCOPED_TRACE(name);
        ModalSideSheetRoute *sheet = openFrom(view->row(name));
        ASSERT_NE(sheet, nullptr);
        EXPECT_NE(sheet->findChild<CommonScaffold *>(), nullptr);
        // The page came as a sheet over the tools. Had it been pushed onto the navigator, it would
        // lie beneath the open sheet and the depth would be 1.
        EXPECT_EQ(pages->depth(), 0);
        if (std::string_view(name) != "advancedConfigItem") {
            sheet->maybeDismiss();
            advance(400ms);
            continue;
        }
        // Two sheets deep: the DNS page, and from it a list that asks for a full page.
        ModalSideSheetRoute *dns = openFrom(sheet->findChild<ListItem *>("dnsRow"));
        ASSERT_NE(dns, nullptr);
        ModalSideSheetRoute *list = openFrom(dns->findChild<ListItem *>("fakeIpFilterItem"));
        ASSERT_NE(list, nullptr);
        EXPECT_NE(list->findChild<CollectionInputPage *>(), nullptr);
        // Closed from the top down, since each one lies over the next; afterwards the tools are on
        // top again for the next row.
        for (ModalRoute *route : std::initializer_list<ModalRoute *>{list, dns, sheet}) {
            route->maybeDismiss();
            advance(400ms);
        }
    }
    EXPECT_EQ(ModalRoute::topmost(anchor), tools);
}

TEST_F(ToolsViewTest, OpenPagesSpeakTheNewLanguageAtOnce)
{
    std::unique_ptr<QWidget> network(makeNetworkView(store));
    network->resize(400, 700);
    network->show();
    auto *systemProxy = network->findChild<ListItem *>("systemProxyItem");
    ASSERT_NE(systemProxy, nullptr);
    // Remembered before the switch, so the test can tell a really changed title from one that
    // merely matches the lookup.
    const QString english = systemProxy->options().title;
    QStringList headers;
    for (ListHeader *header : network->findChildren<ListHeader *>())
        headers << header->title();
    EXPECT_EQ(headers, QStringList({"System", "Options"}));

    AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
    EXPECT_NE(systemProxy->options().title, english);
    // The view is not built again after the switch: the existing row, section header and page
    // title must each take up the new text.
    EXPECT_EQ(systemProxy->options().title, appLocalizations().systemProxy());
    EXPECT_EQ(network->findChildren<ListHeader *>().first()->title(), appLocalizations().system());
    auto *scaffold = CommonScaffold::of(systemProxy);
    ASSERT_NE(scaffold, nullptr);
    EXPECT_EQ(scaffold->title(), appLocalizations().network());
    // The loaded language is shared by the whole process, so English is put back for the tests
    // that follow.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
}

TEST_F(ToolsViewTest, RowsWithAWrappedSubtitleGetTheirWholeHeight)
{
    ToolsView view(store);
    view.resize(350, 500);
    view.show();
    QCoreApplication::processEvents();
    for (ListItem *row : view.rows()) {
        SCOPED_TRACE(row->objectName().toStdString());
        // At a width of 350 a long subtitle can wrap; the row must be at least as high as its text
        // needs at the width it really got.
        EXPECT_GE(row->height(), row->heightForWidth(row->width()));
    }
}
