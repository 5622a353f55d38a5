/*
 * Checks how the home page's proxy selector picks its group, words its card and opens its sheet.
 * The plain tests call the rule functions and the message notifier directly with tables of input.
 * The fixture tests write groups, subscription status, delays and window size into the store and
 * read the result from the card, the sheet or the alert. Animations and asynchronous work move on
 * when a test calls `advance`, so the waits are part of what is checked. The sheet, its message
 * bar and the latency test share one notifier through a context, which some tests build by hand to
 * run a part without the rest.
 */
#include "home_cards_fixture.h"
#include "pages/home/proxy_selector.h"
#include "pages/home/proxy_selector_card.h"
#include "pages/home/proxy_selector_messages.h"
#include "pages/home/proxy_selector_sheet.h"
#include "providers/current_page_label.h"
#include "providers/derived_state.h"
#include "providers/proxies_state.h"
#include "providers/shell_state.h"
#include "providers/status_manager.h"
#include "support_ui/focus_look.h"
#include "support_ui/paint_log.h"
#include "widgets/accessible_alert.h"
#include "widgets/modal_route.h"
#include "widgets/sheet_bottom.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>

namespace {

// Builds a visible group whose members are all plain proxies. A `now` of nullopt means no choice
// is known, while an empty string is a choice that is blank; the text rules are given both kinds
// of blank.
Group group(const QString &name, const QStringList &members, std::optional<QString> now = std::nullopt,
            GroupType type = GroupType::Selector)
{
    Group g;
    g.name = name;
    g.type = type;
    g.now = now;
    g.hidden = false;
    for (const QString &member : members)
        g.all.append(Proxy{member, QStringLiteral("Shadowsocks"), std::nullopt});
    return g;
}

} // namespace

