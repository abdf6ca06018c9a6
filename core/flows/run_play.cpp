#include "core/flows/run_play.hpp"

#include <algorithm>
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
#include "app/os.hpp"
#include "app/paths.hpp"
#include "core/flows/play_downloads.hpp"
#include "core/flows/run_pending_move.hpp"
#include "core/flows/select_host.hpp"
#include "core/flows/signed_fetch.hpp"
#include "core/job_context.hpp"
#include "core/status_report.hpp"
#include "files/digest_pool.hpp"
#include "files/file_digest.hpp"
#include "files/installed_files.hpp"
#include "files/manifest.hpp"
#include "files/partial_downloads.hpp"
#include "files/verify_cache.hpp"
#include "net/cdn_paths.hpp"
#include "net/http_client.hpp"
#include "net/signature.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {

namespace {

constexpr std::int64_t kDiskHeadroom = 536870912;
constexpr const char* kCancelled = "Отменено";

bool content_unchecked(const std::string& md5) { return md5.empty() || md5 == "NONE"; }

// Manifest sizes are untrusted; a sum must not overflow.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return b > std::numeric_limits<std::int64_t>::max() - a ? std::numeric_limits<std::int64_t>::max()
                                                          : a + b;
}

// A path from the CDN that would reach outside the game folder, that names
// no file ("." or a path ending in a separator), or that holds a ':' (a
// drive, or on Windows a stream of another file, such as "cdn.json::$DATA").
bool is_unsafe_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos || path.find(':') != std::string::npos) {
    return true;
  }
  if (path.front() == '/' || path.front() == '\\') return true;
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

// A file name as Windows compares it: ASCII case ignored, trailing dots and
// blanks dropped ("CDN.JSON. " opens cdn.json).
std::string comparable_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Files of the launcher's own in one folder, which no manifest entry may
// name: some by name, or every file below it (whole).
struct OwnFolder {
  std::string path;
  bool whole = false;
  std::set<std::string> names;          // comparable_name of each
  std::set<std::uint64_t> identities;   // of those present, for other names of the same file
};

// What a game file is when the launcher may neither read nor replace it; ""
// for a plain file or nothing.
struct Unusable {
  const char* english;
  const char* russian;
};

Unusable unusable_kind(const EntryInfo& info) {
  switch (info.kind) {
    case EntryKind::Link:
      return {"a symbolic link", "это ссылка"};
    case EntryKind::Folder:
      return {"a folder", "это папка"};
    case EntryKind::Other:
      return {"not a regular file", "это не обычный файл"};
    case EntryKind::File:
      if (info.links != 1) return {"a file with other hard links", "у файла есть другие жёсткие ссылки"};
      return {nullptr, nullptr};
    case EntryKind::Missing:
      break;
  }
  return {nullptr, nullptr};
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
  FileStamp stamp;
  std::string cached;                 // Compare: the cache's digest, "" when it must be read
  std::size_t hash_index = SIZE_MAX;  // Compare without cached: its place in the digest pool
};

// What one Play run works with after the manifest has been fetched.
class PlayRun {
 public:
  PlayRun(JobContext& core, std::string game_dir, const FilesCheck& how)
      : core_(core),
        os_(core.platform()),
        game_dir_(std::move(game_dir)),
        how_(how),
        z_inside_(folder_stays_inside(game_dir_, join_path(game_dir_, "z"))),
        cache_path_(z_inside_ ? join_path(game_dir_, "z/verify_cache.bin") : std::string()),
        state_path_(z_inside_ ? join_path(game_dir_, kDownloadStateFile) : std::string()) {
    if (!z_inside_) {
      log_printf("play: %s leads outside the game folder; its verify cache and download record are not used",
                 join_path(game_dir_, "z").c_str());
    }
    add_own_folder(join_path(game_dir_, kPartialDownloadsFolder), true, {});
    add_own_folder(join_path(game_dir_, "z"), false,
                   {"verify_cache.bin", "download_state.json", "launcher_connect.json", kUpdateCopyFile,
                    kFilesCopyFile, kInstalledFilesFile});
    std::map<std::string, std::vector<std::string>> beside_launcher;
    for (const std::string& file : os_.launcher_files()) beside_launcher[parent_path(file)].push_back(file);
    for (const auto& [folder, files] : beside_launcher) add_own_folder(folder, false, files);
  }

