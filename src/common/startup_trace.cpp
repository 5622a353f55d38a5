/*
 * Prints start-up steps with a monotonic time, reading the environment just once, so setting the
 * variable later does nothing.
 */
#include "common/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void startupTrace(const char *step)
{
    static const bool enabled = std::getenv("MORVANE_STARTUP_TRACE") != nullptr;
    if (!enabled)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "startup-trace %.6f %s\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9, step);
}
