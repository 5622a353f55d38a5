#include "api/session/session_fixture.h"

// Registered before main runs the tests: every test of this program shares one temporary home.
static ::testing::Environment *const moreHome =
    ::testing::AddGlobalTestEnvironment(new sessiontest::PreferencesHome);
