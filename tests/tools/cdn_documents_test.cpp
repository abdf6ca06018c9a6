/*
 * Tests the document builders behind the CDN tool: build_manifest, which walks a game folder into
 * manifest text, and build_update, which writes or merges an update entry. Each result is read
 * back through the launcher's own parsers, so the tool and the launcher must agree on the format.
 * ManifestTest writes a fixed game folder and the launcher's state files in SetUp, and its build
 * helper fills in game_dir and collects progress reports. Tests cover byte-order sorting, protect,
 * optional and include globs, and leftovers reported instead of listed. They also cover chunk
 * indexes for large files, names that fail the whole manifest, and validation of update notes.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/os.hpp"
#include "files/chunk_index.hpp"
#include "files/file_digest.hpp"
#include "files/manifest.hpp"
#include "net/update_info.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/cdn_documents.hpp"

namespace zelvo::launcher {
namespace {

using test::TempDir;
using test::write_text_file;

// Relative path -> content of a small game folder. The names sort differently
// in byte order than in a locale ('B' < 'a', '.' < '/'), and one is not ASCII.
const std::map<std::string, std::string>& game_folder() {
  // The map is built once and shared by every call. Its keys cover byte-order traps, an empty
  // file, a 70,000-byte file, nested folders and a Cyrillic path.
  static const std::map<std::string, std::string> files = {
      {"gta_sa.exe", "MZ placeholder"},
      {"B.txt", "upper case first"},
      {"a.b", "dot sorts before slash"},
      {"a/b", "nested"},
      {"empty.dat", ""},
      {"models/txd/deep/icons.txd", std::string(70000, 'x')},
      {"zelvo/zelvo.asi", "plugin"},
      {"cleo/settings.ini", "editable"},
      {"модели/машина.dff", "utf-8 name"},
      {"z/other.txt", "kept"},
  };
  // std::map keeps the keys in byte order, which is the order the manifest must list them in.
  return files;
}

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The z/ state files are written on top of the game folder. The round-trip test expects
    // exactly game_folder's count, so any of them showing up would break it.
    for (const auto& [path, content] : game_folder()) write_text_file(dir.file(path), content);
    // The launcher's own state is never published.
    write_text_file(dir.file("z/verify_cache.bin"), "cache");
    write_text_file(dir.file("z/launcher_connect.json"), "{}");
    write_text_file(dir.file("z/download_state.json"), "{}");
    write_text_file(dir.file("z/update.json.copy"), "{}");
    write_text_file(dir.file("z/files.json.copy"), "{}");
    write_text_file(dir.file("z/installed_files.json"), "{}");
  }

  // options is taken by value so game_dir can be set on the copy. The progress lambda appends only
  // when a vector is given. A failed build is recorded by EXPECT_TRUE and the text, empty or not,
  // is still returned.
  std::string build(ManifestOptions options, std::vector<HashProgress>* progress = nullptr) {
    options.game_dir = dir.path();
    std::string text;
    std::string error;
    const bool ok = build_manifest(
        options, [progress](const HashProgress& p) { if (progress) progress->push_back(p); },
        text, error);
    // A failure is reported but does not stop the test, so callers may go on to parse an empty
    // string.
    EXPECT_TRUE(ok) << error;
    return text;
  }

  TempDir dir;
};

// Every game file must come back with its path, MD5 and size, none marked protected, and listed in
// byte order.
TEST_F(ManifestTest, RoundTripsThroughTheLauncherParser) {
  ManifestOptions options;
  options.base_url = "https://cdn.example.org/pc/files";
  std::vector<HashProgress> progress;
  const FileManifest manifest = FileManifest::parse(build(options, &progress));

  EXPECT_EQ(manifest.base_url, options.base_url);
  std::vector<std::string> expected_order;
  for (const auto& [path, content] : game_folder()) expected_order.push_back(path);
  // For example, B.txt (0x42) comes before a.b, and a.b comes before a/b because '.' (0x2E) sorts
  // below '/' (0x2F).
  std::sort(expected_order.begin(), expected_order.end());  // std::string compares bytes
  ASSERT_EQ(manifest.files.size(), expected_order.size());
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestEntry& entry = manifest.files[i];
    const std::string& content = game_folder().at(expected_order[i]);
    EXPECT_EQ(entry.path, expected_order[i]);
    EXPECT_EQ(entry.md5, md5_hex(content)) << entry.path;
    EXPECT_EQ(entry.size, static_cast<std::int64_t>(content.size())) << entry.path;
    EXPECT_FALSE(entry.is_protected) << entry.path;
  }

  ASSERT_FALSE(progress.empty());
  // Progress starts at 0 files and ends at all files, with every byte counted.
  EXPECT_EQ(progress.front().files_done, 0);
  EXPECT_EQ(progress.back().files_done, static_cast<std::int64_t>(expected_order.size()));
  EXPECT_EQ(progress.back().bytes_done, progress.back().bytes_total);
}

TEST_F(ManifestTest, WithoutBaseUrlTheKeyIsLeftOut) {
  // With no callback and exceptions off, bad input parses to a discarded value, which fails
  // is_object instead of throwing.
  const auto json = nlohmann::json::parse(build({}), nullptr, false);
  ASSERT_TRUE(json.is_object());
  EXPECT_FALSE(json.contains("base_url"));
  EXPECT_EQ(FileManifest::parse(json.dump()).base_url, "");
}

TEST_F(ManifestTest, GlobsSelectProtectedAndOptionalFiles) {
  ManifestOptions options;
  options.protect = {"gta_sa.exe", "**/*.asi", "cleo/**"};
  options.optional = {"cleo/*.ini"};  // wins over protect for the same file
  const std::string text = build(options);

  // Each path is mapped to its protected flag for the lookups below.
  std::map<std::string, bool> is_protected;
  for (const auto& entry : FileManifest::parse(text).files) is_protected[entry.path] = entry.is_protected;
  EXPECT_TRUE(is_protected.at("gta_sa.exe"));
  EXPECT_TRUE(is_protected.at("zelvo/zelvo.asi"));
  EXPECT_FALSE(is_protected.at("cleo/settings.ini"));
  EXPECT_FALSE(is_protected.at("a/b"));

  const auto json = nlohmann::json::parse(text, nullptr, false);
  for (const auto& entry : json["files"]) {
    const std::string path = entry["path"];
    EXPECT_EQ(entry.contains("optional"), path == "cleo/settings.ini") << path;
    EXPECT_EQ(entry.contains("protected"), path == "gta_sa.exe" || path == "zelvo/zelvo.asi")
        << path;
  }
}

// What playing in the folder leaves there is no game file: it would reach
// every player. Named with --include, it is listed like any file.
TEST_F(ManifestTest, LeftoversAndThePlayersConfigAreLeftOutUnlessIncluded) {
  // Each of these is left out: the player's config at the top, names with a ".tmp-" suffix (even
  // one with nothing after it), and ".part" and ".part.json" files.
  const std::vector<std::string> left_out = {
      "client_config.json",         "gta_sa.exe.tmp-Ab12Cd",      "models/car.dff.part",
      "models/car.dff.part.json",   "z/download_state.json.tmp-1-2", "a/x.tmp-"};
  for (const std::string& path : left_out) write_text_file(dir.file(path), "leftover");
  // Look-alikes that are game files.
  write_text_file(dir.file("cleo/client_config.json"), "a mod's own");
  write_text_file(dir.file("docs/part"), "no extension");
  // This file is the launcher's own state from SetUp. It stays out, but it is not reported among
  // the leftovers.
  write_text_file(dir.file("z/download_state.json"), "{}");

  const auto paths = [](const std::string& text) {
    std::vector<std::string> out;
    for (const auto& entry : FileManifest::parse(text).files) out.push_back(entry.path);
    return out;
  };
  ManifestOptions options;
  options.game_dir = dir.path();
  std::string text;
  std::string error;
  std::vector<std::string> reported;
  // The fifth argument collects the paths left out, sorted, and only the leftovers are reported.
  ASSERT_TRUE(build_manifest(options, {}, text, error, &reported)) << error;
  std::vector<std::string> listed = paths(text);
  for (const std::string& path : left_out) {
    EXPECT_EQ(std::count(listed.begin(), listed.end(), path), 0) << path;
  }
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "cleo/client_config.json"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "docs/part"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "z/download_state.json"), 0);
  std::vector<std::string> expected_report = left_out;
  std::sort(expected_report.begin(), expected_report.end());
  EXPECT_EQ(reported, expected_report);

  options.include = {"client_config.json", "**/*.part"};
  listed = paths(build(options));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "client_config.json"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "models/car.dff.part"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "models/car.dff.part.json"), 0);
}

