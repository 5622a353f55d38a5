// The navigation walk (navigation_walk.h) in both dialects and both layouts.
#include "navigation_walk.h"

namespace accounttest {
namespace {

class EveryPageSheetAndDialog : public NavigationWalkTest, public ::testing::WithParamInterface<WalkCase>
{
};

TEST_P(EveryPageSheetAndDialog, OpensAndClosesThroughItsWayBack)
{
    const WalkCase walkCase = GetParam();
    signInForWalk(walkCase.dialect);
    walk(walkCase.dialect, walkCase.size);
    if (HasFatalFailure())
        return;
    // A walk that silently skipped most of its stops would prove nothing.
    EXPECT_GE(names.size(), 30) << names.join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(DialectsAndLayouts, EveryPageSheetAndDialog, everyWalkCase, walkCaseName);

} // namespace
} // namespace accounttest
