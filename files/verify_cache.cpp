#include "files/verify_cache.hpp"

#include <cstring>
#include <utility>

#include "app/json_file.hpp"
#include "app/log.hpp"
#include "files/file_digest.hpp"

namespace zelvo::launcher {

namespace {

constexpr std::size_t kMagicLength = 4;
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kHeaderLength = kMagicLength + kDigestLength;
// About 500,000 records; a larger file was not written by the launcher.
constexpr std::size_t kMaxCacheBytes = std::size_t{64} * 1024 * 1024;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// The same XOR both hides and restores the record area.
void scramble(std::string& area) {
  const std::string_view key = kVerifyCacheKey;
  for (std::size_t i = 0; i < area.size(); ++i) {
    const auto k = static_cast<unsigned char>(key[i % key.size()]);
    const auto mask = static_cast<unsigned char>((31 * i + 90 + k) & 0xff);
    area[i] = static_cast<char>(static_cast<unsigned char>(area[i]) ^ mask);
  }
}

// The older format's digest covers the record area alone; the newer one's
// covers its magic too, so neither is read as the other.
std::string integrity_digest(std::string_view magic, const std::string& plain) {
  const std::string key = kVerifyCacheKey;
  if (magic == kLegacyVerifyCacheMagic) return md5_hex(key + plain + key);
  return md5_hex(key + std::string(magic) + plain + key);
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_i64(std::string& out, std::int64_t value) { put_u64(out, static_cast<std::uint64_t>(value)); }

void put_string(std::string& out, const std::string& s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// Reads the record area; once a read runs past the end, ok stays false and
// every further read yields 0 or "".
class Cursor {
 public:
  explicit Cursor(const std::string& data) : data_(data) {}
  bool ok() const { return ok_; }

  std::uint64_t unsigned_le(std::size_t width) {
    if (!ok_ || data_.size() - pos_ < width) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += width;
    return v;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_le(4)); }
  std::uint64_t u64() { return unsigned_le(8); }
  std::int64_t i64() { return static_cast<std::int64_t>(unsigned_le(8)); }
  std::string str() {
    const std::uint32_t length = u32();
    if (!ok_ || data_.size() - pos_ < length) {
      ok_ = false;
      return {};
    }
    std::string s = data_.substr(pos_, length);
    pos_ += length;
    return s;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The whole seconds of a time in nanoseconds, as the older format stored them.
std::int64_t whole_seconds(std::int64_t nanoseconds) {
  std::int64_t seconds = nanoseconds / kNanosecondsPerSecond;
  if (nanoseconds % kNanosecondsPerSecond < 0) --seconds;
  return seconds;
}

}  // namespace

std::string seal_verify_cache(std::string record_area, std::string_view magic) {
  std::string file;
  file.reserve(kHeaderLength + record_area.size());
  file += magic;
  file += integrity_digest(magic, record_area);
  scramble(record_area);
  file += record_area;
  return file;
}

VerifyCache::VerifyCache(std::string path, StopFn stop)
    : path_(std::move(path)), stop_(std::move(stop)) {
  load();
}

void VerifyCache::reset(const char* reason) {
  records_.clear();
  dirty_ = true;
  log_printf("verify cache: %s, rebuilding from disk", reason);
}

void VerifyCache::load() {
  std::string data;
  FileStamp written;
  switch (read_plain_file(path_, data, kMaxCacheBytes, &written)) {
    case ReadResult::Ok:
      break;
    case ReadResult::TooLarge:
      reset("file too large");
      return;
    case ReadResult::Failed:
      // A link, FIFO or folder in its place is replaced by the next save.
      if (const EntryKind kind = inspect_entry(path_).kind; kind != EntryKind::Missing) {
        reset(kind == EntryKind::File ? "file is not a single plain file" : "file is not a regular file");
      }
      return;
  }
  const bool legacy = data.compare(0, kMagicLength, kLegacyVerifyCacheMagic) == 0;
  if (data.size() < kHeaderLength || (!legacy && data.compare(0, kMagicLength, kVerifyCacheMagic) != 0)) {
    reset("bad header");
    return;
  }
  const std::string stored = data.substr(kMagicLength, kDigestLength);
  std::string plain = data.substr(kHeaderLength);
  data.clear();
  scramble(plain);
  if (integrity_digest(legacy ? kLegacyVerifyCacheMagic : kVerifyCacheMagic, plain) != stored) {
    reset("integrity check failed");
    return;
  }

  Cursor cursor(plain);
  const std::uint32_t count = cursor.u32();
  for (std::uint32_t read = 0; cursor.ok() && read < count; ++read) {
    std::string entry_path = cursor.str();
    Record record;
    record.stamp.size = cursor.i64();
    if (legacy) {
      const std::int64_t seconds = cursor.i64();
      // Beyond what nanoseconds hold: such a record can never match.
      record.stamp.mtime_ns = seconds > INT64_MAX / kNanosecondsPerSecond ||
                                      seconds < INT64_MIN / kNanosecondsPerSecond
                                  ? INT64_MIN
                                  : seconds * kNanosecondsPerSecond;
      record.legacy = true;
    } else {
      record.stamp.mtime_ns = cursor.i64();
      record.stamp.ctime_ns = cursor.i64();
      record.stamp.identity = cursor.u64();
    }
    record.md5 = cursor.str();
    if (!cursor.ok()) break;
    if (!entry_path.empty() && !record.md5.empty()) {
      records_.insert_or_assign(std::move(entry_path), std::move(record));
    }
  }
  if (!cursor.ok()) {
    reset("truncated payload");
    return;
  }
  written_ns_ = written.mtime_ns;
  // The older records are rewritten with whole stamps at the next save.
  if (legacy && !records_.empty()) dirty_ = true;
}

std::string VerifyCache::digest_for(const std::string& entry_path, const std::string& local_file,
                                    bool is_protected) {
  const EntryInfo info = inspect_entry(local_file);
  if (!info.plain()) return {};
  if (std::string cached = lookup(entry_path, info.stamp, is_protected); !cached.empty()) return cached;
  std::string digest = md5_plain_file(local_file, stop_);
  store(entry_path, info.stamp, digest);
  return digest;
}

std::string VerifyCache::lookup(const std::string& entry_path, const FileStamp& stamp,
                                bool is_protected) {
  const auto it = records_.find(entry_path);
  if (it == records_.end()) return {};
  Record& record = it->second;
  if (!record.fresh) {
    // Changed within the time it was stamped and the cache was written: the
    // stamps cannot tell, the content can.
    if (stamp.mtime_ns >= written_ns_) return {};
    if (record.legacy) {
      // Whole seconds and size say too little about a file that must be the
      // manifest's own.
      if (is_protected || record.stamp.size != stamp.size ||
          record.stamp.mtime_ns != whole_seconds(stamp.mtime_ns) * kNanosecondsPerSecond)
        return {};
      record.stamp = stamp;
      record.legacy = false;
      dirty_ = true;
    } else if (record.stamp != stamp) {
      return {};
    }
  } else if (record.stamp != stamp) {
    return {};
  }
  record.seen = true;
  return record.md5;
}

void VerifyCache::store(const std::string& entry_path, const FileStamp& stamp,
                        const std::string& digest) {
  if (digest.empty()) return;
  Record record;
  record.stamp = stamp;
  record.md5 = digest;
  record.seen = true;
  record.fresh = true;
  records_.insert_or_assign(entry_path, std::move(record));
  dirty_ = true;
}

void VerifyCache::record_download(const std::string& entry_path, const std::string& local_file,
                                  const std::string& digest) {
  const EntryInfo info = inspect_entry(local_file);
  if (info.plain()) store(entry_path, info.stamp, digest);
}

void VerifyCache::prune_unseen() {
  const std::size_t removed =
      std::erase_if(records_, [](const auto& item) { return !item.second.seen; });
  if (removed > 0) dirty_ = true;
}

bool VerifyCache::save() {
  if (!dirty_) return true;
  std::string plain;
  put_u32(plain, static_cast<std::uint32_t>(records_.size()));
  for (const auto& [entry_path, record] : records_) {
    put_string(plain, entry_path);
    put_i64(plain, record.stamp.size);
    put_i64(plain, record.stamp.mtime_ns);
    put_i64(plain, record.stamp.ctime_ns);
    put_u64(plain, record.stamp.identity);
    put_string(plain, record.md5);
  }
  // A crash mid-write must not leave a cut cache for the next run; a link in
  // its place is replaced, never written through.
  if (!write_file_atomically(path_, seal_verify_cache(std::move(plain)), nullptr,
                             AtomicWrite::OwnFile))
    return false;
  dirty_ = false;
  return true;
}

}  // namespace zelvo::launcher
