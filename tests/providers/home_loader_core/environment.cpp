#include "providers/subscription_sync/sync_fixture.h"

// Registered before main runs the tests: every test of this program shares one temporary home.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new synctest::TemporaryHome);
