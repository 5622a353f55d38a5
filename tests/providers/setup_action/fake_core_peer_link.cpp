// The fake core peer of the core-link tests, built into this program too.
#include "core/fake_core_peer.cpp"
