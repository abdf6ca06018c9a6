// A TCP proxy on loopback that holds everything a client sends for a fixed
// delay before passing it on, so each request (and each handshake step)
// waits as it would on a line with that much latency. What the server sends
// back goes through at once. Used by scripts/bench-play; it serves until it
// is killed, or for at most an hour.
//
//   delay_proxy LISTEN_PORT TARGET_PORT DELAY_MS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

void no_delay(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Client to server: each chunk leaves delay after it arrived, in order.
void delayed_pipe(int from, int to, std::chrono::milliseconds delay) {
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Chunk> queue;
  bool closed = false;
  std::thread sender([&] {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return closed || !queue.empty(); });
        if (queue.empty()) break;
        chunk = std::move(queue.front());
        queue.pop_front();
      }
      std::this_thread::sleep_until(chunk.due);
      if (!write_all(to, chunk.bytes.data(), chunk.bytes.size())) break;
    }
    ::shutdown(to, SHUT_WR);
  });
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(Chunk{Clock::now() + delay, std::string(buffer.data(), static_cast<std::size_t>(n))});
    ready.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
  }
  ready.notify_one();
  sender.join();
}

void plain_pipe(int from, int to) {
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n <= 0 || !write_all(to, buffer.data(), static_cast<std::size_t>(n))) break;
  }
  ::shutdown(to, SHUT_WR);
}

void serve(int client, int target_port, std::chrono::milliseconds delay) {
  const int server = connect_to(target_port);
  if (server < 0) {
    ::close(client);
    return;
  }
  no_delay(client);
  no_delay(server);
  std::thread back([=] { plain_pipe(server, client); });
  delayed_pipe(client, server, delay);
  back.join();
  ::close(server);
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: delay_proxy LISTEN_PORT TARGET_PORT DELAY_MS\n");
    return 2;
  }
  // A client killed mid-transfer must not take the proxy with it.
  std::signal(SIGPIPE, SIG_IGN);
  const int listen_port = std::atoi(argv[1]);
  const int target_port = std::atoi(argv[2]);
  const std::chrono::milliseconds delay(std::atoi(argv[3]));
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(listen_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 128) != 0) {
    std::perror("delay_proxy: listen");
    return 1;
  }
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::hours(1));
    std::_Exit(0);
  }).detach();
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread(serve, client, target_port, delay).detach();
  }
}