  // False when the run ended (status written); found tells what it did.
  bool verify_and_download(FileManifest manifest, TransferSource source, FilesChecked& found);

 private:
  bool check(const std::vector<ManifestEntry>& entries, VerifyCache& cache, InstalledFiles& installed,
             DownloadPlan& plan);
  bool enough_disk_space(std::int64_t planned_bytes, std::int64_t held_bytes);
  // The entry's folder, links followed, stays inside the game folder.
  bool stays_inside(const std::string& local);
  void add_own_folder(const std::string& folder, bool whole, const std::vector<std::string>& files);
  // local is one of the launcher's own files, by any of its names.
  bool is_launcher_file(const std::string& local);
  // Moves the partial downloads an older launcher left beside the planned
  // files to where this one keeps them, when they are its own.
  void adopt_legacy_parts(const DownloadState& state, const std::vector<ManifestEntry>& planned,
                          const std::vector<std::string>& listed);
  // After a complete Play: what an older launcher left beside the files, when
  // it is its own, and every partial download of ours.
  void remove_partial_downloads(const DownloadState& state, const std::vector<std::string>& listed);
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

  JobContext& core_;
  IPlatform& os_;
  const std::string game_dir_;
  const FilesCheck how_;
  const bool z_inside_;
  const std::string cache_path_;
  const std::string state_path_;
  std::map<std::string, bool> folders_inside_;
  std::vector<OwnFolder> own_folders_;
  // Per entry folder: the index in own_folders_ it is (or lies in), -1 for none.
  std::map<std::string, int> folders_own_;
};

void PlayRun::add_own_folder(const std::string& folder, bool whole, const std::vector<std::string>& files) {
  OwnFolder own{folder, whole, {}, {}};
  for (const std::string& file : files) {
    own.names.insert(comparable_name(file));
    const EntryInfo info = inspect_entry(join_path(folder, file.substr(file.find_last_of("/\\") + 1)));
    if (info.kind == EntryKind::File) own.identities.insert(info.stamp.identity);
  }
  own_folders_.push_back(std::move(own));
}

bool PlayRun::is_launcher_file(const std::string& local) {
  const std::string folder = folder_of(local);
  auto known = folders_own_.find(folder);
  if (known == folders_own_.end()) {
    int found = -1;
    for (std::size_t i = 0; i < own_folders_.size() && found < 0; ++i) {
      const std::string& own = own_folders_[i].path;
      // Links followed: another way into the same folder is the same folder.
      const bool inside = folder_stays_inside(own, folder);
      if (inside && (own_folders_[i].whole || folder_stays_inside(folder, own))) found = static_cast<int>(i);
    }
    known = folders_own_.emplace(folder, found).first;
  }
  if (known->second < 0) return false;
  const OwnFolder& own = own_folders_[static_cast<std::size_t>(known->second)];
  if (own.whole || own.names.contains(comparable_name(local))) return true;
  // A short 8.3 name or a hard link of one of them.
  const EntryInfo info = inspect_entry(local);
  return info.kind == EntryKind::File && own.identities.contains(info.stamp.identity);
}

