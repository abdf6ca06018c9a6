#include "core/flows/run_play.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/flows/play_downloads.hpp"
#include "core/flows/run_pending_move.hpp"
#include "core/flows/select_host.hpp"
#include "core/flows/signed_fetch.hpp"
#include "core/launcher_core.hpp"
#include "core/status_report.hpp"
#include "files/digest_pool.hpp"
#include "files/file_digest.hpp"
#include "files/manifest.hpp"
#include "files/partial_downloads.hpp"
#include "files/verify_cache.hpp"
#include "net/http_client.hpp"
#include "net/signature.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {

namespace {

constexpr int kManifestTimeoutSeconds = 15;
constexpr std::int64_t kDiskHeadroom = 536870912;
constexpr const char* kCancelled = "Отменено";

bool content_unchecked(const std::string& md5) { return md5.empty() || md5 == "NONE"; }

// Manifest sizes are untrusted; a sum must not overflow.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return b > std::numeric_limits<std::int64_t>::max() - a ? std::numeric_limits<std::int64_t>::max()
                                                          : a + b;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A path from the CDN that would reach outside the game folder, or that
// names no file ("." or a path ending in a separator).
bool is_unsafe_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return true;
  if (path.front() == '/' || path.front() == '\\') return true;
  if (path.size() >= 2 && path[1] == ':' && is_drive_letter(path[0])) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::size_t length = (end == std::string::npos ? path.size() : end) - start;
    if (length == 2 && path.compare(start, 2, "..") == 0) return true;
    if (end == std::string::npos) return length == 0 || (length == 1 && path[start] == '.');
    start = end + 1;
  }
}

