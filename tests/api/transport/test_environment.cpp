#include "support/temporary_home.h"

// Preferences, secure preferences and the application paths of this program live in a directory of its own.
[[maybe_unused]] static ::testing::Environment *const home =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