// Names the launcher could not fetch under the same path: a backslash splits
// folders there, '%', '#' and '?' change the download address, and the
// document is UTF-8.
// Large files get a chunk index named by their content under .chunks/,
// written once and named in their entry; .chunks/ itself is never listed.
TEST_F(ManifestTest, LargeFilesGetAChunkIndexNamedInTheirEntry) {
  // 5 << 20 is 5,242,880 bytes of varied content, so the chunker finds many cuts and the index
  // stays small.
  std::string big(5 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 11);
  write_text_file(dir.file("models/big.img"), big);
  // This file is one byte below kChunkIndexMinFileBytes, so it must get no index.
  const std::string exactly(kChunkIndexMinFileBytes - 1, 'e');
  write_text_file(dir.file("just-below.img"), exactly);

  const FileManifest manifest = FileManifest::parse(build({}));
  const ManifestEntry* entry = nullptr;
  for (const ManifestEntry& e : manifest.files) {
    // Every entry is checked: no path may start with .chunks/, and only big.img may carry an
    // index.
    EXPECT_EQ(e.path.rfind(".chunks/", 0), std::string::npos) << e.path;
    if (e.path == "models/big.img") {
      entry = &e;
    } else {
      EXPECT_FALSE(e.chunks.present()) << e.path;
    }
  }
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->chunks.present());
  // The index path is derived from the MD5 of the whole file, so the same content always maps to
  // the same index.
  EXPECT_EQ(entry->chunks.path, chunk_index_path(md5_hex(big)));
  const std::string index_file = dir.file(entry->chunks.path);
  const std::string bytes = test::read_text_file(index_file);
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), entry->chunks.size);
  // The index must be at most a thousandth of the file, that is bytes × 1000 ≤ 5,242,880.
  EXPECT_LE(bytes.size() * 1000, big.size());
  Sha256Digest digest{};
  ASSERT_TRUE(sha256_of(bytes.data(), bytes.size(), digest));
  EXPECT_EQ(digest, entry->chunks.sha256);
  ChunkIndex index;
  std::string reason;
  ASSERT_TRUE(parse_chunk_index(bytes, index, reason)) << reason;
  EXPECT_EQ(index.file_size, static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(index.file_md5_hex(), md5_hex(big));

  // Named by content, an index already there is left as it is.
  std::int64_t size = 0;
  std::int64_t before = 0;
  std::int64_t after = 0;
  // The index's modification time is taken before the rebuild. An unchanged time afterwards shows
  // the second build did not rewrite the index.
  ASSERT_TRUE(file_stat(index_file, size, before));
  write_text_file(dir.file(".chunks/unrelated.txt"), "operator's own");
  const std::string again = build({});
  ASSERT_TRUE(file_stat(index_file, size, after));
  EXPECT_EQ(before, after);
  // A foreign file placed under .chunks/ must not be listed either.
  EXPECT_EQ(again.find("unrelated"), std::string::npos);

  ManifestOptions without;
  // With chunk_indexes off, no entry carries an index, even for the large file.
  without.chunk_indexes = false;
  for (const ManifestEntry& e : FileManifest::parse(build(without)).files) {
    EXPECT_FALSE(e.chunks.present()) << e.path;
  }
}

