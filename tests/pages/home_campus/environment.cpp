#include "support/temporary_home.h"

#include <gtest/gtest.h>

// Every test of this program shares one temporary home: the mode's records never reach the real
// preferences.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
