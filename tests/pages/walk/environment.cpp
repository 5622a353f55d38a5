#include "support/temporary_home.h"

#include <gtest/gtest.h>

// Every test of this program shares one temporary home: the account caches written by the subscription
// card never reach the real one.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
