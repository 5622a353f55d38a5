#pragma once

#include <QtGlobal>
#include <functional>

namespace testsupport {

// A loopback TCP port that is free now and stays out of the way of outgoing connections: it lies outside
// the kernel's range of source ports (ip_local_port_range), so no connection of this or another program
// is handed it before the test binds it. Each call of a process takes the next free port after the last
// one, from a random start, so one test never gets the same port twice and programs running side by
// side seldom try the same ones.
quint16 freePort();

// Calls `bind` with a port of freePort(). Should something else take the port after it was chosen,
// `bind` says false and is called once more with a new port. The port it was called with last.
quint16 bindFreePort(const std::function<bool(quint16 port)> &bind);

} // namespace testsupport
