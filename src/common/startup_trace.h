#pragma once

// Where start-up spends its time, for whoever measures it: with MORVANE_STARTUP_TRACE set, each call
// prints "startup-trace <monotonic seconds> <step>" to standard error; without it, nothing happens and
// a call costs one flag test.
//
//     startupTrace("global state: profiles loaded");
void startupTrace(const char *step);
