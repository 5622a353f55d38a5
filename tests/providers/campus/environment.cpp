#include "support/temporary_home.h"

#include <gtest/gtest.h>

// Registered before main runs the tests: the preferences of these tests land in a temporary home.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
