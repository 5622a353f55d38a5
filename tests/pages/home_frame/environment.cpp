#include "support/temporary_home.h"

#include <gtest/gtest.h>

// Registered before main runs the tests: the saved panel token of these tests lands in a temporary home.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
