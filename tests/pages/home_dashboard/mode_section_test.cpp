/*
 * Drives a ModeSection on the test store and checks how its strip follows the outbound mode,
 * reports taps, hides and goes inert. State goes in through the store's notifiers, and advance
 * moves time on so that the thumb's slide can be read part way or at its end. Taps come out in the
 * changes list or, when the section gets no recorder, as a new mode in patchClashConfigProvider.
 */
#include "dashboard_fixture.h"

#include "pages/home/dashboard_section_divider.h"
#include "pages/home/mode_section.h"

#include <QGraphicsEffect>
#include <memory>
#include <vector>

namespace {

class ModeSectionTest : public DashboardTest
{
  protected:
    // With recordChanges false the callback stays an empty std::function, and taps then change the
    // mode in the store. With the recorder a tap is only noted, so the store keeps its mode.
    std::unique_ptr<ModeSection> makeSection(bool recordChanges = true)
    {
        std::function<void(Mode)> change;
        if (recordChanges)
            change = [this](Mode mode) { changes.push_back(mode); };
        auto section = std::make_unique<ModeSection>(store, nullptr, change);
        section->resize(360, section->sizeHint().height());
        layOut(*section);
        return section;
    }

    void setMode(Mode mode)
    {
        store.notifier(patchClashConfigProvider).update([mode](ClashConfig config) {
            config.mode = mode;
            return config;
        });
    }

    std::vector<Mode> changes;
};

struct TapCase
{
    Mode current;
    bool ruleSelected;
    bool globalSelected;
    // 0 is the rule end of the strip and 1 the global end.
    qreal thumb;
    // The recorder leaves the mode as it was, so in rule mode the tap on rule is ignored and only
    // global is noted; in global mode it is the other way round.
    std::vector<Mode> afterRuleThenGlobal;
};

TEST_F(ModeSectionTest, SegmentsFollowTheModeAndOnlyChangeIt)
{
    makeReady();
    const auto section = makeSection();
    const std::vector<TapCase> cases{
        {Mode::rule, true, false, 0, {Mode::global}},
        {Mode::global, false, true, 1, {Mode::rule}},
        // Direct has no segment: the thumb rests at the end and either tap changes the mode.
        {Mode::direct, false, false, 1, {Mode::rule, Mode::global}},
    };
    for (const TapCase &c : cases) {
        SCOPED_TRACE(testing::Message() << qName(c.current).toStdString());
        setMode(c.current);
        // The slide has to run out first, since the thumb is compared with its resting place.
        advance(OutboundModeToggleStrip::slideDuration);
        OutboundModeToggleStrip *strip = section->strip();
        EXPECT_EQ(strip->ruleSegment()->isSelected(), c.ruleSelected);
        EXPECT_EQ(strip->globalSegment()->isSelected(), c.globalSelected);
        EXPECT_DOUBLE_EQ(strip->thumbPosition(), c.thumb);
        const QColor muted = style::withOpacity(style::Theme::current().colors().onSurfaceVariant, 0.62);
        EXPECT_EQ(strip->ruleSegment()->contentColor(),
                  c.ruleSelected ? style::Theme::current().colors().primary : muted);
        // The list is shared by the cases, so the taps of the previous one must go.
        changes.clear();
        input::click(strip->ruleSegment());
        input::click(strip->globalSegment());
        EXPECT_EQ(changes, c.afterRuleThenGlobal);
    }
}

TEST_F(ModeSectionTest, TheThumbSlidesIn240Ms)
{
    makeReady();
    const auto section = makeSection();
    setMode(Mode::global);
    advance(120ms);
    const qreal halfway = section->strip()->thumbPosition();
    // More than half the way after half the time: the slide covers more ground in its first 120 ms
    // than in its second.
    EXPECT_GT(halfway, 0.5);
    EXPECT_LT(halfway, 1.0);
    advance(120ms);
    EXPECT_DOUBLE_EQ(section->strip()->thumbPosition(), 1.0);
    // The section is 360 wide, so the thumb's left edge must lie beyond 176.
    EXPECT_GT(section->strip()->thumbRect().left(), section->width() / 2 - 4);
}

TEST_F(ModeSectionTest, ATapChangesTheCoreModeThroughTheSetupAction)
{
    makeReady();
    const auto section = makeSection(false);
    input::click(section->strip()->globalSegment());
    EXPECT_EQ(store.read(patchClashConfigProvider).mode, Mode::global);
    // This tap counts only because the one before really moved the store to global.
    input::click(section->strip()->ruleSegment());
    EXPECT_EQ(store.read(patchClashConfigProvider).mode, Mode::rule);
}

TEST_F(ModeSectionTest, HiddenWithoutAValidPlanAndInertUntilStartUpHasFinished)
{
    makeReady();
    const auto section = makeSection();
    store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = false});
    EXPECT_TRUE(section->isHidden());
    store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = true});
    EXPECT_FALSE(section->isHidden());

    store.notifier(initProvider).setValue(false);
    EXPECT_TRUE(section->isInert());
    ASSERT_TRUE(section->graphicsEffect());
    EXPECT_TRUE(section->graphicsEffect()->isEnabled());
    EXPECT_EQ(section->strip()->globalSegment()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(section->strip()->globalSegment()->testAttribute(Qt::WA_TransparentForMouseEvents));
    input::click(section->strip()->globalSegment());
    EXPECT_TRUE(changes.empty());

    store.notifier(initProvider).setValue(true);
    // The effect stays installed and is merely switched off, so it can still be asked here.
    EXPECT_FALSE(section->graphicsEffect()->isEnabled());
    EXPECT_EQ(section->strip()->globalSegment()->focusPolicy(), Qt::StrongFocus);
    input::click(section->strip()->globalSegment());
    // A single entry shows that the tap made while inert was dropped, not kept for later.
    EXPECT_EQ(changes, std::vector<Mode>{Mode::global});
}

TEST_F(ModeSectionTest, LabelSizeFollowsTheWidthClass)
{
    // The size is 13 times the scale, held between 11 and 14: 0.95 gives 12.35, 2.0 would give 26
    // and stops at 14, 0.5 would give 6.5 and is raised to 11.
    EXPECT_DOUBLE_EQ(modeSegmentFontSize(0.95), 12.35);
    EXPECT_DOUBLE_EQ(modeSegmentFontSize(1.0), 13);
    EXPECT_DOUBLE_EQ(modeSegmentFontSize(2.0), 14);
    EXPECT_DOUBLE_EQ(modeSegmentFontSize(0.5), 11);
    makeReady();
    const auto section = makeSection();
    EXPECT_EQ(section->strip()->ruleSegment()->scale(), 0.95);
    section->setWide(true);
    EXPECT_EQ(section->strip()->ruleSegment()->scale(), 1.0);
    section->setGap(10);
    // The divider stands one pixel taller than the gap it is given.
    EXPECT_EQ(section->divider()->height(), 11);
    EXPECT_EQ(section->strip()->height(), OutboundModeToggleStrip::stripHeight);
}

} // namespace
