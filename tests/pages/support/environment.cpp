#include "support/temporary_home.h"

// Registered before main runs the tests: every test of this program shares one temporary home.
static ::testing::Environment *const home = ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
