#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "app/os.hpp"
#include "files/file_digest.hpp"

namespace zelvo::launcher {

// Key of the integrity digest and the record scramble of verify_cache.bin.
inline constexpr const char* kVerifyCacheKey = "zelvo/check-stores/v7/3b8e0d52";
// First bytes of verify_cache.bin: records with whole stamps, and the older
// records with size and whole-second modification time only.
inline constexpr std::string_view kVerifyCacheMagic = "ZVC2";
inline constexpr std::string_view kLegacyVerifyCacheMagic = "ZVC1";

// The bytes of verify_cache.bin around a record area (the count, then the
// records, as save() lays them out): magic, integrity digest (over the key,
// the magic unless it is the older one, the area and the key again),
// scrambled area.
std::string seal_verify_cache(std::string record_area, std::string_view magic = kVerifyCacheMagic);

// Digests of the game files keyed by manifest path, stored in
// z/verify_cache.bin. A record holds while the file keeps its whole stamp:
// size, modification and change times with the file system's precision, and
// identity. A file whose modification time is not older than the cache
// file's own write time may have changed within the time it was stamped and
// written ("racily clean"), so it is hashed again. Records of the older
// format (size and whole seconds only) are taken once for files that are
// not protected and brought up to whole stamps; a protected file is hashed
// again.
class VerifyCache {
 public:
  struct Record {
    FileStamp stamp;
    std::string md5;
    // From the older format: only stamp.size and the whole seconds of
    // stamp.mtime_ns are known.
    bool legacy = false;
    // Confirmed or written during this run (never stored).
    bool seen = false;
    // Written during this run: trusted for the rest of it (never stored).
    bool fresh = false;
  };

  // Loads path at once; a missing or bad file gives an empty cache. stop (if
  // given) can end a digest early; digest_for then returns "".
  explicit VerifyCache(std::string path, StopFn stop = {});

  // The digest of the game file local_file listed as entry_path, through the
  // cache; "" when it is no plain file or cannot be read.
  std::string digest_for(const std::string& entry_path, const std::string& local_file,
                         bool is_protected = false);
  // The stored digest when the record of entry_path still holds for a file of
  // this stamp (the record then counts as seen); "" otherwise.
  std::string lookup(const std::string& entry_path, const FileStamp& stamp, bool is_protected);
  // Stores a digest just computed for a file of this stamp.
  void store(const std::string& entry_path, const FileStamp& stamp, const std::string& digest);
  void record_download(const std::string& entry_path, const std::string& local_file,
                       const std::string& digest);
  void prune_unseen();
  // Writes the file when it changed; true when nothing was needed or the write succeeded.
  bool save();

  const std::map<std::string, Record>& records() const { return records_; }
  bool dirty() const { return dirty_; }

 private:
  void load();
  void reset(const char* reason);

  std::string path_;
  StopFn stop_;
  std::map<std::string, Record> records_;
  // Modification time of the cache file as loaded (0: none loaded).
  std::int64_t written_ns_ = 0;
  bool dirty_ = false;
};

}  // namespace zelvo::launcher
