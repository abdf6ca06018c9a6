/*
 * Writes a generated demo CDN tree, the same content once per node folder named by
 * demo_tree_nodes. For each node, write_node first writes the game files and the optional large
 * packs, then builds the manifest over the folder it has just filled. It then writes a launcher
 * build, an update document for the tags pc and linux, the ping file and the fallback server list.
 * All content comes from constants and the seeded filler, so each run gives the same bytes and so
 * the same manifest.
 */
#include "tools/demo_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/json_file.hpp"
#include "app/version.hpp"
#include "net/cdn_paths.hpp"
#include "tools/cdn_documents.hpp"

namespace zelvo::launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kKiB = 1024;

// Two servers up, one down and one closed, so every row state of the
// launcher's list shows up; no online.php beside it, so the fallback is used.
constexpr const char* kServers = R"({
  "servers": [
    {
      "id": "zelvo-1",
      "name": "Zelvo Online #1",
      "address": "127.0.0.1",
      "port": 7777,
      "mode": "Role Play",
      "map": "San Andreas",
      "players": 214,
      "maxplayers": 500,
      "enabled": true,
      "online": true
    },
    {
      "id": "zelvo-2",
      "name": "Zelvo Online #2",
      "address": "127.0.0.1",
      "port": 7778,
      "mode": "Role Play",
      "map": "Los Santos",
      "players": 37,
      "maxplayers": 300,
      "enabled": true,
      "online": true
    },
    {
      "id": "zelvo-test",
      "name": "Zelvo Test",
      "ip": "127.0.0.1",
      "port": 7779,
      "gamemode": "Test",
      "map": "Las Venturas",
      "players": 0,
      "maxplayers": 50,
      "enabled": true,
      "online": false
    },
    {
      "id": "zelvo-old",
      "name": "Zelvo Classic",
      "address": "127.0.0.1",
      "port": 7780,
      "mode": "Role Play",
      "map": "San Fierro",
      "players": 0,
      "maxplayers": 200,
      "enabled": false,
      "online": true
    }
  ]
}
)";

constexpr const char* kHandling =
    "; demo handling data\n"
    "LANDSTAL 1700.0 5008.3 2.5 0.0 0.0 -0.3 85 0.75 0.85 0.5 5 160.0 25.0 20.0 4 D\n"
    "BRAVURA 1300.0 2200.8 1.7 0.0 0.3 0.0 70 0.65 0.80 0.52 5 160.0 24.0 10.0 F P\n";

constexpr const char* kMapPlacement =
    "# demo map placement\n"
    "inst\n"
    "1337, dummy, 0, 2495.0, -1687.0, 13.5, 0, 0, 0, 1, -1\n"
    "1338, dummy, 0, 1544.0, -1353.0, 329.5, 0, 0, 0, 1, -1\n"
    "end\n";

constexpr const char* kSettings =
    "[zelvo]\n"
    "; players may edit this file, the launcher leaves it alone\n"
    "chat_lines=10\n"
    "show_fps=0\n";

// Deterministic filler, so the manifest is the same on every run.
std::string filler(const std::string& seed_text, std::int64_t size, const std::string& head = {}) {
  // The seed text is hashed byte by byte into the 64-bit start state, so each path yields its own
  // byte stream.
  std::uint64_t state = 1469598103934665603ULL;
  for (unsigned char c : seed_text) state = (state ^ c) * 1099511628211ULL;
  std::string out = head;
  out.reserve(static_cast<std::size_t>(size));
  // head counts toward size; a head as long as size or longer is returned whole, with no filler
  // added.
  while (static_cast<std::int64_t>(out.size()) < size) {
    // One xorshift step gives 8 bytes, taken low byte first; the last step is cut short, so a size
    // of 10 takes 8 bytes and then 2.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (int i = 0; i < 8 && static_cast<std::int64_t>(out.size()) < size; ++i)
      out += static_cast<char>((state >> (8 * i)) & 0xff);
  }
  return out;
}

// path is relative to the game folder of the tag, content is the exact bytes written there.
struct DemoFile {
  std::string path;
  std::string content;
};

// Large packs of at most 64 MiB each, together about large_mib MiB.
std::vector<std::pair<std::string, std::int64_t>> large_packs(int large_mib) {
  // large_mib 150 gives pack_1 and pack_2 of 64 MiB and pack_3 of 22 MiB; zero or less gives no
  // packs.
  constexpr int kPackMib = 64;
  std::vector<std::pair<std::string, std::int64_t>> packs;
  for (int left = large_mib, n = 1; left > 0; left -= kPackMib, ++n)
    packs.emplace_back("models/large/pack_" + std::to_string(n) + ".img",
                       static_cast<std::int64_t>(std::min(left, kPackMib)) * 1024 * kKiB);
  return packs;
}

