// The one way a test gives a server its port in advance, for the few that
// need it (a server restarted on the same port, a port shown before the bind):
// every other server binds port 0 and reports the port it got.
#pragma once

#include <functional>

namespace hvd::test {

// Calls `start(port)` with ports drawn at random outside the kernel's
// ephemeral range (/proc/sys/net/ipv4/ip_local_port_range), where no outgoing
// connection of a parallel test can be given one, until it returns true;
// `start` returns false only when that port was in use. Returns the port.
// Throws std::runtime_error after 50 ports in use.
int StartOnChosenPort(const std::function<bool(int)>& start);

}  // namespace hvd::test