// A name containing "global" in any case wins over its place in the list, so "Global Select" is
// taken from second place. Without such a name the first one is used, and an empty list gives no
// name at all.
TEST(ProxySelectorRulesTest, MainGroupName)
{
    struct Case
    {
        QStringList names;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {{"Proxies", "Global Select"}, "Global Select"},
        {{"Auto", "GLOBAL"}, "GLOBAL"},
        {{"Auto", "myglobal"}, "myglobal"},
        {{"Auto", "Proxies"}, "Auto"},
        {{}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mainProxyGroupName(c.names), c.expected) << c.names.join(',').toStdString();
}

TEST(ProxySelectorRulesTest, DisplayText)
{
    // These tests run without the fixture, so the texts they compare with have to be loaded here.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const Group selector = group("Main", {"auto", "a"}, "auto");
    const Group urlTest = group("auto", {"a", "b"}, "b", GroupType::URLTest);
    // A fallback group that has not chosen yet: `now` is set but empty, so there is nothing to put
    // after an arrow.
    const Group fallbackIdle = group("auto", {"a", "b"}, QString(), GroupType::Fallback);
    const Group plainNested = group("auto", {"a", "b"}, "b", GroupType::Selector);
    struct Case
    {
        const char *name;
        bool hasProxies;
        bool enabled;
        std::optional<QString> status;
        std::optional<Group> group;
        std::optional<Group> nested;
        std::optional<QString> selected;
        QString expected;
    };
    // The rules are tried from the top. A disabled card shows the status, or a fixed text without
    // one. With proxies the selection decides: none gives "No nodes available", and a blank one
    // stays blank. The arrow needs the outer group, a nested group that chooses by itself and a
    // choice in it: Main holds "auto", auto holds "b", so "auto → b". A nested selector group adds
    // nothing. Without proxies an enabled card shows the status, or the hint to update.
    const Case cases[] = {
        {"disabled with status", true, false, "Plan expired", selector, std::nullopt, "a", "Plan expired"},
        {"disabled without status", false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "Invalid subscription"},
        {"no selection", true, true, std::nullopt, selector, std::nullopt, std::nullopt,
         "No nodes available"},
        {"empty selection", true, true, std::nullopt, selector, std::nullopt, QString(), ""},
        {"group gone", true, true, std::nullopt, std::nullopt, urlTest, "auto", "auto"},
        {"url test nested", true, true, std::nullopt, selector, urlTest, "auto", "auto → b"},
        {"fallback without choice", true, true, std::nullopt, selector, fallbackIdle, "auto", "auto"},
        {"selector nested", true, true, std::nullopt, selector, plainNested, "auto", "auto"},
        {"direct mode", false, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "Click to update nodes"},
        {"load failed", false, true, "Failed to update profile: HTTP 404", std::nullopt, std::nullopt,
         std::nullopt, "Failed to update profile: HTTP 404"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveProxySelectorText(c.hasProxies, c.enabled, c.status, c.group, c.nested, c.selected),
                  c.expected)
            << c.name;
}

TEST(ProxySelectorRulesTest, DelayColoursAndMessageStyles)
{
    // The values sit on both sides of each limit: 99 is still fast, 100 and 199 are in the middle
    // band, and 200 already belongs to the slow one.
    const std::pair<int, QRgb> delays[] = {
        {99, 0xFF4CAF50}, {100, 0xFFFF9800}, {199, 0xFFFF9800}, {200, 0xFFF44336}};
    for (const auto &[delay, colour] : delays)
        EXPECT_EQ(proxyDelayColor(delay), QColor::fromRgba(colour)) << delay;
    EXPECT_EQ(messageStyleFor(1).foreground, QColor::fromRgba(0xFF4CAF50));
    EXPECT_EQ(messageStyleFor(2).icon, Icons::error_outline);
    EXPECT_EQ(messageStyleFor(3).icon, Icons::refresh);
    // Type 7 has no look of its own among the types checked above and gets the information icon.
    EXPECT_EQ(messageStyleFor(7).icon, Icons::info);
    // Compared with a tolerance, since a colour stores its alpha in whole steps and 0.12 need not
    // come back exactly.
    EXPECT_NEAR(messageStyleFor(7).background.alphaF(), 0.12, 0.01);
}

// Work that finishes late may still write to the notifier. After `dispose()` such a write is
// dropped, and the value reads as empty.
TEST(ProxySelectorRulesTest, NotifierIgnoresWritesAfterDispose)
{
    SafeMessageNotifier messages;
    int changes = 0;
    QObject::connect(&messages, &SafeMessageNotifier::changed, [&] { ++changes; });
    messages.set(MessageData{"working", 3});
    EXPECT_EQ(messages.value()->type, 3);
    messages.dispose();
    messages.set(MessageData{"done", 1});
    EXPECT_FALSE(messages.value().has_value());
    // The one change is the first message: neither `dispose()` nor the write after it is
    // announced.
    EXPECT_EQ(changes, 1);
}

class ProxySelectorTest : public HomeCardsTest
{
  protected:
    // The caller owns the selector although `anchor` is its parent. As a local of the test it is
    // destroyed before the fixture's navigator, and so is not deleted a second time as a child of
    // `anchor`.
    std::unique_ptr<ProxySelector> makeSelector()
    {
        auto selector = std::make_unique<ProxySelector>(store, anchor);
        selector->resize(380, 60);
        selector->show();
        advance(20ms);
        return selector;
    }
    void setGroups(const QList<Group> &groups) { store.notifier(groupsProvider).setValue(groups); }
    // Without a message the status is valid or invalid with no text of its own, and the card falls
    // back on its fixed texts.
    void setStatus(bool valid, std::optional<QString> message = std::nullopt)
    {
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{valid, message});
    }
};

// The bar's size hint carries the animation: the height runs from 0 to full and back, and the bar
// stays visible until the way back is over.
TEST_F(ProxySelectorTest, MessageBarGrowsInAndShrinksAwayOverItsAnimation)
{
    auto messages = std::make_shared<SafeMessageNotifier>();
    ProxySheetMessageBar bar(messages, anchor);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.sizeHint().height(), 0);

    messages->set(MessageData{"working", 3});
    EXPECT_FALSE(bar.isHidden());
    // 100 ms lies inside the animation, and the 250 ms reached below lies past its end, so the
    // first height is a partial one and the second is full.
    advance(100ms);
    const int halfway = bar.sizeHint().height();
    advance(150ms);
    const int full = bar.sizeHint().height();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, full);
    EXPECT_EQ(bar.text(), QStringLiteral("working"));

    // A new message replaces the text at the same height.
    messages->set(MessageData{"done", 1});
    // Checked early on purpose: a bar that grew again from nothing for the new text would still be
    // lower after 50 ms.
    advance(50ms);
    EXPECT_EQ(bar.sizeHint().height(), full);

    messages->set(std::nullopt);
    advance(100ms);
    // Clearing the message must not hide the bar at once, or the shrinking would not be seen.
    EXPECT_FALSE(bar.isHidden());
    EXPECT_LT(bar.sizeHint().height(), full);
    advance(150ms);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.sizeHint().height(), 0);
}

