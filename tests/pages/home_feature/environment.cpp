#include "support/temporary_home.h"

#include <gtest/gtest.h>

// The pop-ups read and write their day stamps in the preferences: never in the real home.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
