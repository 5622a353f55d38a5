#include "providers/proxies_delay.h"
#include "proxies_view_fixture.h"
#include "widgets/accessible_alert.h"
#include "widgets/accessible_control.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

using namespace proxiestest;

namespace {

const QString kUrl = QStringLiteral("https://delay.test/generate_204");

TEST(DelayChipTest, ShowsTheMeasuredValueAndMarksRunningTestsApart)
{
    struct Case
    {
        std::optional<int> delay;
        bool testing;
        DelayChipKind kind;
        QString text;
    };
    const Case cases[] = {
        {599, false, DelayChipKind::fast, "599 ms"},
        {600, false, DelayChipKind::slow, "600 ms"},
        // Shown as measured, not scaled.
        {1000, false, DelayChipKind::slow, "1000 ms"},
        // A measured 0 ms is a value, not a running test.
        {0, false, DelayChipKind::fast, "0 ms"},
        {-1, false, DelayChipKind::timeout, "Timeout"},
        {std::nullopt, false, DelayChipKind::untested, ""},
        {std::nullopt, true, DelayChipKind::testing, ""},
        {250, true, DelayChipKind::testing, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delay.value_or(-99));
        const DelayChip chip = delayChipOf(c.delay, c.testing);
        EXPECT_EQ(chip.kind, c.kind);
        EXPECT_EQ(chip.text, c.text);
        EXPECT_EQ(chip.tappable(), !c.testing);
    }
}

TEST(ProxyDelayRulesTest, UntestableNamesAndGroupEntries)
{
    for (const char *name : {"DIRECT", "reject", "Reject-Drop", "pass", "COMPATIBLE"})
        EXPECT_TRUE(isBuiltinUntestableProxy(Proxy{.name = name, .type = "Direct", .now = {}})) << name;
    for (const char *name : {"HK 01", "DIRECTLY", "REJECT 2"})
        EXPECT_FALSE(isBuiltinUntestableProxy(Proxy{.name = name, .type = "Vmess", .now = {}})) << name;
    for (const char *type : {"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"})
        EXPECT_TRUE(isGroupProxy(Proxy{.name = "g", .type = type, .now = {}})) << type;
    for (const char *type : {"selector", "url-test", "Vmess", ""})
        EXPECT_FALSE(isGroupProxy(Proxy{.name = "g", .type = type, .now = {}})) << type;
}

class ProxyCardTest : public ProxiesViewTest
{
  protected:
    // A key pressed and released on `widget`, as the keyboard sends it to the widget holding the focus.
    static void key(QWidget *widget, Qt::Key key)
    {
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &up);
    }
    // The page shown, in the active window, with the focus brought by Tab.
    static void tabInto(ProxyGroupView &page)
    {
        QApplication::setActiveWindow(&page);
        page.setFocus(Qt::TabFocusReason);
    }
    // The card the keyboard is on, as the accessibility bus reads it (-1: none).
    static int focusedCard(ProxyGroupView &page)
    {
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&page);
        return grid->indexOfChild(grid->focusChild());
    }
};

