// IPinger on the IP Helper API's IcmpSendEcho2: no privileges needed. Every
// echo is sent at once, each with an event of its own, and answered within
// one common deadline.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "app/log.hpp"
#include "app/win_text.hpp"
#include "net/pinger.hpp"

namespace zelvo::launcher {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kStopPollMs = 50;
constexpr char kPayload[] = "zelvo-launcher-ping";

// Literal IPv4 text is used as it stands, without a lookup. For a name, the first IPv4 address the
// resolver lists is taken, and a name with none gives false.
bool resolve_ipv4(const std::string& address, IPAddr& out) {
  // Windows resolves an empty name to this machine, which always answers.
  if (address.empty()) return false;
  in_addr ip{};
  if (::inet_pton(AF_INET, address.c_str(), &ip) == 1) {
    out = ip.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

class IcmpEchoPinger : public IPinger {
 public:
  IcmpEchoPinger() {
    WSADATA data{};
    // getaddrinfo needs a successful WSAStartup. winsock_ records that success so the destructor
    // calls WSACleanup only to balance a start that worked.
    winsock_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~IcmpEchoPinger() override {
    if (winsock_) ::WSACleanup();
  }

  std::vector<int> round_trips(const std::vector<std::string>& addresses, int timeout_ms,
                               const std::atomic<bool>& stop) override {
    std::vector<int> result(addresses.size(), kNoAnswer);
    // Servers that resolve to the same address share one echo, and its round trip is copied to
    // each of them.
    std::map<IPAddr, std::vector<std::size_t>> by_address;
    for (std::size_t i = 0; i < addresses.size() && !stop; ++i) {
      IPAddr ip = 0;
      if (resolve_ipv4(addresses[i], ip)) by_address[ip].push_back(i);
    }
    if (by_address.empty() || stop) return result;

    HANDLE icmp = ::IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
      // exchange makes sure the failure is logged once per pinger, however many calls run into it.
      if (!refusal_logged_.exchange(true)) {
        log_printf("ping: IcmpCreateFile failed: %s", win32_error_text(::GetLastError()).c_str());
      }
      return result;
    }

    struct Echo {
      std::vector<std::size_t> servers;
      HANDLE event = nullptr;
      std::vector<unsigned char> reply;
      bool pending = false;
    };
    const DWORD reply_size = sizeof(ICMP_ECHO_REPLY) + sizeof kPayload + 8;
    std::vector<Echo> echoes;
    echoes.reserve(by_address.size());
    for (auto& [ip, servers] : by_address) {
      Echo echo;
      echo.servers = std::move(servers);
      // A manual-reset event that starts unsignalled. IcmpSendEcho2 signals it when the echo ends,
      // and it stays signalled for the waits below and after the handle is closed.
      echo.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      echo.reply.resize(reply_size);
      if (echo.event) {
        const DWORD sent = ::IcmpSendEcho2(icmp, echo.event, nullptr, nullptr, ip,
                                           const_cast<char*>(kPayload), sizeof kPayload, nullptr,
                                           echo.reply.data(), reply_size, static_cast<DWORD>(timeout_ms));
        // A reply arrives either with the call's return or with ERROR_IO_PENDING while the echo is
        // under way. Any other failure leaves the echo not pending, so its servers keep kNoAnswer.
        echo.pending = sent != 0 || ::GetLastError() == ERROR_IO_PENDING;
      }
      echoes.push_back(std::move(echo));
    }

    // There is one deadline for all echoes, taken after the last one is sent. An echo waited for
    // last only gets whatever time is left.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (Echo& echo : echoes) {
      while (echo.pending && !stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // Waits at most 50 ms at a time so that a stop set meanwhile is noticed. For example, with
        // 120 ms left it waits 50, 50 and then 20 ms.
        const DWORD wait = ::WaitForSingleObject(echo.event, std::min<DWORD>(kStopPollMs, static_cast<DWORD>(left)));
        if (wait == WAIT_TIMEOUT) continue;
        echo.pending = false;
        // The echo is settled here whether it answered or not. A failed wait, no parsed reply or a
        // status other than success leaves its servers at kNoAnswer.
        if (wait != WAIT_OBJECT_0 || ::IcmpParseReplies(echo.reply.data(), reply_size) == 0) break;
        const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(echo.reply.data());
        if (reply->Status != IP_SUCCESS) break;
        // A reply faster than the timer's resolution reports 0 ms. It is raised to 1, since
        // IPinger promises at least 1.
        const int ms = static_cast<int>(std::max<ULONG>(1, reply->RoundTripTime));
        for (std::size_t server : echo.servers) result[server] = ms;
      }
    }
    // An echo still in flight writes its buffer when it ends: closing the
    // handle cancels it, and its event says when it is done (its own time-out
    // bounds the wait).
    ::IcmpCloseHandle(icmp);
    for (Echo& echo : echoes) {
      // Only echoes cut short by stop or by the deadline are still pending here.
      if (echo.pending) ::WaitForSingleObject(echo.event, static_cast<DWORD>(timeout_ms) + 1000);
      if (echo.event) ::CloseHandle(echo.event);
    }
    return result;
  }

 private:
  bool winsock_ = false;
  std::atomic<bool> refusal_logged_{false};
};

}  // namespace

std::unique_ptr<IPinger> make_system_pinger() { return std::make_unique<IcmpEchoPinger>(); }

}  // namespace zelvo::launcher
