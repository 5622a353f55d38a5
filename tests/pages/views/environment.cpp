#include "support/temporary_home.h"

#include <gtest/gtest.h>

// The views' files (geodata, log exports, the cleared data) land in a temporary home.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
