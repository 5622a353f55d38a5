#include "support/temporary_home.h"

#include <gtest/gtest.h>

// Imported files are written to a temporary home.
static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);
