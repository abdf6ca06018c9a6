/*
 * Tests the file digest helpers and VerifyCache, which remembers each file's MD5 with a stamp of
 * size, modification and change times and identity, so an unchanged file need not be read again.
 * The helpers at the top build cache files by hand: a count and length-prefixed little-endian
 * records, sealed behind a magic, an MD5 over key, magic and payload, and a per-byte mask. The
 * tests load such files, call digest_for, record_download, prune_unseen and save, and compare the
 * bytes written. finding_only separates a digest found in the cache from one read from disk.
 */
#include "files/verify_cache.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/os.hpp"
#include "files/file_digest.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::set_mtime;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// The cache files below are built with the digest under test, which the
// RFC 1321 vectors of FileDigestTest pin down.
std::string reference_md5(const std::string& bytes) { return md5_hex(bytes); }

// A record of the older format: size and whole-second modification time.
struct LegacyRec {
  std::string path;
  std::int64_t size;
  std::int64_t mtime;
  std::string md5;
};

// A record of the current format: the entry path as given, the whole FileStamp, and the digest.
struct Rec {
  std::string path;
  FileStamp stamp;
  std::string md5;
};

// Appends the low bytes of v, least significant first; le(out, 0x0102, 4) adds 02 01 00 00.
void le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The header is the magic followed by the 32-character MD5 hex of key, magic, plain and key again;
// ZVC1 leaves the magic out of that digest. Each plain byte is then XORed with (31*i + 90 + key[i
// % 30]) & 0xff, so the key needs at least 30 characters. The header is 36 bytes long.
std::string sealed(const std::string& magic, const std::string& plain, const std::string& key) {
  std::string out = magic + reference_md5(key + (magic == "ZVC1" ? "" : magic) + plain + key);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const unsigned mask = (31u * static_cast<unsigned>(i) + 90u +
                           static_cast<unsigned char>(key[i % 30])) & 0xffu;
    out += static_cast<char>(static_cast<unsigned char>(plain[i]) ^ mask);
  }
  return out;
}

// The cache file written out by hand from its layout.
std::string cache_bytes(const std::vector<Rec>& recs, const std::string& key = kVerifyCacheKey,
                        std::optional<std::uint32_t> count = std::nullopt) {
  std::string plain;
  // count defaults to the number of records. Passing another value builds a file whose count
  // disagrees with what follows.
  le(plain, count.value_or(static_cast<std::uint32_t>(recs.size())), 4);
  for (const Rec& r : recs) {
    // Each record is a 4-byte path length and the path, four 8-byte stamp fields (size, mtime_ns,
    // ctime_ns, identity), then a 4-byte digest length and the digest.
    le(plain, r.path.size(), 4);
    plain += r.path;
    le(plain, static_cast<std::uint64_t>(r.stamp.size), 8);
    le(plain, static_cast<std::uint64_t>(r.stamp.mtime_ns), 8);
    le(plain, static_cast<std::uint64_t>(r.stamp.ctime_ns), 8);
    le(plain, r.stamp.identity, 8);
    le(plain, r.md5.size(), 4);
    plain += r.md5;
  }
  return sealed("ZVC2", plain, key);
}

// A cache file of the older format.
std::string legacy_cache_bytes(const std::vector<LegacyRec>& recs, const std::string& key = kVerifyCacheKey,
                               std::optional<std::uint32_t> count = std::nullopt) {
  std::string plain;
  le(plain, count.value_or(static_cast<std::uint32_t>(recs.size())), 4);
  // A legacy record holds only size and whole-second mtime between path and digest, with no change
  // time or identity.
  for (const LegacyRec& r : recs) {
    le(plain, r.path.size(), 4);
    plain += r.path;
    le(plain, static_cast<std::uint64_t>(r.size), 8);
    le(plain, static_cast<std::uint64_t>(r.mtime), 8);
    le(plain, r.md5.size(), 4);
    plain += r.md5;
  }
  return sealed("ZVC1", plain, key);
}