void PlayRun::adopt_legacy_parts(const DownloadState& state, const std::vector<ManifestEntry>& planned,
                                 const std::vector<std::string>& listed) {
  const std::set<std::string> legacy(state.legacy_parts.begin(), state.legacy_parts.end());
  for (const ManifestEntry& entry : planned) {
    if (!legacy.contains(entry.path) || inspect_entry(partial_path(game_dir_, entry.path)).kind != EntryKind::Missing ||
        !legacy_part_is_ours(game_dir_, entry.path, listed))
      continue;
    const std::string local = join_path(game_dir_, entry.path);
    PartInfo info;
    std::string error;
    if (!inspect_entry(legacy_part_path_of(local)).plain() ||
        !load_part_info(legacy_part_info_path_of(local), info) ||
        !os_.ensure_parent_dir(partial_path(game_dir_, entry.path)) ||
        !save_part_info(partial_info_path(game_dir_, entry.path), info) ||
        !replace_file(legacy_part_path_of(local), partial_path(game_dir_, entry.path), error)) {
      remove_entry(partial_info_path(game_dir_, entry.path));
      continue;
    }
    os_.remove_file(legacy_part_info_path_of(local));
    log_printf("play: took over the partial download of %s an older launcher left", entry.path.c_str());
  }
}

void PlayRun::remove_partial_downloads(const DownloadState& state, const std::vector<std::string>& listed) {
  for (const std::string& path : state.legacy_parts) {
    if (is_unsafe_path(path)) continue;
    const std::string local = join_path(game_dir_, path);
    if (!stays_inside(local) || !legacy_part_is_ours(game_dir_, path, listed)) continue;
    os_.remove_file(legacy_part_path_of(local));
    os_.remove_file(legacy_part_info_path_of(local));
  }
  if (!z_inside_) return;
  // Only the names this launcher gives; the folder goes once it is empty.
  const std::string folder = join_path(game_dir_, kPartialDownloadsFolder);
  for (const std::string& name : folder_entries(folder)) {
    if (is_partial_download_file_name(name)) remove_entry(join_path(folder, name));
  }
  if (inspect_entry(folder).kind == EntryKind::Folder && folder_entries(folder).empty()) remove_entry(folder);
}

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

bool PlayRun::verify_and_download(FileManifest manifest, TransferSource source,
                                  FilesChecked& found) {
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
  std::vector<std::string> listed;
  entries.reserve(manifest.files.size());
  for (ManifestEntry& entry : manifest.files) {
    listed.push_back(with_slashes(entry.path));
    const std::string local = join_path(game_dir_, entry.path);
    if (is_unsafe_path(entry.path) || !stays_inside(local)) {
      log_printf("play: skip unsafe path %s", entry.path.c_str());
      continue;
    }
    // Its cache, records and partial downloads, and with the game folder
    // beside the launcher its settings, key and executable.
    if (is_launcher_file(local)) {
      log_printf("play: skip %s: a file of the launcher's own", entry.path.c_str());
      continue;
    }
    entries.push_back(std::move(entry));
  }

  VerifyCache cache(cache_path_, stop());
  InstalledFiles installed(z_inside_ ? join_path(game_dir_, kInstalledFilesFile) : std::string());
  DownloadPlan plan;
  if (!check(entries, cache, installed, plan)) return false;

  cache.prune_unseen();
  std::set<std::string> entry_paths;
  for (const ManifestEntry& entry : entries) entry_paths.insert(entry.path);
  installed.retain([&entry_paths](const std::string& path) { return entry_paths.contains(path); });
  if (!cache_path_.empty()) {
    os_.ensure_parent_dir(cache_path_);
    cache.save();
    installed.save();
  }
  log_printf("play: %zu file(s) need download, %lld byte(s) total", plan.files.size(),
             static_cast<long long>(plan.planned_bytes));

  // Partial downloads live in z: without it inside the game folder nothing
  // can be fetched (nor, later, the game told where to connect).
  if (!plan.files.empty() && !z_inside_) {
    log_printf("play: cannot download into %s: its z folder leads outside it", game_dir_.c_str());
    core_.fail("Папка «z» в папке игры ведёт за её пределы, и лаунчер не пишет туда. Удалите эту ссылку и "
               "нажмите «Играть» снова.");
    return false;
  }

  // The record says that the installation is incomplete until these
  // downloads are done, and keeps what an older launcher may have left.
  DownloadState state;
  if (!state_path_.empty()) load_download_state(state_path_, state);
  if (!plan.files.empty()) {
    save_state(DownloadState{false, state.legacy_parts});
    // The launcher's own folder: a link or file in its place goes.
    const std::string parts = join_path(game_dir_, kPartialDownloadsFolder);
    if (const EntryKind kind = inspect_entry(parts).kind; kind != EntryKind::Folder && kind != EntryKind::Missing) {
      log_printf("play: %s is no folder, replacing it", parts.c_str());
      remove_entry(parts);
    }
    adopt_legacy_parts(state, plan.files, listed);
  }
  std::int64_t held = 0;
  for (const ManifestEntry& entry : plan.files) {
    if (entry.size > 0) held = saturating_add(held, resumable_bytes(game_dir_, entry));
  }
  if (held > 0) {
    log_printf("play: %lld byte(s) of them already in partial downloads", static_cast<long long>(held));
  }

  if (plan.planned_bytes > 0 && !enough_disk_space(plan.planned_bytes, held)) return false;

  if (!download_files(core_, game_dir_, std::move(source), plan.files, plan.planned_bytes, cache))
    return false;
  if (!plan.files.empty()) {
    cache.save();
    // Each was checked against its digest as it came.
    for (const ManifestEntry& entry : plan.files) installed.record(entry.path, entry.md5);
    installed.save();
  }

  // Every wanted file is in place: what is left of partial downloads nobody wants.
  remove_partial_downloads(state, listed);
  if (!plan.files.empty() || !state.complete || !state.legacy_parts.empty()) save_state(DownloadState{});
  log_printf("play: download phase complete");
  found.checked = entries.size();
  for (const ManifestEntry& entry : plan.files) found.fetched.push_back(entry.path);
  return true;
}

