// Launcher starts on a release day, simulated: each start is a fresh HTTP
// client (a new connection, as a new process has) that fetches what a start
// fetches from the CDN node: update.json, files.json and their signatures.
// Run by scripts/bench-release-day against an nginx edge that caches an
// nginx origin.
//
//   release_day_bench time|revalidate CA_FILE NODE STARTS AT_ONCE ORIGIN_FILES_JSON NEW_FILES_JSON
//
// time: every request carries the time query (?t=), as the launcher asked
// until now. revalidate: each start holds yesterday's copies (every tenth
// start is a new player holding none) and asks with their validators and
// Cache-Control: no-cache. Halfway through, a new files.json is published:
// NEW_FILES_JSON is renamed over ORIGIN_FILES_JSON (its signature likewise,
// from NEW_FILES_JSON.sig). Prints the run's time and which starts saw the
// old files.json after the publication.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/os.hpp"
#include "app/url.hpp"
#include "net/curl_http_client.hpp"
#include "net/document_copy.hpp"

using namespace zelvo::launcher;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kDocuments[] = {"/launcher/update.json", "/launcher/update.json.sig",
                                  "/launcher/pc/files.json", "/launcher/pc/files.json.sig"};
constexpr int kFilesJson = 2;

struct Seen {
  double begun = 0;  // seconds since the publication (negative: before it)
  bool new_version = false;
  bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: release_day_bench time|revalidate CA_FILE NODE STARTS AT_ONCE ORIGIN_FILES_JSON NEW_FILES_JSON\n");
    return 2;
  }
  const bool revalidate = std::string(argv[1]) == "revalidate";
  const std::string ca = argv[2];
  const std::string node = argv[3];
  const int starts = std::atoi(argv[4]);
  const int at_once = std::atoi(argv[5]);
  const std::string origin_files = argv[6];
  const std::string new_files = argv[7];
  std::string new_bytes;
  if (read_file(new_files, new_bytes, 64 << 20) != ReadResult::Ok) {
    std::fprintf(stderr, "cannot read %s\n", new_files.c_str());
    return 1;
  }

  // Yesterday's copies, as players who started the launcher before hold them.
  std::vector<KeptResource> yesterday(4);
  if (revalidate) {
    CurlHttpClient client(ca);
    for (int d = 0; d < 4; ++d) {
      bool from_copy = false;
      if (!fetch_revalidated(client, join_url(node, kDocuments[d]), {}, 15, yesterday[d], from_copy)) {
        std::fprintf(stderr, "%s\n", client.last_error().c_str());
        return 1;
      }
    }
  }

  std::atomic<int> next{0};
  std::atomic<bool> published{false};
  Clock::time_point published_at;
  std::mutex publish_mutex;
  std::vector<Seen> seen(static_cast<std::size_t>(starts));
  const Clock::time_point started = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < at_once; ++t) {
    threads.emplace_back([&] {
      for (int i = next++; i < starts; i = next++) {
        if (i == starts / 2) {
          std::lock_guard<std::mutex> lock(publish_mutex);
          std::string error;
          if (!replace_file(new_files + ".sig", origin_files + ".sig", error) ||
              !replace_file(new_files, origin_files, error)) {
            std::fprintf(stderr, "cannot publish: %s\n", error.c_str());
            std::exit(1);
          }
          published_at = Clock::now();
          published = true;
        }
        CurlHttpClient client(ca);
        Seen& s = seen[static_cast<std::size_t>(i)];
        s.ok = true;
        for (int d = 0; d < 4; ++d) {
          const std::string url = join_url(node, kDocuments[d]);
          const Clock::time_point begun = Clock::now();
          KeptResource got;
          bool ok = false;
          if (revalidate) {
            bool from_copy = false;
            const KeptResource held = i % 10 == 9 ? KeptResource{} : yesterday[d];
            ok = fetch_revalidated(client, url, held, 15, got, from_copy);
          } else {
            ok = client.get(add_time_query(url), got.bytes, 15);
          }
          s.ok = s.ok && ok;
          if (d == kFilesJson) {
            std::lock_guard<std::mutex> lock(publish_mutex);
            s.begun = published ? std::chrono::duration<double>(begun - published_at).count() : -1.0;
            s.new_version = got.bytes == new_bytes;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  int failed = 0;
  int stale_after_1s = 0;
  double latest_stale = 0;
  for (const Seen& s : seen) {
    if (!s.ok) ++failed;
    if (s.begun >= 0 && !s.new_version) {
      latest_stale = std::max(latest_stale, s.begun);
      if (s.begun >= 1.0) ++stale_after_1s;
    }
  }
  std::printf("mode=%s starts=%d seconds=%.2f failed=%d stale_after_1s=%d latest_stale=%.3f\n", argv[1], starts,
              seconds, failed, stale_after_1s, latest_stale);
  return failed == 0 ? 0 : 1;
}