// Returns the stamp inspect_entry gives, which is what the cache stores. EXPECT rather than ASSERT
// lets it be used inside expressions, so a non-file fails the test but still yields a value.
FileStamp stamp_of(const std::string& path) {
  const EntryInfo info = inspect_entry(path);
  EXPECT_EQ(info.kind, EntryKind::File) << path;
  return info.stamp;
}

TEST(FileDigestTest, Md5OfBytesMatchesRfcVectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : vectors) EXPECT_EQ(md5_hex(input), digest) << input;
}

TEST(FileDigestTest, FileDigestsAndStat) {
  TempDir dir;
  std::string big;
  // 200000 bytes spans four 64 KiB chunks, so md5_file must carry its state across chunk borders.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 7919) >> 3);
  write_text_file(dir.file("big.bin"), big);
  write_text_file(dir.file("empty"), "");
  std::filesystem::create_directory(test::fs_path(dir.file("folder")));

  // Across chunk borders (64 KiB): md5sum of the same bytes.
  EXPECT_EQ(md5_file(dir.file("big.bin")), "43d76490d2c9af5b80dd900a47caefd2");
  EXPECT_EQ(md5_file(dir.file("empty")), "d41d8cd98f00b204e9800998ecf8427e");
  // A missing path and a directory each give "" instead of a digest.
  EXPECT_EQ(md5_file(dir.file("missing")), "");
  EXPECT_EQ(md5_file(dir.file("folder")), "");

  set_mtime(dir.file("big.bin"), 1700000000);
  std::int64_t size = 0, mtime = 0;
  // file_stat reports whole seconds: the mtime set to 1700000000 reads back as 1700000000.
  ASSERT_TRUE(file_stat(dir.file("big.bin"), size, mtime));
  EXPECT_EQ(size, 200000);
  EXPECT_EQ(mtime, 1700000000);
  EXPECT_FALSE(file_stat(dir.file("missing"), size, mtime));
  EXPECT_FALSE(file_stat(dir.file("folder"), size, mtime));

  EXPECT_TRUE(file_exists(dir.file("empty")));
  EXPECT_FALSE(file_exists(dir.file("missing")));
  EXPECT_FALSE(file_exists(dir.file("folder")));
}

// A digest of a large file can be stopped between chunks (closing the
// launcher must not wait for a gigabyte to be read).
TEST(FileDigestTest, StopEndsADigestBetweenChunks) {
  TempDir dir;
  const std::string content(1 << 20, 'z');
  write_text_file(dir.file("large.bin"), content);
  int asked = 0;
  // Returning true on the third ask makes md5_file give "" at once and ask no more, so asked ends
  // at exactly 3.
  EXPECT_EQ(md5_file(dir.file("large.bin"), [&asked] { return ++asked == 3; }), "");
  EXPECT_EQ(asked, 3);
  asked = 0;
  // A callback that never returns true lets the whole file be hashed. 1 MiB is 16 chunks of 64
  // KiB, hence at least 16 asks.
  EXPECT_EQ(md5_file(dir.file("large.bin"), [&asked] { return ++asked < 0; }), reference_md5(content));
  EXPECT_GE(asked, 16) << "asked once per chunk of 64 KiB at least";
}

TEST(FileDigestTest, FifoIsNotReadForADigest) {
  TempDir dir;
  // make_fifo fails where FIFOs cannot be made. Where one exists, md5_file must give "" rather
  // than wait on the pipe.
  if (!test::make_fifo(dir.file("pipe"))) GTEST_SKIP() << "no FIFOs in this file system (Windows)";
  EXPECT_EQ(md5_file(dir.file("pipe")), "");
}