TEST_F(ProxyCardTest, ChipColoursFollowTheMeasuredDelay)
{
    struct Case
    {
        int delay;
        QRgb colour;
    };
    for (const Case c : {Case{120, 0xFF4CAF50}, Case{800, 0xFFC57F0A}, Case{-1, 0xFFF44336}}) {
        SCOPED_TRACE(c.delay);
        ProxyCardLook look;
        look.name = QStringLiteral("HK 01");
        look.chip = delayChipOf(c.delay, false);
        QImage image(240, 56, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintProxyCard(painter, QRectF(0, 0, 240, 56), look);
        painter.end();
        for (const QRgb colour : {0xFF4CAF50u, 0xFFC57F0Au, 0xFFF44336u})
            EXPECT_EQ(hasColour(image, QColor::fromRgba(colour)), colour == c.colour) << std::hex << colour;
    }
}

TEST_F(ProxyCardTest, LongNamesStopBeforeTheChipAndTheMarks)
{
    ProxyCardLook look;
    look.name = QString(300, QLatin1Char('W'));
    look.selected = true;
    look.fixed = true;
    look.chip = delayChipOf(1234, false);
    for (const qreal width : {120.0, 240.0, 600.0}) {
        const ProxyCardGeometry parts = proxyCardGeometry(QRectF(0, 0, width, 56), look);
        EXPECT_LT(parts.name.right(), parts.chip.left());
        EXPECT_LE(parts.chip.right(), width);
        EXPECT_FALSE(parts.check.intersects(parts.chip));
        EXPECT_FALSE(parts.badge.intersects(parts.check));
    }
}

// Names longer than the card are cut in their middle: nodes told apart by their end stay apart.
TEST_F(ProxyCardTest, LongNamesAreCutInTheMiddleKeepingTheirEnds)
{
    QStringList shown;
    for (const char *end : {"01", "02"}) {
        ProxyCardLook look;
        look.name = QStringLiteral("Hong Kong Premium Unlimited ").repeated(7) + QString::fromLatin1(end);
        look.chip = delayChipOf(86, false);
        PaintLog drawn;
        QPainter painter(&drawn);
        paintProxyCard(painter, QRectF(0, 0, 180, 56), look);
        painter.end();
        ASSERT_FALSE(drawn.texts.isEmpty());
        const QString name = drawn.texts.first().text;
        EXPECT_TRUE(name.startsWith(QStringLiteral("Hong"))) << name.toStdString();
        EXPECT_TRUE(name.contains(QStringLiteral("…"))) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QString::fromLatin1(end))) << name.toStdString();
        shown.append(name);
    }
    EXPECT_NE(shown.at(0), shown.at(1));
}

// A card repainted alone (its hover, its press) is drawn as the whole page draws it, in the top row too
// (text may fall a subpixel apart).
TEST_F(ProxyCardTest, ACardRepaintedAloneIsDrawnAsInTheWholePage)
{
    useProfile({{"P", "a"}});
    const Group group = groupOf("P", {"a", "b", "c", "d", "e"});
    setGroups({group});
    auto page = showPage(group, 2);
    const QImage whole = page->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (const qsizetype index : {0, 1, 2, 4}) {
        SCOPED_TRACE(index);
        const QRect cell = page->cellRect(index);
        const QImage alone = page->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = whole.copy(cell);
        ASSERT_EQ(alone.size(), expected.size());
        int apart = 0;
        for (int y = 0; y < alone.height(); ++y) {
            for (int x = 0; x < alone.width(); ++x) {
                const QRgb a = alone.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                apart += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                             std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b)) >
                         64;
            }
        }
        EXPECT_LT(apart, alone.width() * alone.height() / 100);
    }
}

TEST_F(ProxyCardTest, TapInASelectorGroupStoresAtOnceAndSendsAfterTheDebounce)
{
    core->answer("changeProxy", "");
    useProfile({});
    const Group group = groupOf("P", {"a", "b", "c"});
    setGroups({group});
    auto page = showPage(group, 2);

    input::click(page->viewport(), cardBody(*page, 1));
    EXPECT_EQ(current()->selectedMap.value("P"), "b");
    EXPECT_TRUE(page->lookAt(1).selected);
    EXPECT_FALSE(page->lookAt(1).fixed);
    EXPECT_TRUE(sentChanges().empty());

    // A quick second choice in the same group replaces the first; another group's choice is kept apart.
    advance(200ms);
    input::click(page->viewport(), cardBody(*page, 2));
    advance(700ms);
    EXPECT_EQ(sentChanges(), std::vector<std::string>{"P=c"});
}

TEST_F(ProxyCardTest, UrlTestTapFixesAndASecondTapReleases)
{
    core->answer("changeProxy", "");
    useProfile({});
    const Group group = groupOf("Auto", {"a", "b"}, QStringLiteral("a"), GroupType::URLTest);
    setGroups({group});
    auto page = showPage(group, 2);

    input::click(page->viewport(), cardBody(*page, 1));
    EXPECT_EQ(current()->selectedMap.value("Auto"), "b");
    // The check stays on the core's choice, the badge marks the user's.
    EXPECT_TRUE(page->lookAt(0).selected);
    EXPECT_FALSE(page->lookAt(0).fixed);
    EXPECT_TRUE(page->lookAt(1).fixed);
    advance(700ms);

    input::click(page->viewport(), cardBody(*page, 1));
    EXPECT_EQ(current()->selectedMap.value("Auto", "unset"), "");
    EXPECT_FALSE(page->lookAt(1).fixed);
    advance(700ms);
    EXPECT_EQ(sentChanges(), (std::vector<std::string>{"Auto=b", "Auto="}));
}