// The folder part of a path inside the game folder ("" for the folder itself).
std::string folder_of(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

struct DownloadPlan {
  std::vector<ManifestEntry> files;
  std::int64_t planned_bytes = 0;

  void add(const ManifestEntry& entry) {
    files.push_back(entry);
    if (entry.size > 0) planned_bytes = saturating_add(planned_bytes, entry.size);
  }
};

// What one check needs to know of an entry before its digest is read.
struct Examined {
  enum class Step { Plan, Skip, Compare } step = Step::Skip;
  std::string local;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::string cached;                 // Compare: the cache's digest, "" when it must be read
  std::size_t hash_index = SIZE_MAX;  // Compare without cached: its place in the digest pool
};

// What one Play run works with after the manifest has been fetched.
class PlayRun {
 public:
  PlayRun(LauncherCore& core, std::string game_dir, bool restore)
      : core_(core),
        os_(core.platform()),
        game_dir_(std::move(game_dir)),
        restore_(restore),
        z_inside_(folder_stays_inside(game_dir_, join_path(game_dir_, "z"))),
        cache_path_(z_inside_ ? join_path(game_dir_, "z/verify_cache.bin") : std::string()),
        state_path_(z_inside_ ? join_path(game_dir_, kDownloadStateFile) : std::string()) {
    if (!z_inside_) {
      log_printf("play: %s leads outside the game folder; its verify cache and download record are not used",
                 join_path(game_dir_, "z").c_str());
    }
  }

  // False when the run ended (status written).
  bool verify_and_download(FileManifest manifest, FileSource source);

 private:
  bool check(const std::vector<ManifestEntry>& entries, VerifyCache& cache, DownloadPlan& plan);
  bool enough_disk_space(std::int64_t planned_bytes, std::int64_t held_bytes);
  // The entry's folder, links followed, stays inside the game folder.
  bool stays_inside(const std::string& local);
  void save_state(const DownloadState& state);
  // True, with the run ended as cancelled, when the user asked for it; where
  // names the step in the log.
  bool cancelled_at(const std::string& where) {
    if (!core_.is_cancelled()) return false;
    log_printf("play: cancelled %s", where.c_str());
    core_.set_status(CorePhase::Idle, kCancelled, 0.0f, "");
    return true;
  }
  StopFn stop() const {
    return [&core = core_] { return core.is_cancelled(); };
  }

  LauncherCore& core_;
  IPlatform& os_;
  const std::string game_dir_;
  const bool restore_;
  const bool z_inside_;
  const std::string cache_path_;
  const std::string state_path_;
  std::map<std::string, bool> folders_inside_;
};

bool PlayRun::stays_inside(const std::string& local) {
  const std::string folder = folder_of(local);
  const auto known = folders_inside_.find(folder);
  if (known != folders_inside_.end()) return known->second;
  const bool inside = folder_stays_inside(game_dir_, folder);
  folders_inside_.emplace(folder, inside);
  return inside;
}

void PlayRun::save_state(const DownloadState& state) {
  if (state_path_.empty()) return;
  os_.ensure_parent_dir(state_path_);
  if (!save_download_state(state_path_, state)) {
    log_printf("play: cannot write %s: %s", state_path_.c_str(), last_os_error_text().c_str());
  }
}

bool PlayRun::verify_and_download(FileManifest manifest, FileSource source) {
  if (!manifest.base_url.empty()) {
    source.base = manifest.base_url;
    source.fallback_bases.clear();
    source.fallback_hosts.clear();
  }
  log_printf("play: manifest %zu file(s), base_url=%s", manifest.files.size(), source.base.c_str());

  // Unsafe entries are dropped before the check, so they are never read,
  // cached, downloaded or counted in the check progress. That covers paths
  // whose folder a link leads out of the game folder.
  std::vector<ManifestEntry> entries;
  entries.reserve(manifest.files.size());
  for (ManifestEntry& entry : manifest.files) {
    if (is_unsafe_path(entry.path) || !stays_inside(join_path(game_dir_, entry.path))) {
      log_printf("play: skip unsafe path %s", entry.path.c_str());
      continue;
    }
    entries.push_back(std::move(entry));
  }

  VerifyCache cache(cache_path_, stop());
  DownloadPlan plan;
  if (!check(entries, cache, plan)) return false;

  cache.prune_unseen();
  if (!cache_path_.empty()) {
    os_.ensure_parent_dir(cache_path_);
    cache.save();
  }
  log_printf("play: %zu file(s) need download, %lld byte(s) total", plan.files.size(),
             static_cast<long long>(plan.planned_bytes));

  // The record says which .part files a later run may still find, and that
  // the installation is incomplete until these downloads are done.
  DownloadState state;
  if (!state_path_.empty()) load_download_state(state_path_, state);
  std::set<std::string> parts(state.parts.begin(), state.parts.end());
  std::int64_t held = 0;
  for (const ManifestEntry& entry : plan.files) {
    parts.insert(entry.path);
    if (entry.size > 0) held = saturating_add(held, resumable_bytes(entry, join_path(game_dir_, entry.path)));
  }
  if (!plan.files.empty()) save_state(DownloadState{false, {parts.begin(), parts.end()}});
  if (held > 0) {
    log_printf("play: %lld byte(s) of them already in .part files", static_cast<long long>(held));
  }

  if (plan.planned_bytes > 0 && !enough_disk_space(plan.planned_bytes, held)) return false;

  if (!download_files(core_, game_dir_, std::move(source), plan.files, plan.planned_bytes, cache))
    return false;
  if (!plan.files.empty()) cache.save();

  // Every wanted file is in place: what is left in .part files nobody wants.
  for (const std::string& path : parts) {
    if (is_unsafe_path(path)) continue;
    const std::string local = join_path(game_dir_, path);
    if (!stays_inside(local)) continue;
    os_.remove_file(part_path_of(local));
    os_.remove_file(part_info_path_of(local));
  }
  if (!state.complete || !parts.empty()) save_state(DownloadState{});
  log_printf("play: download phase complete");
  return true;
}

bool PlayRun::check(const std::vector<ManifestEntry>& entries, VerifyCache& cache,
                    DownloadPlan& plan) {
  const std::size_t n = entries.size();
  // First what the file system and the cache tell; the digests that must be
  // read are then read on every core while the results are taken in order.
  std::vector<Examined> examined(n);
  std::vector<std::string> to_hash;
  std::map<std::string, std::size_t> hashed_paths;
  for (std::size_t i = 0; i < n; ++i) {
    const ManifestEntry& entry = entries[i];
    Examined& e = examined[i];
    e.local = join_path(game_dir_, entry.path);
    if (!file_stat(e.local, e.size, e.mtime)) {
      e.step = Examined::Step::Plan;
      continue;
    }
    if (content_unchecked(entry.md5)) continue;
    e.step = Examined::Step::Compare;
    e.cached = cache.lookup(entry.path, e.size, e.mtime);
    if (!e.cached.empty()) continue;
    const auto [it, added] = hashed_paths.emplace(e.local, to_hash.size());
    if (added) to_hash.push_back(e.local);
    e.hash_index = it->second;
  }
  const int threads = core_.download_settings().check_threads;
  DigestPool pool(std::move(to_hash), threads > 0 ? threads : DigestPool::default_threads(), stop());
  std::map<std::size_t, std::string> taken;
  for (std::size_t i = 0; i < n; ++i) {
    const ManifestEntry& entry = entries[i];
    const Examined& e = examined[i];
    if (cancelled_at("during file check")) return false;
    core_.set_status(CorePhase::Checking, "Проверяем файлы...",
                     static_cast<float>(i) / static_cast<float>(n), entry.path);
    if (e.step == Examined::Step::Plan) {
      plan.add(entry);
      continue;
    }
    if (e.step == Examined::Step::Skip) continue;
    std::string digest = e.cached;
    if (digest.empty()) {
      auto it = taken.find(e.hash_index);
      if (it == taken.end()) it = taken.emplace(e.hash_index, pool.take(e.hash_index)).first;
      digest = it->second;
      if (cancelled_at("during file check")) return false;
      cache.store(entry.path, e.size, e.mtime, digest);
    }
    if (digest == entry.md5) continue;
    if (entry.is_protected || restore_) {
      plan.add(entry);
    } else {
      log_printf("play: skip modified file %s (md5 differs, restore off)", entry.path.c_str());
    }
  }
  return true;
}

bool PlayRun::enough_disk_space(std::int64_t planned_bytes, std::int64_t held_bytes) {
  const std::int64_t free = os_.free_disk_space(game_dir_);
  if (free < 0) {
    log_printf("play: disk space unknown for %s, skipping pre-check", game_dir_.c_str());
    return true;
  }
  log_printf("play: disk space check: need %lld byte(s) (+headroom), free %lld byte(s)",
             static_cast<long long>(planned_bytes - held_bytes), static_cast<long long>(free));
  const std::int64_t needed = saturating_add(planned_bytes - held_bytes, kDiskHeadroom);
  if (needed <= free) return true;

  const std::string needed_text = size_text(needed);
  const std::string free_text = size_text(free);
  log_printf("play: not enough disk space at %s: need ~%s, free %s", game_dir_.c_str(),
             needed_text.c_str(), free_text.c_str());
  log_hints("play", kDiskHints);
  core_.fail("Недостаточно места на диске. Нужно ~" + needed_text + ", свободно " + free_text +
             ". Освободите место или выберите другой диск в настройках.");
  return false;
}

// The installation's last Play stopped before its downloads were done.
bool installation_incomplete(const std::string& game_dir) {
  const std::string z = join_path(game_dir, "z");
  DownloadState state;
  return folder_stays_inside(game_dir, z) &&
         load_download_state(join_path(game_dir, kDownloadStateFile), state) && !state.complete;
}

// The other nodes' download bases, tried in list order when host stops answering.
FileSource source_for(LauncherCore& core, const std::string& host, const std::string& tag) {
  const std::string files = "/launcher/" + tag + "/files";
  FileSource source;
  source.base = join_url(host, files);
  for (const std::string& node : core.cdn().nodes) {
    if (node == host) continue;
    source.fallback_bases.push_back(join_url(node, files));
    source.fallback_hosts.push_back(node);
  }
  return source;
}

}  // namespace

