// The test scripts run every suite in a network namespace with only the
// loopback device (scripts/in-private-network): a test that aims at any other
// address must fail there at once rather than send a packet.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

namespace zelvo::launcher {
namespace {

class Socket {
 public:
  explicit Socket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in ipv4(const char* text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

TEST(PrivateNetwork, OnlyLoopbackIsReachable) {
  if (std::getenv("ZELVO_PRIVATE_NETWORK") == nullptr) {
    GTEST_SKIP() << "not run through scripts/in-private-network";
  }
  // Checked before anything is sent: outside the namespace the connects
  // below would leave the machine.
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  std::set<std::string> devices;
  for (const ifaddrs* it = list; it; it = it->ifa_next) devices.insert(it->ifa_name);
  ::freeifaddrs(list);
  ASSERT_EQ(devices, std::set<std::string>{"lo"});

  // 192.0.2.1 (documentation only) stands for any address off this machine.
  const sockaddr_in outside = ipv4("192.0.2.1", 443);
  Socket tcp(SOCK_STREAM);
  ASSERT_GE(tcp.fd(), 0);
  EXPECT_EQ(::connect(tcp.fd(), reinterpret_cast<const sockaddr*>(&outside), sizeof outside), -1);
  EXPECT_EQ(errno, ENETUNREACH) << "TCP connect";
  Socket udp(SOCK_DGRAM);
  ASSERT_GE(udp.fd(), 0);
  EXPECT_EQ(::sendto(udp.fd(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&outside), sizeof outside), -1);
  EXPECT_EQ(errno, ENETUNREACH) << "UDP datagram";

  // Loopback is up, the whole 127.0.0.0/8 of it.
  Socket listener(SOCK_STREAM);
  sockaddr_in bound = ipv4("127.0.10.1", 0);
  ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_EQ(::listen(listener.fd(), 1), 0);
  socklen_t size = sizeof bound;
  ASSERT_EQ(::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&bound), &size), 0);
  Socket client(SOCK_STREAM);
  EXPECT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
}

}  // namespace
}  // namespace zelvo::launcher
