#include "providers/proxies_delay.h"
#include "proxies_view_fixture.h"

#include <QPainter>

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
