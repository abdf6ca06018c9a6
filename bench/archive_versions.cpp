// Two versions of a game archive, as a patch day changes it: version 1 is
// SIZE_MIB of entries of mixed sizes (2 KiB to 1 MiB, log-uniform, each
// behind a small header and padded to 2 KiB sectors, like the game's .img
// archives); version 2 has 50 entries replaced in place, 5 entries grown
// (which shifts everything after them) and 1 MiB inserted at the front.
// Deterministic: the same files on every run. Run by scripts/bench-delta.
//
//   archive_versions V1_FILE V2_FILE [SIZE_MIB]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSector = 2048;
constexpr std::size_t kMiB = 1 << 20;

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Payload bytes that do not compress, as the game's packed models and
// textures do not.
std::string payload(std::size_t size, Random& random) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = random.next();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

struct Entry {
  std::string name;
  std::string data;
};

std::string sector_padded(const Entry& entry) {
  char header[64];
  std::snprintf(header, sizeof header, "ENTRY %-40s %12zu\n", entry.name.c_str(), entry.data.size());
  std::string out = header + entry.data;
  out.resize((out.size() + kSector - 1) / kSector * kSector, '\0');
  return out;
}

bool write(const std::string& path, const std::vector<Entry>& entries, const std::string& front) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << front;
  for (const Entry& entry : entries) out << sector_padded(entry);
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: archive_versions V1_FILE V2_FILE [SIZE_MIB]\n");
    return 2;
  }
  const std::size_t total = (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 512) * kMiB;
  Random random{20261213};
  std::vector<Entry> entries;
  std::size_t size = 0;
  while (size < total) {
    // log-uniform between 2 KiB and 1 MiB
    const auto length = static_cast<std::size_t>(2048.0 * std::pow(512.0, random.unit()));
    Entry entry{"model" + std::to_string(entries.size()) + ".dff", payload(std::min(length, total - size), random)};
    size += sector_padded(entry).size();
    entries.push_back(std::move(entry));
  }
  if (!write(argv[1], entries, "")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }

  std::set<std::size_t> replaced;
  std::set<std::size_t> grown;
  while (replaced.size() < 50) replaced.insert(random.next() % entries.size());
  while (grown.size() < 5) {
    const std::size_t i = random.next() % entries.size();
    if (!replaced.count(i)) grown.insert(i);
  }
  std::size_t changed = kMiB;
  for (std::size_t i : replaced) {
    entries[i].data = payload(entries[i].data.size(), random);
    changed += entries[i].data.size();
  }
  for (std::size_t i : grown) {
    // A new version of the entry, a quarter larger.
    entries[i].data = payload(entries[i].data.size() + entries[i].data.size() / 4 + kSector, random);
    changed += entries[i].data.size();
  }
  if (!write(argv[2], entries, payload(kMiB, random))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("entries=%zu replaced=%zu grown=%zu inserted_bytes=%zu changed_bytes=%zu\n", entries.size(),
              replaced.size(), grown.size(), kMiB, changed);
  return 0;
}
