#pragma once

#include <QCoro/QCoroTask>

namespace store {
class Store;
}

// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the program the orderly way: the desktop's proxy is switched off
// first (a killed program must not leave the desktop pointing at a port nobody listens on), then the clean
// exit runs unless one is already under way.
//
// The signal handler itself only writes a byte to a pipe; everything else runs on the event loop.
// Registering again does nothing. Call from the thread that runs the main event loop.
void registerShutdownSignalHandlers();

// Switches the desktop's proxy off, then, unless the program is already exiting, waits for the clean
// exit of the global state's store.
QCoro::Task<> shutdownCleanup();
// The same with the given store.
QCoro::Task<> shutdownCleanup(store::Store &store);