// A file whose chunks all come out at the minimum size would need an index
// over a thousandth of it: it gets none and is fetched whole.
TEST_F(ManifestTest, AFileWhoseIndexWouldBeTooLargeGetsNone) {
  // A tail that makes the chunker cut right after it, found by trying.
  const ChunkParams params;
  // The filler is params.min_size bytes, the shortest a chunk can be. Tails are tried one seed at
  // a time until next_cut cuts exactly after filler plus tail.
  std::string filler(params.min_size, 'f');
  std::string tail(8, '\0');
  for (std::uint64_t seed = 1;; ++seed) {
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<char>((seed * 0x9e3779b97f4a7c15ULL) >> (8 * i));
    // The trailing "x" keeps the data going past the tail, so a cut there is a real cut and not
    // just the end of the buffer.
    const std::string probe = filler + tail + "x";
    if (next_cut(reinterpret_cast<const unsigned char*>(probe.data()), probe.size(), params) ==
        filler.size() + tail.size())
      break;
  }
  std::string dense;
  while (dense.size() < static_cast<std::size_t>(kChunkIndexMinFileBytes)) dense += filler + tail;
  write_text_file(dir.file("dense.img"), dense);

  ManifestOptions options;
  options.game_dir = dir.path();
  std::string text;
  std::string error;
  std::vector<std::string> no_index;
  // The sixth argument lists the files refused an index. Only dense.img is expected, and no index
  // file may exist for it on disk.
  ASSERT_TRUE(build_manifest(options, {}, text, error, nullptr, &no_index)) << error;
  EXPECT_EQ(no_index, std::vector<std::string>{"dense.img"});
  for (const ManifestEntry& e : FileManifest::parse(text).files) {
    EXPECT_FALSE(e.chunks.present()) << e.path;
  }
  EXPECT_FALSE(test::path_exists(dir.file(chunk_index_path(md5_hex(dense)))));
}