TEST_F(ProxySelectorTest, ValidSubscriptionWithoutGroupsOpensTheSheet)
{
    setStatus(true);
    auto selector = makeSelector();
    ProxySelectorCard *card = selector->card();
    // A valid subscription is enough to enable the card. That there are no groups changes its
    // text, not whether it can be clicked.
    EXPECT_TRUE(card->inputs().enabled);
    EXPECT_EQ(card->displayText(), "Click to update nodes");
    EXPECT_EQ(card->shownDelay(), std::nullopt);

    input::click(card);
    advance(400ms);
    auto *sheet = qobject_cast<BottomSheetRoute *>(ModalRoute::topmost(anchor));
    ASSERT_TRUE(sheet);
    auto *body = qobject_cast<ProxySelectorSheetBody *>(sheet->content());
    ASSERT_TRUE(body);
    // The window is 600 high. The product is cut to whole pixels, as the height of a widget is an
    // integer.
    EXPECT_EQ(body->height(), int(600 * ProxySelectorSheet::heightShare));
    // `QRect::bottom()` is the last row inside the rectangle, so a body that reaches the lower
    // edge ends at the height minus one.
    EXPECT_EQ(body->geometry().bottom(), sheet->height() - 1);
    // The tab view comes one frame after the sheet.
    EXPECT_TRUE(body->tabView());

    // The close action and the handle strip both close it.
    body->closeAction()->click();
    advance(400ms);
    EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);
}

// Space on the latency test keeps the keyboard there while the test runs and after (a second press tests
// again, it does not close the sheet), and each of its messages is read out once as it comes. The cross
// that closes the sheet says so, whatever its label shows.
TEST_F(ProxySelectorTest, TheLatencyTestKeepsTheKeyboardAndItsMessagesAreReadOnce)
{
    setStatus(true);
    auto selector = makeSelector();
    input::click(selector->card());
    advance(400ms);
    auto *sheet = qobject_cast<BottomSheetRoute *>(ModalRoute::topmost(anchor));
    ASSERT_TRUE(sheet);
    auto *body = qobject_cast<ProxySelectorSheetBody *>(sheet->content());
    ASSERT_TRUE(body);
    QAccessibleInterface *close = QAccessible::queryAccessibleInterface(body->closeAction());
    // The two texts differ: a screen reader hears "close", while the label shows the text for
    // turning off.
    EXPECT_EQ(close->text(QAccessible::Name), appLocalizations().close());
    EXPECT_EQ(body->closeAction()->text(), appLocalizations().turnOff());
    QList<QPair<QAccessible::Role, QString>> announced;
    // The name is read at the moment of the alert, because the same widget may carry another
    // message by the time the test looks.
    watchAlerts([&announced](QWidget *widget) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        announced.append({face->role(), face->text(QAccessible::Name)});
    });

    ProxySheetHeaderAction *latency = body->latencyAction();
    latency->setFocus(Qt::TabFocusReason);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Both halves of the key press are sent, since a Qt button clicks when Space is released.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(latency, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(latency, &up);
        // There are no groups to test, so the run starts and completes within this wait, and both
        // of its messages have come.
        advance(50ms);
        EXPECT_TRUE(latency->hasFocus());
        EXPECT_EQ(ModalRoute::topmost(anchor), sheet);
        const QList<QPair<QAccessible::Role, QString>> expected{
            {QAccessible::Notification, appLocalizations().testingNodeLatency()},
            {QAccessible::Notification, appLocalizations().nodeTestCompleted()}};
        // Each round adds two entries, so round 2 starts at index 2. `mid` without a length takes
        // all that follows, so a message read out twice makes the lists differ.
        EXPECT_EQ(announced.mid(2 * (round - 1)), expected);
    }
    // The handler writes to a local list, so it must be taken away before the list goes out of
    // scope.
    watchAlerts(nullptr);
}