TEST_F(ProxyCardTest, GroupsThatCannotBeSelectedSayWhyAndSendNothing)
{
    for (const GroupType type : {GroupType::LoadBalance, GroupType::Relay}) {
        toasts.clear();
        useProfile({});
        const Group group = groupOf("LB", {"a", "b"}, std::nullopt, type);
        setGroups({group});
        auto page = showPage(group, 2);
        input::click(page->viewport(), cardBody(*page, 1));
        advance(700ms);
        EXPECT_EQ(toasts, QStringList{"The current proxy group cannot be selected."});
        EXPECT_FALSE(current()->selectedMap.contains("LB"));
        EXPECT_TRUE(sentChanges().empty());
    }
}

TEST_F(ProxyCardTest, ChipTapShowsTheRunningTestThenTheMeasuredValue)
{
    useProfile({});
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.testUrl = kUrl;
        return props;
    });
    const Group group = groupOf("P", {"a", "b"});
    setGroups({group});
    auto page = showPage(group, 2);
    EXPECT_EQ(page->lookAt(1).chip.kind, DelayChipKind::untested);

    // Until the answer arrives the card shows the running test, and a second tap starts nothing.
    answerDelays({{"b", 1000}});
    input::click(page->viewport(), cardChip(*page, 1));
    EXPECT_EQ(page->lookAt(1).chip.kind, DelayChipKind::testing);
    input::click(page->viewport(), cardChip(*page, 1));
    EXPECT_EQ(core->count("asyncTestDelay"), 1);
    EXPECT_EQ(core->dataOf("asyncTestDelay").at(0),
              (Json{{"proxy-name", "b"}, {"timeout", 5000}, {"test-url", kUrl.toStdString()}}));
    // A chip tap is not a selection.
    EXPECT_FALSE(current()->selectedMap.contains("P"));

    // The measured value is shown as measured; a single test leaves the sort alone.
    ASSERT_TRUE(drive([&] { return page->lookAt(1).chip.kind != DelayChipKind::testing; }, 1s));
    EXPECT_EQ(page->lookAt(1).chip, (DelayChip{DelayChipKind::slow, "1000 ms"}));
    EXPECT_EQ(store.read(sortNumProvider), 0);
}

// The grid is one Tab stop: the keyboard comes to the group's selected card, the arrows, Home, End and
// the page keys move from card to card (a shorter last row is still reached from the row above), and
// Space and Enter tap the card they are on.
TEST_F(ProxyCardTest, TheKeyboardMovesFromCardToCardAndTapsTheOneItIsOn)
{
    core->answer("changeProxy", "");
    useProfile({{"P", "c"}});
    const Group group = groupOf("P", {"a", "b", "c", "d", "e", "f", "g", "h"});
    setGroups({group});
    auto page = showPage(group, 3);
    tabInto(*page);
    ASSERT_TRUE(page->hasFocus());
    EXPECT_EQ(focusedCard(*page), 2);

    struct Step
    {
        Qt::Key key;
        int current;
    };
    const Step steps[] = {{Qt::Key_Down, 5},   {Qt::Key_Down, 7},     {Qt::Key_Down, 7},  {Qt::Key_Up, 4},
                          {Qt::Key_Left, 3},   {Qt::Key_Left, 2},     {Qt::Key_Right, 3}, {Qt::Key_Home, 0},
                          {Qt::Key_Up, 0},     {Qt::Key_Left, 0},     {Qt::Key_End, 7},   {Qt::Key_Right, 7},
                          {Qt::Key_PageUp, 1}, {Qt::Key_PageDown, 7}, {Qt::Key_Left, 6}};
    for (const Step &step : steps) {
        key(page.get(), step.key);
        EXPECT_EQ(focusedCard(*page), step.current) << QKeySequence(step.key).toString().toStdString();
    }

    key(page.get(), Qt::Key_Space);
    EXPECT_EQ(current()->selectedMap.value("P"), "g");
    EXPECT_TRUE(page->lookAt(6).selected);
    key(page.get(), Qt::Key_Up);
    key(page.get(), Qt::Key_Return);
    EXPECT_EQ(current()->selectedMap.value("P"), "d");
    advance(700ms);
    EXPECT_EQ(sentChanges(), std::vector<std::string>{"P=d"});
    EXPECT_TRUE(page->hasFocus());
}

