#include "pages/web/hand_over_gate.h"

#include <gtest/gtest.h>

namespace {

TEST(HandOverGate, AWindowNeedsAFreshPressAndEachPressHandsOverOne)
{
    qint64 now = 0;
    HandOverGate gate([&now] { return now; });
    // A page opening windows by itself, in a loop: none.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(gate.takeWindow()) << i;
    // One press, twenty windows: one.
    gate.noteGesture();
    int opened = 0;
    for (int i = 0; i < 20; ++i)
        opened += gate.takeWindow() ? 1 : 0;
    EXPECT_EQ(opened, 1);
    // A press too long ago hands nothing over.
    gate.noteGesture();
    now += HandOverGate::gestureLifetimeMs + 1;
    EXPECT_FALSE(gate.takeWindow());
    gate.noteGesture();
    now += HandOverGate::gestureLifetimeMs;
    EXPECT_TRUE(gate.takeWindow());
}

TEST(HandOverGate, AMoveToAnotherSiteGoesOnceByItselfAndAfterEachPress)
{
    qint64 now = 0;
    HandOverGate gate([&now] { return now; });
    // A payment page sending itself on to its provider: once.
    EXPECT_TRUE(gate.takeNavigation());
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(gate.takeNavigation()) << i;
    // A press lets one more go, and a window then needs a press of its own.
    gate.noteGesture();
    EXPECT_TRUE(gate.takeNavigation());
    EXPECT_FALSE(gate.takeNavigation());
    EXPECT_FALSE(gate.takeWindow());
    gate.noteGesture();
    EXPECT_TRUE(gate.takeWindow());
    EXPECT_FALSE(gate.takeNavigation());
}

} // namespace