// gta_sa.exe starts with a readable head and is padded with filler to 64 KiB in all.
std::vector<DemoFile> game_files() {
  return {
      {"gta_sa.exe",
       filler("gta_sa.exe", 64 * kKiB,
              std::string("MZ\nZelvo demo placeholder: not a real game executable.\n"))},
      {"models/gta3.img", filler("models/gta3.img", 2048 * kKiB)},
      {"models/player.img", filler("models/player.img", 512 * kKiB)},
      {"models/txd/interface/icons.txd", filler("models/txd/interface/icons.txd", 192 * kKiB)},
      {"audio/sfx/ui.bank", filler("audio/sfx/ui.bank", 768 * kKiB)},
      {"data/handling.cfg", kHandling},
      {"data/maps/zelvo/zelvo.ipl", kMapPlacement},
      {"zelvo/zelvo.asi", filler("zelvo/zelvo.asi", 256 * kKiB)},
      {"zelvo/net.dll", filler("zelvo/net.dll", 320 * kKiB)},
      {"cleo/settings.ini", kSettings},
  };
}

// Creates the parent folders first, then replaces the file atomically.
bool write_file(const fs::path& path, const std::string& content, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    error = "cannot create folder " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  if (!write_file_atomically(path.string(), content)) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// Where a path of the node's URLs lies in the node's folder.
fs::path on_node(const fs::path& node, const std::string& url_path) {
  // relative_path drops the leading '/', since joining an absolute path would replace node:
  // "/launcher/ping.txt" becomes node/launcher/ping.txt.
  return node / fs::path(url_path).relative_path();
}

bool write_node(const fs::path& node, int large_mib, std::string& error) {
  const fs::path files = on_node(node, game_files_path("pc"));
  for (const auto& f : game_files())
    if (!write_file(files / f.path, f.content, error)) return false;
  // One pack in memory at a time; a smaller tree written earlier keeps none.
  std::error_code ec;
  // Errors are left in ec and ignored; a tree without packs has no such folder to remove.
  fs::remove_all(files / "models/large", ec);
  for (const auto& [path, size] : large_packs(large_mib))
    if (!write_file(files / path, filler(path, size), error)) return false;

  // The manifest is built only after every game file and pack is on disk, so it lists them all.
  ManifestOptions manifest;
  manifest.game_dir = files.string();
  manifest.protect = {"gta_sa.exe", "zelvo/**"};
  manifest.optional = {"cleo/*.ini"};
  std::string text;
  if (!build_manifest(manifest, {}, text, error) ||
      !write_file(on_node(node, manifest_path("pc")), text, error))
    return false;

  // The published build is the running version, so the demo offers no update
  // (accepting one would replace the launcher with this placeholder).
  const std::string build_url =
      std::string("/launcher/builds/zelvo-launcher-") + kLauncherVersion + ".bin";
  const fs::path build = on_node(node, build_url);
  if (!write_file(build, filler("launcher build", 32 * kKiB), error)) return false;
  const fs::path update = on_node(node, kUpdateDocumentPath);
  // The pc pass builds the update document without into; the linux pass names that same document
  // as into and writes its result back to the same path.
  for (const char* tag : {"pc", "linux"}) {
    UpdateOptions options;
    options.tag = tag;
    options.version = kLauncherVersion;
    options.url = build_url;
    options.file = build.string();
    if (std::string(tag) != "pc") options.into = update.string();
    if (!build_update(options, text, error) || !write_file(update, text, error)) return false;
  }

  // Ping and server list come last; a node whose earlier steps failed returns before writing them.
  return write_file(on_node(node, kPingPath), "ok\n", error) &&
         write_file(on_node(node, kServerListFallbackPath), kServers, error);
}

}  // namespace

const std::vector<std::string>& demo_tree_nodes() {
  // Built once on first call; the returned reference stays valid for the whole run.
  static const std::vector<std::string> nodes = {"cdn-ru", "cdn-eu"};
  return nodes;
}

bool write_demo_tree(const std::string& root, int large_mib, std::string& error) {
  std::error_code ec;
  // A root that does not exist is accepted, since write_file creates every folder below it; only
  // an existing non-folder is refused.
  if (fs::exists(root, ec) && !fs::is_directory(root, ec)) {
    error = "not a folder: " + root;
    return false;
  }
  // Nodes are written in order and the first failure stops the loop, leaving nodes already written
  // in place.
  for (const auto& node : demo_tree_nodes())
    if (!write_node(fs::path(root) / node, large_mib, error)) return false;
  return true;
}

}  // namespace zelvo::launcher