// The card the keyboard is on wears the ring while the keyboard moved the focus there, and no other
// time: not after a click, not once the grid has lost the focus.
TEST_F(ProxyCardTest, OnlyTheKeyboardRingsTheCurrentCard)
{
    useProfile({{"P", "b"}});
    const Group group = groupOf("P", {"a", "b", "c"});
    setGroups({group});
    auto page = showPage(group, 3);
    const auto drawn = [&](qsizetype index) {
        return page->viewport()->grab(page->cellRect(index)).toImage();
    };
    const QImage plain = drawn(2);

    tabInto(*page);
    key(page.get(), Qt::Key_Right);
    ASSERT_EQ(focusedCard(*page), 2);
    EXPECT_NE(drawn(2), plain);
    page->clearFocus();
    EXPECT_EQ(drawn(2), plain);

    // The toolkit gives a clicked grid the focus before the press reaches it (released away from the
    // card, so nothing is picked and the card looks as before).
    key(page.get(), Qt::Key_Home);
    page->setFocus(Qt::MouseFocusReason);
    input::press(page->viewport(), cardBody(*page, 2));
    input::release(page->viewport(), cardBody(*page, 0));
    ASSERT_TRUE(page->hasFocus());
    ASSERT_EQ(focusedCard(*page), 2);
    EXPECT_EQ(drawn(2), plain);
}

// To the accessibility bus the grid is a list named after its group with one item per card: named by its
// entry, its delay as the chip shows it and its marks, selected when it is the group's choice, focused
// where the keyboard is, and pressed or tested through its actions.
TEST_F(ProxyCardTest, TheBusSeesEveryCardWithItsDelayMarksAndActions)
{
    core->answer("changeProxy", "");
    useProfile({{"Auto", "c"}});
    const Group group = groupOf("Auto", {"a", "b", "c", "d"}, QStringLiteral("b"), GroupType::URLTest);
    setGroups({group});
    const QString url = store.read(effectiveTestUrlProvider);
    store.notifier(delayDataSourceProvider).setDelay(Delay{"a", url, 120});
    store.notifier(delayDataSourceProvider).setDelay(Delay{"b", url, -1});
    store.notifier(delayTestingProvider).start(url, QStringLiteral("d"));
    auto page = showPage(group, 2);

    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(page.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), "Auto");
    ASSERT_EQ(grid->childCount(), 4);
    struct Card
    {
        QString name;
        bool selected;
        bool busy;
        QStringList actions;
    };
    const QString press = QAccessibleActionInterface::pressAction();
    const Card cards[] = {
        {"a, 120 ms", false, false, {press, "Latency test"}},
        {"b, Timeout, Current selection", true, false, {press, "Latency test"}},
        {"c, Selected", false, false, {press, "Latency test"}},
        {"d, Testing node latency...", false, true, {press}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface *card = grid->child(i);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->role(), QAccessible::ListItem);
        EXPECT_EQ(card->text(QAccessible::Name), cards[i].name);
        EXPECT_EQ(card->state().selected, cards[i].selected);
        EXPECT_EQ(card->state().busy, cards[i].busy);
        EXPECT_TRUE(card->state().focusable);
        EXPECT_EQ(grid->indexOfChild(card), i);
        EXPECT_EQ(card->rect(), QRect(page->viewport()->mapToGlobal(page->cellRect(i).topLeft()),
                                      page->cellRect(i).size()));
        ASSERT_NE(card->actionInterface(), nullptr);
        EXPECT_EQ(card->actionInterface()->actionNames(), cards[i].actions);
    }

    // The keyboard's card is the focused one.
    tabInto(*page);
    key(page.get(), Qt::Key_Left);
    EXPECT_EQ(grid->focusChild(), grid->child(0));
    EXPECT_TRUE(grid->child(0)->state().focused);
    EXPECT_FALSE(grid->child(1)->state().focused);

    // Press fixes the entry as a tap does; the chip's action tests it.
    grid->child(0)->actionInterface()->doAction(press);
    EXPECT_EQ(current()->selectedMap.value("Auto"), "a");
    EXPECT_EQ(grid->child(0)->text(QAccessible::Name), "a, 120 ms, Selected");
    answerDelays({{"a", 90}});
    grid->child(0)->actionInterface()->doAction("Latency test");
    ASSERT_TRUE(drive([&] { return page->lookAt(0).chip.text == "90 ms"; }, 1s));
    EXPECT_EQ(grid->child(0)->text(QAccessible::Name), "a, 90 ms, Selected");
}