TEST(ManifestNamesTest, NamesThatCannotBePublishedFailTheWholeManifest) {
  // The names hold a backslash, '%', '#', '?' and a byte that is not UTF-8. One such file among
  // good ones fails the whole build, the error names its full path, and no text is produced.
  for (const std::string name : {"data\\x.img", "100%.txt", "maps/a#b.ipl", "what?.dat", "bad\xff.bin"}) {
    TempDir dir;
    write_text_file(dir.file("ok.dat"), "fine");
    write_text_file(dir.file(name), "content");
    ManifestOptions options;
    options.game_dir = dir.path();
    std::string text;
    std::string error;
    EXPECT_FALSE(build_manifest(options, {}, text, error)) << name;
    EXPECT_NE(error.find(dir.file(name)), std::string::npos) << error;
    EXPECT_EQ(text, "") << name;
  }
}

class UpdateDocumentTest : public ::testing::Test {
 protected:
  // The build file's content is fixed, so its MD5 and its 18-byte size can be checked exactly.
  UpdateDocumentTest() { write_text_file(dir.file("launcher.bin"), "new launcher build"); }

  // The helper derives the URL from the version, so the 0.48 entry points at
  // /launcher/builds/0.48.bin.
  UpdateOptions options(const std::string& tag, const std::string& version) const {
    UpdateOptions o;
    o.tag = tag;
    o.version = version;
    o.url = "/launcher/builds/" + version + ".bin";
    o.file = dir.file("launcher.bin");
    return o;
  }

  TempDir dir;
};

TEST_F(UpdateDocumentTest, EntryReadsBackThroughTheLauncherParser) {
  std::string text;
  std::string error;
  ASSERT_TRUE(build_update(options("linux", "0.48"), text, error)) << error;
  UpdateInfo info;
  ASSERT_TRUE(parse_update_info(text, "linux", info));
  EXPECT_EQ(info.version, "0.48");
  EXPECT_EQ(info.url, "/launcher/builds/0.48.bin");
  EXPECT_EQ(info.md5, md5_hex("new launcher build"));
  // The version written must compare as newer than 0.47 under the launcher's own rule.
  EXPECT_TRUE(is_newer_version(info.version, "0.47"));
}

