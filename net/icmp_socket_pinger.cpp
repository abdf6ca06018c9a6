// IPinger on an ICMP datagram socket (socket(AF_INET, SOCK_DGRAM,
// IPPROTO_ICMP)): no privileges needed where net.ipv4.ping_group_range
// admits the user's group. The kernel sets the echo's identifier and
// checksum and hands this socket only the replies to its own echoes.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>

#include "app/log.hpp"
#include "app/os.hpp"
#include "net/pinger.hpp"

namespace zelvo::launcher {

namespace {

using Clock = std::chrono::steady_clock;

// Polled this often for the stop flag while waiting for answers.
constexpr int kStopPollMs = 50;
constexpr std::size_t kPayloadBytes = 16;

// The IPv4 address of a server's address text; false when it has none.
bool resolve_ipv4(const std::string& address, in_addr& out) {
  // Literal dotted IPv4 text is parsed without a lookup. A name takes the first IPv4 address that
  // getaddrinfo lists.
  if (::inet_pton(AF_INET, address.c_str(), &out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

class IcmpSocketPinger : public IPinger {
 public:
  std::vector<int> round_trips(const std::vector<std::string>& addresses, int timeout_ms,
                               const std::atomic<bool>& stop) override {
    std::vector<int> result(addresses.size(), kNoAnswer);
    // One echo per IPv4 address, however many servers share it.
    std::map<std::uint32_t, std::vector<std::size_t>> by_address;
    for (std::size_t i = 0; i < addresses.size() && !stop; ++i) {
      in_addr ip{};
      if (resolve_ipv4(addresses[i], ip)) by_address[ip.s_addr].push_back(i);
    }
    if (by_address.empty() || stop) return result;

    // The socket is non-blocking so the receive loop below can drain every queued reply and end on
    // the first failing recv. Close-on-exec keeps the descriptor out of programs this process
    // executes.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
      if (!refusal_logged_.exchange(true)) {
        log_printf("ping: this system allows no ICMP echo without privileges (net.ipv4.ping_group_range): %s",
                   errno_text(errno).c_str());
      }
      return result;
    }

    struct Target {
      std::uint32_t ip;
      std::vector<std::size_t> servers;
      Clock::time_point sent;
      bool pending = false;
    };
    std::vector<Target> targets;
    for (auto& [ip, servers] : by_address) targets.push_back({ip, std::move(servers), {}, false});
    std::random_device random;
    // The token and first_sequence are drawn fresh for each call. A late reply to an echo from an
    // earlier call therefore fails the token check.
    const std::uint64_t token = (std::uint64_t{random()} << 32) | random();
    const auto first_sequence = static_cast<std::uint16_t>(random());

    std::size_t waiting = 0;
    // Target k is sent with sequence first_sequence + k (mod 65536) and a payload of the token
    // followed by k. The 16-bit sequence can tell apart at most 65536 targets, which is why k
    // stops at 0xFFFF.
    for (std::size_t k = 0; k < targets.size() && k <= 0xFFFF; ++k) {
      unsigned char packet[sizeof(icmphdr) + kPayloadBytes] = {};
      icmphdr header{};
      header.type = ICMP_ECHO;
      header.un.echo.sequence = htons(static_cast<std::uint16_t>(first_sequence + k));
      std::memcpy(packet, &header, sizeof header);
      const std::uint64_t index = k;
      std::memcpy(packet + sizeof header, &token, sizeof token);
      std::memcpy(packet + sizeof header + sizeof token, &index, sizeof index);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = targets[k].ip;
      // The send time is taken just before sendto. A target whose send fails or is short never
      // becomes pending and keeps kNoAnswer.
      targets[k].sent = Clock::now();
      if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
          static_cast<ssize_t>(sizeof packet)) {
        targets[k].pending = true;
        ++waiting;
      }
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (waiting > 0 && !stop) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd readable{fd, POLLIN, 0};
      // poll waits at most 50 ms so that stop is checked that often. A timeout or an error goes
      // back to the deadline check.
      if (::poll(&readable, 1, static_cast<int>(std::min<long long>(left, kStopPollMs))) <= 0) continue;
      unsigned char reply[512];
      // Drains every reply queued at this moment. recv fails once the non-blocking socket is
      // empty.
      for (;;) {
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        if (n < 0) break;
        // The time is taken on receipt, before the checks, so that parsing adds nothing to the
        // round trip.
        const Clock::time_point now = Clock::now();
        // A datagram too short to hold the header, the token and the index is skipped.
        if (static_cast<std::size_t>(n) < sizeof(icmphdr) + kPayloadBytes) continue;
        icmphdr header{};
        std::memcpy(&header, reply, sizeof header);
        std::uint64_t got_token = 0;
        std::uint64_t index = 0;
        std::memcpy(&got_token, reply + sizeof header, sizeof got_token);
        std::memcpy(&index, reply + sizeof header + sizeof got_token, sizeof index);
        // The sequence is mapped back to a target index with 16-bit wrap-around. For example,
        // first_sequence 65535 and sequence 2 give k = 3.
        const auto k = static_cast<std::size_t>(static_cast<std::uint16_t>(ntohs(header.un.echo.sequence) -
                                                                           first_sequence));
        // A reply counts only if it is an echo reply, carries this call's token and a payload
        // index that matches its sequence, and its target is still pending. A duplicate of an echo
        // already answered is ignored.
        if (header.type != ICMP_ECHOREPLY || got_token != token || index != k || k >= targets.size() ||
            !targets[k].pending) {
          continue;
        }
        targets[k].pending = false;
        --waiting;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - targets[k].sent).count();
        // Microseconds are rounded up to whole milliseconds, with a minimum of 1: 1200
        // microseconds give 2 ms, and 300 give 1 ms.
        const int ms = static_cast<int>(std::max<long long>(1, (micros + 999) / 1000));
        for (std::size_t server : targets[k].servers) result[server] = ms;
      }
    }
    ::close(fd);
    return result;
  }

 private:
  std::atomic<bool> refusal_logged_{false};
};

}  // namespace

std::unique_ptr<IPinger> make_system_pinger() { return std::make_unique<IcmpSocketPinger>(); }

}  // namespace zelvo::launcher