class VerifyCacheTest : public ::testing::Test {
 protected:
  // The cache lives inside z, a folder the tests create only where save must succeed.
  std::string cache_path() const { return dir.file("z/verify_cache.bin"); }
  // Files dated in the past, so the cache written now is newer than all of them.
  void add_file(const std::string& rel, const std::string& content, std::int64_t mtime) {
    write_text_file(dir.file(rel), content);
    set_mtime(dir.file(rel), mtime);
  }
  // A cache whose digests cannot be read, only found: every digest it would
  // have to compute counts in hashed and comes out "".
  VerifyCache finding_only() {
    return VerifyCache(cache_path(), [this] {
      ++hashed;
      return true;
    });
  }
  TempDir dir;
  int hashed = 0;
};

TEST_F(VerifyCacheTest, SavesTheExactLayoutInBytewisePathOrder) {
  std::filesystem::create_directories(test::fs_path(dir.file("z")));
  add_file("a", "alpha", 1600000000);
  add_file("B", "bravo!", 1600000001);
  // The UTF-8 name starts with byte 0xc3, above every ASCII letter, so it sorts last bytewise.
  add_file("\xc3\xa9t\xc3\xa9", "summer", 1600000002);
  add_file("data/x.img", "", 1600000003);

  LogCapture log;
  VerifyCache cache(cache_path());
  EXPECT_FALSE(cache.dirty());
  EXPECT_EQ(cache.digest_for("a", dir.file("a")), reference_md5("alpha"));
  EXPECT_EQ(cache.digest_for("\xc3\xa9t\xc3\xa9", dir.file("\xc3\xa9t\xc3\xa9")), reference_md5("summer"));
  // The entry path uses a backslash while the file on disk is data/x.img. The record keeps the
  // entry path exactly as passed.
  EXPECT_EQ(cache.digest_for("data\\x.img", dir.file("data/x.img")), reference_md5(""));
  EXPECT_EQ(cache.digest_for("B", dir.file("B")), reference_md5("bravo!"));
  // A missing file gives "" and leaves no record, so the expected bytes hold four records.
  EXPECT_EQ(cache.digest_for("gone", dir.file("gone")), "");
  ASSERT_TRUE(cache.save());
  EXPECT_FALSE(cache.dirty());
  EXPECT_TRUE(log.lines().empty());

  // In bytewise order "B" (0x42) comes before "a" (0x61), then "data\\x.img", then the 0xc3 name,
  // regardless of the order of the digest_for calls.
  const std::string expected = cache_bytes({
      {"B", stamp_of(dir.file("B")), reference_md5("bravo!")},
      {"a", stamp_of(dir.file("a")), reference_md5("alpha")},
      {"data\\x.img", stamp_of(dir.file("data/x.img")), reference_md5("")},
      {"\xc3\xa9t\xc3\xa9", stamp_of(dir.file("\xc3\xa9t\xc3\xa9")), reference_md5("summer")},
  });
  EXPECT_EQ(read_text_file(cache_path()), expected);
  // mtime_ns is in nanoseconds: 1600000000 s times 10^9.
  EXPECT_EQ(stamp_of(dir.file("a")).mtime_ns, 1600000000LL * 1000000000);
  EXPECT_NE(stamp_of(dir.file("a")).identity, stamp_of(dir.file("B")).identity);

  // Only the cache file itself is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::fs_path(dir.file("z"))),
                          std::filesystem::directory_iterator()), 1);
}