bool report_download_progress(LauncherCore& core, TransferCounters& counters,
                              std::int64_t current_received) {
  if (core.is_cancelled()) return false;
  const std::int64_t done = counters.completed + current_received;
  const double speed =
      counters.speed.sample(done - counters.from_disk, std::chrono::steady_clock::now());
  const float fraction = capped_share(done, counters.planned, counters.file_fraction);
  core.set_status(CorePhase::Downloading, "Загружаем файлы...", fraction,
                  format_transfer_detail(done, fraction, counters.planned, speed));
  return true;
}

void run_play(LauncherCore& core, const std::string& nickname, const ServerEntry& server,
              bool restore_files) {
  if (core.is_cancelled()) {
    core.set_status(CorePhase::Idle, kCancelled, 0.0f, "");
    return;
  }
  if (!run_pending_move(core)) return;
  if (!ensure_host(core)) return;

  IPlatform& os = core.platform();
  const std::string tag = os.platform_name();
  const std::string game_dir = os.game_dir();
  const std::string host = core.current_host();
  log_printf("play: host=%s tag=%s game_dir=%s restore=%d", host.c_str(), tag.c_str(),
             game_dir.c_str(), restore_files ? 1 : 0);
  core.set_status(CorePhase::Checking, "Проверяем файлы игры...", 0.0f, "");

  const std::string manifest_path = "/launcher/" + tag + "/files.json";
  const std::string manifest_url = add_time_query(join_url(host, manifest_path));
  log_printf("play: GET manifest %s", manifest_url.c_str());
  std::string body;
  bool fetched = core.client().get(manifest_url, body, kManifestTimeoutSeconds);
  std::string unverified;
  const bool verified =
      !fetched ||
      accept_cdn_document(core, "play", host, manifest_path, files_document_role(tag), body, unverified);
  if (!(fetched && verified) && core.is_cancelled()) {
    log_printf("play: cancelled during the manifest request");
    core.set_status(CorePhase::Idle, kCancelled, 0.0f, "");
    return;
  }
  // A file list the operator's key does not vouch for is not used at all:
  // nothing is downloaded and the game is not started on it.
  if (!verified) {
    log_printf("play: url=%s", manifest_url.c_str());
    log_printf("play: reason: %s", unverified.c_str());
    log_hints("play", kSignatureHints);
    core.fail("Не удалось проверить подлинность списка файлов игры. Ничего не загружено, "
              "игра не запущена.");
    return;
  }
  FileManifest manifest;
  if (fetched) {
    std::string refused;
    manifest = FileManifest::parse(body, &refused);
    body = std::string();  // up to 64 MiB, not needed any more
    // A manifest over the limits is no manifest: the game starts unchecked,
    // as when none could be fetched.
    if (!refused.empty()) {
      log_printf("play: refusing manifest: %s", refused.c_str());
      fetched = false;
    }
  }
  if (fetched) {
    PlayRun run(core, game_dir, restore_files);
    if (!run.verify_and_download(std::move(manifest), source_for(core, host, tag))) return;
  } else if (installation_incomplete(game_dir)) {
    // Unchecked is fine for an installation whose last check completed, not
    // for one whose downloads were cut: that game would start broken.
    log_printf("play: manifest unavailable and the last downloads did not complete, not starting the game");
    core.fail("Файлы игры загружены не полностью, а сервер обновлений недоступен. "
              "Проверьте подключение к интернету и нажмите «Играть» снова.");
    return;
  } else {
    log_printf("play: manifest unavailable, skipping verification");
    core.set_status(CorePhase::Checking, "Манифест обновления недоступен, пропускаем проверку.",
                    1.0f, "");
  }

  core.set_status(CorePhase::Finishing, "Запускаем игру...", 1.0f, "");
  log_printf("play: launching game");
  std::string reason;
  if (os.launch_game(nickname, server, &reason)) {
    log_printf("play: game launched");
    core.set_status(CorePhase::Closing, "Приятной игры!", 1.0f, "");
    return;
  }
  if (!reason.empty()) log_printf("launch fail: reason: %s", reason.c_str());
  log_printf("launch fail: game_dir=%s", game_dir.c_str());
  log_hints("launch fail", kLaunchHints);
  core.fail_with_detail(reason, "Не удалось запустить игру.");
}

}  // namespace zelvo::launcher