// Each header action is a column of its own width, 54 narrow or 58 wide, whatever its label: a long
// label takes a second line, then an ellipsis.
TEST_F(ProxySelectorTest, HeaderActionsKeepTheirColumnWidth)
{
    for (const bool narrow : {true, false}) {
        SCOPED_TRACE(narrow ? "narrow" : "wide");
        // The body is built without its sheet, with just the parts of the context it needs for
        // laying out its header.
        ProxySelectorSheetContext context;
        context.store = &store;
        context.isValid = [] { return true; };
        context.messages = std::make_shared<SafeMessageNotifier>();
        context.isNarrow = narrow;
        ProxySelectorSheetBody body(context);
        body.resize(narrow ? 380 : 800, 500);
        body.show();
        const QList<ProxySheetHeaderAction *> actions{body.updateAction(), body.latencyAction(),
                                                      body.closeAction()};
        ASSERT_NE(body.layout(), nullptr);
        // Works out the layout now, so that the widths below are final without waiting for an
        // event.
        body.layout()->activate();
        for (ProxySheetHeaderAction *action : actions) {
            SCOPED_TRACE(action->text().toStdString());
            EXPECT_EQ(action->width(), narrow ? 54 : 58);
        }
    }
}

// A header action's label breaks between words only: a word wider than the column is set smaller, never
// broken inside; a second line that does not fit ends in an ellipsis.
TEST_F(ProxySelectorTest, HeaderActionLabelsBreakBetweenWordsOnly)
{
    const struct
    {
        QString label;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("Выключить"), {QStringLiteral("Выключить")}},
        {QStringLiteral("Turn off"), {QStringLiteral("Turn off")}},
        {QStringLiteral("Latency test"), {QStringLiteral("Latency"), QStringLiteral("test")}},
        {QStringLiteral("Renew subscription"), {QStringLiteral("Renew"), QStringLiteral("subscri…")}},
    };
    for (const bool narrow : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.label.toStdString() << (narrow ? ", narrow" : ", wide"));
            ProxySheetHeaderAction action(Icons::close, c.label, narrow, true);
            // The action takes the size it asks for itself, so the lines drawn are those its own
            // hint made room for.
            action.resize(action.sizeHint());
            PaintLog drawn;
            // The text is read from what is painted, one entry for each line, as the label itself
            // doesn't tell where it breaks.
            drawn.record(&action);
            QStringList lines;
            for (const PaintLog::Text &text : std::as_const(drawn.texts))
                lines.append(text.text);
            // Where the ellipsis falls depends on the font, so the exact cut is not compared, just
            // its form.
            if (c.lines.last().endsWith(QStringLiteral("…"))) {
                ASSERT_EQ(lines.size(), 2);
                EXPECT_EQ(lines.first(), c.lines.first());
                EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
                // Without its last character, the ellipsis, the second line must continue the
                // label: "Renew", a space and "subscri" are the beginning of "Renew subscription".
                EXPECT_TRUE(c.label.startsWith(lines.first() + u' ' + lines.last().chopped(1)));
            } else {
                EXPECT_EQ(lines, c.lines);
            }
        }
    }
}

TEST_F(ProxySelectorTest, NothingUsableShowsTheStatusAlert)
{
    // Nothing hands the manager to the selector, yet the alert arrives in it, so it has to exist
    // before the click.
    StatusManager manager;
    setStatus(false, QStringLiteral("Your plan has expired"));
    auto selector = makeSelector();
    EXPECT_FALSE(selector->card()->inputs().enabled);
    EXPECT_EQ(selector->card()->displayText(), "Your plan has expired");

    input::click(selector->card());
    advance(20ms);
    // The same click that opens the sheet on an enabled card opens none here; the alert takes its
    // place.
    EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);
    ASSERT_EQ(manager.shown().size(), 1);
    EXPECT_EQ(manager.shown().first().text, "Your plan has expired");
    ASSERT_TRUE(manager.shown().first().actionState);
    EXPECT_EQ(manager.shown().first().actionState->label, appLocalizations().buyPlan());
    manager.pressAction(manager.shown().first().id);
    // The alert's button leads to the plans by changing the current page in the store.
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::plans);
}