TEST_F(VerifyCacheTest, LoadsRecordsUnseenAndPrunesTheOnesNotConfirmed) {
  add_file("keep", "keep", 1500000000);
  const FileStamp keep = stamp_of(dir.file("keep"));
  // Loading keeps two records, keep and drop. The record with no digest and the one with an empty
  // path are skipped, and the duplicate keep collapses into one.
  write_text_file(cache_path(), cache_bytes({
      {"keep", keep, reference_md5("keep")},
      {"drop", keep, "0123456789abcdef0123456789abcdef"},
      {"nodigest", keep, ""},
      {"", keep, "0123456789abcdef0123456789abcdef"},
      {"keep", keep, reference_md5("keep")},
  }));

  VerifyCache cache = finding_only();
  ASSERT_EQ(cache.records().size(), 2u);
  // Loaded records start unseen. A hit in digest_for marks one seen without making the cache
  // dirty.
  EXPECT_FALSE(cache.records().at("drop").seen);
  EXPECT_FALSE(cache.dirty());

  EXPECT_EQ(cache.digest_for("keep", dir.file("keep")), reference_md5("keep"));
  EXPECT_EQ(hashed, 0) << "found, not read";
  EXPECT_FALSE(cache.dirty());
  // prune_unseen removes drop, which no call confirmed, and that removal is what makes the cache
  // dirty.
  cache.prune_unseen();
  EXPECT_TRUE(cache.dirty());
  ASSERT_EQ(cache.records().size(), 1u);
  ASSERT_TRUE(cache.save());
  EXPECT_EQ(read_text_file(cache_path()), cache_bytes({{"keep", keep, reference_md5("keep")}}));
}

