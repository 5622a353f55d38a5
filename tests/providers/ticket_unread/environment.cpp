#include "support/temporary_home.h"

// Sign-out touches the secure preferences: every test of this program shares one temporary home.
static ::testing::Environment *const home = ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