bool PlayRun::check(const std::vector<ManifestEntry>& entries, VerifyCache& cache, InstalledFiles& installed,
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
    // Never followed nor opened: a link, a FIFO, a device, a hard link.
    const EntryInfo info = inspect_entry(e.local);
    if (info.kind == EntryKind::Missing) {
      e.step = Examined::Step::Plan;
      continue;
    }
    const Unusable unusable = unusable_kind(info);
    // A file whose content is not compared is neither read nor replaced; a
    // folder in its place cannot be replaced.
    if (unusable.english != nullptr && (!content_unchecked(entry.md5) || info.kind == EntryKind::Folder)) {
      log_printf("play: %s is %s; the launcher neither reads nor replaces it", e.local.c_str(), unusable.english);
      core_.fail("Файл игры «" + entry.path + "» нельзя проверить: " + unusable.russian +
                 ". Удалите или переименуйте его и нажмите «Играть» снова.");
      return false;
    }
    if (content_unchecked(entry.md5)) continue;
    e.step = Examined::Step::Compare;
    e.stamp = info.stamp;
    // A repair reads every file: a damaged one may keep its size and time.
    if (!how_.hash_all) e.cached = cache.lookup(entry.path, e.stamp, entry.is_protected);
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
      cache.store(entry.path, e.stamp, digest);
    }
    switch (present_file_action(entry, digest, installed.digest_of(entry.path), how_.restore)) {
      case PresentFileAction::Keep:
        // As published: a later version of it is an update, not the player's change.
        installed.record(entry.path, digest);
        break;
      case PresentFileAction::Update:
        plan.add(entry);
        break;
      case PresentFileAction::UpdateOutdated:
        log_printf("play: update outdated file %s (as the launcher installed it, not changed since)",
                   entry.path.c_str());
        plan.add(entry);
        break;
      case PresentFileAction::KeepModified:
        log_printf("play: skip modified file %s (md5 differs, restore off)", entry.path.c_str());
        break;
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
  // The reserve is named: the sum alone looks far larger than the download.
  core_.fail("Недостаточно места на диске. Нужно ~" + needed_text + ": " + size_text(planned_bytes - held_bytes) +
             " на файлы игры и " + size_text(kDiskHeadroom) + " в запас, свободно " + free_text +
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
TransferSource source_for(JobContext& core, const std::string& host, const std::string& tag) {
  const std::string files = game_files_path(tag);
  TransferSource source;
  source.base = join_url(host, files);
  for (const std::string& node : core.cdn().nodes) {
    if (node == host) continue;
    source.fallback_bases.push_back(join_url(node, files));
    source.fallback_hosts.push_back(node);
  }
  return source;
}

}  // namespace

bool check_game_files(JobContext& core, const FilesCheck& how, FilesChecked& found) {
  IPlatform& os = core.platform();
  const std::string tag = os.platform_name();
  const std::string game_dir = os.game_dir();
  const std::string host = core.current_host();
  log_printf("play: host=%s tag=%s game_dir=%s restore=%d", host.c_str(), tag.c_str(),
             game_dir.c_str(), how.restore ? 1 : 0);
  core.set_status(CorePhase::Checking, "Проверяем файлы игры...", 0.0f, "");

  const std::string manifest_at = manifest_path(tag);
  const std::string manifest_url = join_url(host, manifest_at);
  log_printf("play: GET manifest %s", manifest_url.c_str());
  CdnDocument got = fetch_cdn_document(core, "play", host, manifest_at, files_document_role(tag),
                                       kFilesCopyFile);
  bool fetched = got.result.outcome != KeptFetch::Unavailable;
  const bool verified = got.result.outcome != KeptFetch::Refused;
  const std::string& unverified = got.result.reason;
  if (!(fetched && verified) && core.is_cancelled()) {
    log_printf("play: cancelled during the manifest request");
    core.set_status(CorePhase::Idle, kCancelled, 0.0f, "");
    return false;
  }
  // A file list the operator's key does not vouch for is not used at all:
  // nothing is downloaded and the game is not started on it.
  if (!verified) {
    log_printf("play: url=%s", manifest_url.c_str());
    log_printf("play: reason: %s", unverified.c_str());
    log_hints("play", kSignatureHints);
    core.fail("Не удалось проверить подлинность списка файлов игры. Ничего не загружено, "
              "игра не запущена.");
    return false;
  }
  FileManifest manifest;
  if (fetched) {
    std::string refused;
    manifest = FileManifest::parse(got.body(), &refused);
    // A manifest over the limits is no manifest: the game starts unchecked,
    // as when none could be fetched.
    if (!refused.empty()) {
      log_printf("play: refusing manifest: %s", refused.c_str());
      fetched = false;
    } else {
      keep_cdn_document(core, "play", manifest_at, got, true);
    }
    got = CdnDocument{};  // up to 64 MiB, not needed any more
  }
  if (!fetched) return true;
  PlayRun run(core, game_dir, how);
  if (!run.verify_and_download(std::move(manifest), source_for(core, host, tag), found)) {
    return false;
  }
  found.manifest = true;
  return true;
}

void run_play(JobContext& core, const std::string& nickname, const ServerEntry& server,
              bool restore_files) {
  if (core.is_cancelled()) {
    core.set_status(CorePhase::Idle, kCancelled, 0.0f, "");
    return;
  }
  if (!run_pending_move(core)) return;
  if (!ensure_host(core)) return;
  FilesChecked found;
  if (!check_game_files(core, FilesCheck{restore_files, false}, found)) return;

  IPlatform& os = core.platform();
  const std::string game_dir = os.game_dir();
  if (!found.manifest && installation_incomplete(game_dir)) {
    // Unchecked is fine for an installation whose last check completed, not
    // for one whose downloads were cut: that game would start broken.
    log_printf("play: manifest unavailable and the last downloads did not complete, "
               "not starting the game");
    forget_host_unless_a_node_answers(core, "play");
    core.fail("Файлы игры загружены не полностью, а сервер обновлений недоступен. "
              "Проверьте подключение к интернету и нажмите «Играть» снова.");
    return;
  }
  if (!found.manifest) {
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