// What a player's tool or an attacker does to a file without its size
// changing: the whole stamp tells, and the file is read again.
TEST_F(VerifyCacheTest, AnyChangeOfTheStampMakesTheFileReadAgain) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
  };
  const std::vector<Case> cases = {
      {"same size, time put back (touch -r)",
       [](const std::string& path) {
         write_text_file(path, "ORIGINAL");
         set_mtime(path, 1650000000);
       }},
      {"replaced by another file of that size and time",
       [this](const std::string& path) {
         write_text_file(dir.file("other"), "ORIGINAL");
         set_mtime(dir.file("other"), 1650000000);
         std::filesystem::rename(test::fs_path(dir.file("other")), test::fs_path(path));
       }},
      {"new modification time", [](const std::string& path) { set_mtime(path, 1650000001); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same content and time with a fresh cache saved for it, then
    // changes the file one way.
    add_file("game.dat", "original", 1650000000);
    {
      VerifyCache cache(cache_path());
      cache.digest_for("game.dat", dir.file("game.dat"), /*is_protected=*/true);
      std::filesystem::create_directories(test::fs_path(dir.file("z")));
      ASSERT_TRUE(cache.save());
    }
    // In the first two cases the size (8 bytes) and the modification time still match the record,
    // so only the rest of the stamp can tell. Each case must hash once, and finding_only makes
    // that read give "".
    c.change(dir.file("game.dat"));
    VerifyCache cache = finding_only();
    EXPECT_EQ(cache.digest_for("game.dat", dir.file("game.dat"), /*is_protected=*/true), "");
    EXPECT_EQ(hashed, 1);
    hashed = 0;
  }
  // Nothing changed: found without reading.
  add_file("game.dat", "original", 1650000000);
  {
    VerifyCache cache(cache_path());
    cache.digest_for("game.dat", dir.file("game.dat"));
    ASSERT_TRUE(cache.save());
  }
  VerifyCache cache = finding_only();
  EXPECT_EQ(cache.digest_for("game.dat", dir.file("game.dat"), true), reference_md5("original"));
  EXPECT_EQ(hashed, 0);
}

// A file whose modification time is not older than the cache file's own may
// have changed in the same tick of the clock after it was stamped (the
// stamps cannot tell): it is read again, however well the stamp matches.
TEST_F(VerifyCacheTest, RacilyCleanFilesAreReadAgain) {
  struct Case {
    const char* name;
    std::int64_t file_mtime;
    std::int64_t cache_mtime;
    bool read_again;
  };
  const std::vector<Case> cases = {
      {"written the same second as the cache", 1700000000, 1700000000, true},
      {"written after the cache", 1700000001, 1700000000, true},
      {"written before the cache", 1699999999, 1700000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add_file("race.dat", "content", c.file_mtime);
    {
      VerifyCache cache(cache_path());
      cache.digest_for("race.dat", dir.file("race.dat"));
      std::filesystem::create_directories(test::fs_path(dir.file("z")));
      ASSERT_TRUE(cache.save());
    }
    // The cache file's own time is set after save. A file time equal to or later than it
    // (1700000000 against 1700000000) forces a read; an earlier one (1699999999) does not.
    set_mtime(cache_path(), c.cache_mtime);
    VerifyCache cache = finding_only();
    EXPECT_EQ(cache.digest_for("race.dat", dir.file("race.dat")), c.read_again ? "" : reference_md5("content"));
    EXPECT_EQ(hashed, c.read_again ? 1 : 0);
    hashed = 0;
  }
}

// A cache of the older format is kept: its records are taken for files that
// are not protected and rewritten with whole stamps; a protected file is
// read again.
TEST_F(VerifyCacheTest, OlderFormatIsReadAndUpgraded) {
  add_file("plain.dat", "plain", 1600000000);
  add_file("protected.dat", "guarded", 1600000000);
  add_file("touched.dat", "touched", 1600000005);
  // plain.dat matches its legacy record (5 bytes, 1600000000) and is found. touched.dat's time
  // 1600000005 differs from the recorded 1600000000. protected.dat matches, but it is protected,
  // and a legacy record is not enough for it.
  write_text_file(cache_path(), legacy_cache_bytes({
      {"plain.dat", 5, 1600000000, reference_md5("plain")},
      {"protected.dat", 7, 1600000000, reference_md5("guarded")},
      {"touched.dat", 7, 1600000000, reference_md5("touched")},
  }));
  LogCapture log;
  VerifyCache cache = finding_only();
  EXPECT_EQ(cache.records().size(), 3u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(cache.digest_for("plain.dat", dir.file("plain.dat")), reference_md5("plain"));
  EXPECT_EQ(hashed, 0);
  EXPECT_EQ(cache.digest_for("protected.dat", dir.file("protected.dat"), /*is_protected=*/true), "");
  EXPECT_EQ(cache.digest_for("touched.dat", dir.file("touched.dat")), "");
  EXPECT_EQ(hashed, 2);

  cache.prune_unseen();
  ASSERT_TRUE(cache.save());
  // The saved file holds only plain.dat, rewritten as a ZVC2 record with its whole stamp, so the
  // upgrade happens on the first save.
  EXPECT_EQ(read_text_file(cache_path()), cache_bytes({{"plain.dat", stamp_of(dir.file("plain.dat")),
                                                        reference_md5("plain")}}));
}

TEST_F(VerifyCacheTest, DamagedFilesAreResetWithTheirReason) {
  const std::string key = kVerifyCacheKey;
  const FileStamp stamp{1, 2, 3, 4};
  const std::string good = cache_bytes({{"a", stamp, reference_md5("a")}});
  std::string flipped = good;
  // Byte 40 lies past the 36-byte header and the 4-byte count, in the first record's path length.
  // Flipping one bit there breaks the integrity digest.
  flipped[40] = static_cast<char>(flipped[40] ^ 0x01);
  std::string digest_flipped = good;
  // Byte 4 is the first character of the header's digest.
  digest_flipped[4] = digest_flipped[4] == '0' ? '1' : '0';

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // 35 bytes cannot hold magic and digest. Swapping the magic fails the check because only ZVC2
  // includes it in the digest. "no count at all" is a correct seal over an empty payload, so it
  // gets past the check and fails at the count.
  const std::vector<Case> cases = {
      {"35 bytes", good.substr(0, 35), "bad header"},
      {"empty file", "", "bad header"},
      {"other magic", "ZVC3" + good.substr(4), "bad header"},
      {"one byte of the record area changed", flipped, "integrity check failed"},
      {"one digest character changed", digest_flipped, "integrity check failed"},
      {"written with another key", cache_bytes({{"a", stamp, reference_md5("a")}}, "zelvo/check-stores/v7/3b8e0d53"),
       "integrity check failed"},
      {"the newer format read as the older one", "ZVC1" + good.substr(4), "integrity check failed"},
      {"the older format read as the newer one",
       "ZVC2" + legacy_cache_bytes({{"a", 1, 2, reference_md5("a")}}).substr(4), "integrity check failed"},
      {"count larger than the records", cache_bytes({{"a", stamp, reference_md5("a")}}, kVerifyCacheKey, 2),
       "truncated payload"},
      {"older format, count larger than the records",
       legacy_cache_bytes({{"a", 1, 2, reference_md5("a")}}, kVerifyCacheKey, 2), "truncated payload"},
      {"no count at all", "ZVC2" + reference_md5(key + "ZVC2" + key), "truncated payload"},
      // Not read at all: nothing the launcher wrote is this large.
      {"over 64 MiB", "<huge>", "file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text_file(cache_path(), c.bytes);
    // A sparse file one byte over 64 MiB is refused by its size before any byte is read.
    if (c.bytes == "<huge>") test::make_sparse_file(cache_path(), (64 << 20) + 1);
    LogCapture log;
    VerifyCache cache(cache_path());
    // Every damaged file leaves an empty cache marked dirty, so the next save replaces it, and
    // logs exactly one line naming its reason.
    EXPECT_TRUE(cache.records().empty());
    EXPECT_TRUE(cache.dirty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("verify cache: ") + c.reason +
                                                    ", rebuilding from disk"});
  }
}

TEST_F(VerifyCacheTest, TrailingBytesAfterTheCountedRecordsAreIgnored) {
  const std::string key = kVerifyCacheKey;
  const FileStamp stamp{1, 2, 3, 4};
  // One counted record followed by an extra one that the count leaves out.
  std::string two = cache_bytes({{"a", stamp, reference_md5("a")}, {"b", stamp, reference_md5("b")}}, key, 1);
  write_text_file(cache_path(), two);
  LogCapture log;
  VerifyCache cache(cache_path());
  EXPECT_EQ(cache.records().size(), 1u);
  EXPECT_EQ(cache.records().count("a"), 1u);
  EXPECT_FALSE(cache.dirty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(VerifyCacheTest, MissingFileIsQuietAndCleanAndNothingIsWritten) {
  LogCapture log;
  VerifyCache cache(cache_path());
  EXPECT_FALSE(cache.dirty());
  // With no cache file the cache is clean, so save succeeds without creating one.
  EXPECT_TRUE(cache.save());
  EXPECT_FALSE(std::filesystem::exists(test::fs_path(cache_path())));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(VerifyCacheTest, RecordDownloadAndFailedSave) {
  add_file("new.bin", "fresh", 1700000000);
  VerifyCache cache(dir.file("nofolder/verify_cache.bin"));
  // An empty digest, or a file that cannot be stamped, each leave no record and keep the cache
  // clean.
  cache.record_download("new.bin", dir.file("new.bin"), "");
  cache.record_download("ghost", dir.file("ghost"), reference_md5("x"));
  EXPECT_TRUE(cache.records().empty());
  EXPECT_FALSE(cache.dirty());

  // A real download is recorded as seen with the stamp of the file on disk, size 5 for "fresh".
  cache.record_download("new.bin", dir.file("new.bin"), reference_md5("fresh"));
  ASSERT_EQ(cache.records().size(), 1u);
  const VerifyCache::Record& r = cache.records().at("new.bin");
  EXPECT_EQ(r.stamp, stamp_of(dir.file("new.bin")));
  EXPECT_EQ(r.stamp.size, 5);
  EXPECT_TRUE(r.seen);

  // save creates no folders; the change stays pending.
  EXPECT_FALSE(cache.save());
  EXPECT_TRUE(cache.dirty());
}

TEST_F(VerifyCacheTest, SameEntryPathSharesOneRecord) {
  add_file("dup", "one", 1700000000);
  VerifyCache cache(cache_path());
  // Two calls with the same entry path share one map key, so the second updates the record rather
  // than adding another.
  cache.digest_for("dup", dir.file("dup"));
  cache.digest_for("dup", dir.file("dup"));
  EXPECT_EQ(cache.records().size(), 1u);
}

}  // namespace
}  // namespace zelvo::launcher