TEST_F(UpdateDocumentTest, MergesIntoAnExistingDocument) {
  // The existing document has a pc entry to replace, an android entry carrying an unknown extra
  // key, and a top-level note.
  write_text_file(dir.file("update.json"),
                  R"({"pc": {"version": "0.40", "url": "https://old/pc.exe", "md5": "NONE"},
                      "android": {"version": "0.47", "url": "/a.apk", "extra": [1, 2]},
                      "note": "kept as is"})");
  UpdateOptions o = options("pc", "1.2.3");
  o.into = dir.file("update.json");
  std::string text;
  std::string error;
  ASSERT_TRUE(build_update(o, text, error)) << error;

  UpdateInfo pc;
  ASSERT_TRUE(parse_update_info(text, "pc", pc));
  EXPECT_EQ(pc.version, "1.2.3");
  EXPECT_EQ(pc.md5, md5_hex("new launcher build"));
  UpdateInfo android;
  ASSERT_TRUE(parse_update_info(text, "android", android));
  EXPECT_EQ(android.url, "/a.apk");
  const auto json = nlohmann::json::parse(text, nullptr, false);
  // Keys the tool does not know are carried over untouched.
  EXPECT_EQ(json["android"]["extra"], nlohmann::json::array({1, 2}));
  EXPECT_EQ(json["note"], "kept as is");
}

// The notes a player reads before updating come from a text file, checked
// here as the launcher would show them; the size is the build's.
TEST_F(UpdateDocumentTest, NotesAndSizeOfTheBuildReadBackThroughTheLauncherParser) {
  // Windows line breaks come back as "\n", and the trailing line break is dropped, as asserted
  // below.
  write_text_file(dir.file("notes.txt"), "Новое:\r\n- пинг серверов\r\n- избранное\r\n");
  UpdateOptions o = options("pc", "0.48");
  o.notes = dir.file("notes.txt");
  std::string text;
  std::string error;
  ASSERT_TRUE(build_update(o, text, error)) << error;
  UpdateInfo info;
  ASSERT_TRUE(parse_update_info(text, "pc", info));
  EXPECT_EQ(info.notes, "Новое:\n- пинг серверов\n- избранное");
  // The size is the build file's byte count, 18.
  EXPECT_EQ(info.size, static_cast<std::int64_t>(std::string("new launcher build").size()));

  struct Case {
    const char* name;
    std::string notes;
    std::string error;
  };
  const std::string path = dir.file("bad-notes.txt");
  // The lone byte 0xE9 is not valid UTF-8. At 1001 characters the message gives the count, while
  // at 70,000 the exact message has none. Line breaks alone count as empty, and a tab counts as a
  // control character.
  const std::vector<Case> cases = {
      {"not UTF-8", "caf\xE9", "the notes in " + path + " are not UTF-8 text"},
      {"too long", std::string(1001, 'x'), "the notes in " + path + " are longer than 1000 characters (1001)"},
      {"far too long", std::string(70000, 'x'), "the notes in " + path + " are longer than 1000 characters"},
      {"empty", "\n\n", "the notes in " + path + " are empty"},
      {"a control character", "one\ttwo", "the notes in " + path + " hold control characters other than line breaks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text_file(path, c.notes);
    o.notes = path;
    // The text is cleared so that the check for empty text applies to this run alone.
    text.clear();
    EXPECT_FALSE(build_update(o, text, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "");
  }
  // 1000 characters of two bytes each are within the limit.
  std::string cyrillic;
  for (int i = 0; i < 1000; ++i) cyrillic += "ж";
  write_text_file(path, cyrillic);
  ASSERT_TRUE(build_update(o, text, error)) << error;
  ASSERT_TRUE(parse_update_info(text, "pc", info));
  // The notes come back byte for byte, 2000 bytes in all.
  EXPECT_EQ(info.notes, cyrillic);
  o.notes = dir.file("missing-notes.txt");
  EXPECT_FALSE(build_update(o, text, error));
  // A notes file that cannot be read has its own message, naming the path given.
  EXPECT_EQ(error, "cannot read the notes " + dir.file("missing-notes.txt"));
}

}  // namespace
}  // namespace zelvo::launcher