TEST_F(ProxySelectorTest, ShowsTheGlobalGroupsChoiceAndItsDelay)
{
    // "Global Select" stands second, so taking the first group would show "a" here and not "auto →
    // b".
    setGroups({group("Proxies", {"a", "b"}, "a"), group("Global Select", {"auto", "a"}, "auto"),
               group("auto", {"a", "b"}, "b", GroupType::URLTest)});
    auto selector = makeSelector();
    EXPECT_EQ(selector->inputs().groupName, "Global Select");
    EXPECT_TRUE(selector->inputs().hasProxies);
    EXPECT_TRUE(selector->inputs().enabled);
    EXPECT_EQ(selector->card()->displayText(), "auto → b");
    EXPECT_EQ(selector->card()->shownDelay(), std::nullopt);

    const QString url = store.read(effectiveTestUrlProvider);
    // A delay belongs to a node and a test address. It is recorded for "b", the node "auto" has
    // chosen, and the card shows it although its own group selects "auto".
    store.notifier(delayDataSourceProvider).setDelay(Delay{"b", url, 150});
    EXPECT_EQ(selector->card()->shownDelay(), 150);
    store.notifier(delayDataSourceProvider).setDelay(Delay{"b", url, -1});
    // A negative delay is no measured time, so the card shows none and doesn't print -1.
    EXPECT_EQ(selector->card()->shownDelay(), std::nullopt);

    // The automatic group moves on: the card follows.
    setGroups({group("Proxies", {"a", "b"}, "a"), group("Global Select", {"auto", "a"}, "auto"),
               group("auto", {"a", "b"}, "a", GroupType::URLTest)});
    EXPECT_EQ(selector->card()->displayText(), "auto → a");
}

// A click gives the card the focus without its focus layer, enabled or not; the keyboard shows it.
TEST_F(ProxySelectorTest, OnlyTheKeyboardShowsWhereTheFocusIs)
{
    struct Case
    {
        const char *name;
        bool valid;
        QList<Group> groups;
    };
    const Case cases[] = {
        {"a choice", true, {group("Global Select", {"a", "b"}, "a")}},
        {"nothing usable", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setStatus(c.valid);
        setGroups(c.groups);
        // Made anew for each case, so no focus is left over from the one before.
        auto selector = makeSelector();
        ASSERT_EQ(selector->inputs().enabled, c.valid);
        EXPECT_TRUE(focuslook::onlyTheKeyboardShowsTheFocus(selector.get()));
    }
}

TEST_F(ProxySelectorTest, NarrowBelowFourHundred)
{
    setStatus(true);
    auto selector = makeSelector();
    // The limit itself still counts as wide. The selector stays 380 wide throughout, so it is the
    // window's width in the store that decides.
    for (const auto &[width, narrow] : {std::pair{400, false}, std::pair{399, true}}) {
        setWindowSize(width, 600);
        EXPECT_EQ(selector->inputs().isNarrow, narrow) << width;
    }
}

TEST_F(ProxySelectorTest, LatencyTestWithoutGroupsCompletesAtOnce)
{
    // The context is filled by hand, so the test runs with no sheet open and no tab view behind
    // `tabKey`.
    ProxySelectorSheetContext context;
    context.store = &store;
    context.isValid = [] { return true; };
    context.tabKey = std::make_shared<ProxiesTabKey>();
    context.messages = std::make_shared<SafeMessageNotifier>();
    std::vector<MessageData> seen;
    // Reading through `*value()` relies on each change here carrying a message; a change that
    // cleared the notifier would have none to read.
    QObject::connect(context.messages.get(), &SafeMessageNotifier::changed,
                     [&] { seen.push_back(*context.messages->value()); });
    ProxySelectorSheet::latencyTest(context);
    advance(20ms);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (MessageData{appLocalizations().testingNodeLatency(), 3}));
    EXPECT_EQ(seen[1], (MessageData{appLocalizations().nodeTestCompleted(), 1}));

    // An opener that is gone: nothing starts.
    context.isValid = [] { return false; };
    ProxySelectorSheet::latencyTest(context);
    advance(20ms);
    // Still the two messages of the first run: the validity check comes before the "testing"
    // message is set.
    EXPECT_EQ(seen.size(), 2u);
}
