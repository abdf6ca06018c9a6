// Launcher starts on a release day, simulated: each start is a fresh HTTP
// client (a new connection, as a new process has) that fetches what a start
// fetches from the CDN node: update.json, files.json and their signatures.
// Run by scripts/bench-release-day against an nginx edge that caches an
// nginx origin.
//
//   release_day_bench time|revalidate CA_FILE NODE STARTS AT_ONCE ORIGIN_FILES_JSON NEW_FILES_JSON
//                     PUBLIC_KEY WORK_DIR
//
// time: every request carries the time query (?t=), as the launcher asked
// until now. revalidate: each start fetches both documents as the launcher
// does (fetch_kept_document: Cache-Control: no-cache, the validators of its
// copies, the signatures checked against PUBLIC_KEY with a rollback ledger
// of its own in WORK_DIR); it holds yesterday's copies (every tenth start is
// a new player holding none). Halfway through, a new files.json is published:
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
// The documents as the launcher fetches them: path and role.
const char* const kSigned[][2] = {{"/launcher/update.json", "update.json"},
                                  {"/launcher/pc/files.json", "pc/files.json"}};

struct Seen {
  double begun = 0;  // seconds since the publication (negative: before it)
  bool new_version = false;
  bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 10) {
    std::fprintf(stderr,
                 "usage: release_day_bench time|revalidate CA_FILE NODE STARTS AT_ONCE ORIGIN_FILES_JSON NEW_FILES_JSON "
                 "PUBLIC_KEY WORK_DIR\n");
    return 2;
  }
  const bool revalidate = std::string(argv[1]) == "revalidate";
  const std::string ca = argv[2];
  const std::string node = argv[3];
  const int starts = std::atoi(argv[4]);
  const int at_once = std::atoi(argv[5]);
  const std::string origin_files = argv[6];
  const std::string new_files = argv[7];
  const std::string public_key = argv[8];
  const std::string work_dir = argv[9];
  std::string new_bytes;
  if (read_file(new_files, new_bytes, 64 << 20) != ReadResult::Ok) {
    std::fprintf(stderr, "cannot read %s\n", new_files.c_str());
    return 1;
  }

  // Yesterday's copies, as players who started the launcher before hold them.
  std::vector<DocumentCopy> yesterday(2);
  if (revalidate) {
    CurlHttpClient client(ca);
    const DocumentTrust trust{public_key, work_dir + "/yesterday.json"};
    for (int d = 0; d < 2; ++d) {
      const KeptFetchResult got =
          fetch_kept_document(client, trust, join_url(node, kSigned[d][0]), kSigned[d][1], 15, yesterday[d]);
      if (got.outcome != KeptFetch::Accepted) {
        std::fprintf(stderr, "%s\n", got.reason.c_str());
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
        if (revalidate) {
          const DocumentTrust trust{public_key, work_dir + "/ledger-" + std::to_string(i) + ".json"};
          for (int d = 0; d < 2; ++d) {
            const Clock::time_point begun = Clock::now();
            DocumentCopy held = i % 10 == 9 ? DocumentCopy{} : yesterday[static_cast<std::size_t>(d)];
            const KeptFetchResult got =
                fetch_kept_document(client, trust, join_url(node, kSigned[d][0]), kSigned[d][1], 15, held);
            if (got.outcome != KeptFetch::Accepted) std::fprintf(stderr, "start %d: %s\n", i, got.reason.c_str());
            s.ok = s.ok && got.outcome == KeptFetch::Accepted;
            if (d == 1) {
              std::lock_guard<std::mutex> lock(publish_mutex);
              s.begun = published ? std::chrono::duration<double>(begun - published_at).count() : -1.0;
              s.new_version = held.document.bytes == new_bytes;
            }
          }
          continue;
        }
        for (int d = 0; d < 4; ++d) {
          const std::string url = join_url(node, kDocuments[d]);
          const Clock::time_point begun = Clock::now();
          std::string got;
          s.ok = client.get(add_time_query(url), got, 15) && s.ok;
          if (d == kFilesJson) {
            std::lock_guard<std::mutex> lock(publish_mutex);
            s.begun = published ? std::chrono::duration<double>(begun - published_at).count() : -1.0;
            s.new_version = got == new_bytes;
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
