#pragma once

#include <QString>
#include <stdexcept>

// The per-launch secret with which the program's requests prove themselves to the core. It travels only
// as the core's second command-line argument, as "ipc-auth" of initClash and as "auth" of every request;
// it is never written to a file or to the log.
class CoreIpcAuth
{
  public:
    CoreIpcAuth() = delete;

    // 32 bytes from the system's secure random source, URL-safe Base64 with padding (44 characters).
    // Stores and returns it.
    static QString rotateSessionAuth();
    // The stored secret; throws std::logic_error "Core IPC auth not initialized" while none is set.
    static QString sessionAuth();
    static bool hasSessionAuth();
    // Forgets the secret (the core was stopped, killed or could not be started).
    static void clearSessionAuth();
};