// The bus follows the keyboard from card to card and hears of a change of the card it is on: a new
// measured delay renames it, Enter selects it, and the card chosen is read out (the desktop's reader says
// a selection only when Space made it).
TEST_F(ProxyCardTest, TheBusFollowsTheCurrentCardAndHearsItChange)
{
    core->answer("changeProxy", "");
    useProfile({{"P", "b"}});
    const Group group = groupOf("P", {"a", "b", "c"});
    setGroups({group});
    auto page = showPage(group, 3);
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(page.get());
    struct Heard
    {
        QAccessible::Event type;
        QString name;
        bool selection;
    };
    std::vector<Heard> heard;
    observeAccessibleChanges([&](QAccessibleEvent *event) {
        QAccessibleInterface *face = event->accessibleInterface();
        const bool selection = event->type() == QAccessible::StateChanged &&
                               static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().selected;
        heard.push_back({event->type(), face ? face->text(QAccessible::Name) : QString(), selection});
    });
    const auto told = [&](QAccessible::Event type, const QString &name) {
        return std::any_of(heard.cbegin(), heard.cend(),
                           [&](const Heard &h) { return h.type == type && h.name == name; });
    };

    // (The shown page may have taken the focus with its window already.)
    page->clearFocus();
    tabInto(*page);
    const QString b = grid->child(1)->text(QAccessible::Name);
    EXPECT_TRUE(settle([&] { return told(QAccessible::Focus, b); }));
    key(page.get(), Qt::Key_Right);
    EXPECT_TRUE(told(QAccessible::Focus, QStringLiteral("c")));

    store.notifier(delayDataSourceProvider).setDelay(Delay{"c", store.read(effectiveTestUrlProvider), 120});
    EXPECT_TRUE(settle([&] { return told(QAccessible::NameChanged, QStringLiteral("c, 120 ms")); }));

    QStringList read;
    watchAlerts([&read](QWidget *widget) {
        read.append(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name));
    });
    key(page.get(), Qt::Key_Return);
    const QString picked = grid->child(2)->text(QAccessible::Name);
    ASSERT_TRUE(grid->child(2)->state().selected);
    EXPECT_TRUE(settle([&] {
        return told(QAccessible::Selection, picked) &&
               std::any_of(heard.cbegin(), heard.cend(),
                           [&](const Heard &h) { return h.selection && h.name == picked; });
    }));
    EXPECT_TRUE(told(QAccessible::NameChanged, picked));
    EXPECT_EQ(read, QStringList{picked});
    watchAlerts(nullptr);
    observeAccessibleChanges({});
}

TEST_F(ProxyCardTest, AnEntryNamingAGroupShowsAndTestsThatGroupsSelectedNode)
{
    useProfile({{"Inner", "n2"}});
    answerDelays({{"n2", 77}});
    Group outer = groupOf("Outer", {"x"});
    outer.all.prepend(Proxy{.name = "Inner", .type = "Selector", .now = std::nullopt});
    const Group inner = groupOf("Inner", {"n1", "n2"});
    setGroups({outer, inner});
    auto page = showPage(outer, 2);

    input::click(page->viewport(), cardChip(*page, 0));
    ASSERT_TRUE(drive([&] { return page->lookAt(0).chip.kind == DelayChipKind::fast; }, 1s));
    EXPECT_EQ(core->dataOf("asyncTestDelay").at(0)["proxy-name"], "n2");
    EXPECT_EQ(page->lookAt(0).chip.text, "77 ms");
    // Filed under the node's own name.
    EXPECT_TRUE(store.read(delayDataSourceProvider).begin()->contains("n2"));
}

} // namespace
