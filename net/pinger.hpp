#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zelvo::launcher {

// Round trips of ICMP echoes to the game servers, without privileges: an
// ICMP datagram socket on Linux (where net.ipv4.ping_group_range admits the
// user), IcmpSendEcho on Windows. A server that does not answer, or a system
// that allows no such echo, is kNoAnswer: never an error.
class IPinger {
 public:
  static constexpr int kNoAnswer = -1;

  virtual ~IPinger() = default;
  // Sends one echo to each address (IPv4 text or a host name) at once and
  // waits up to timeout_ms for the answers; returns the round trip of each in
  // whole milliseconds (at least 1), in the order given, kNoAnswer where none
  // came. Returns early (what came so far) once stop is set.
  virtual std::vector<int> round_trips(const std::vector<std::string>& addresses, int timeout_ms,
                                       const std::atomic<bool>& stop) = 0;
};

// This system's pinger (IcmpSocketPinger or IcmpEchoPinger).
std::unique_ptr<IPinger> make_system_pinger();

}  // namespace zelvo::launcher
