/*
 * Gives each test its own folder under the system temp folder and deletes it with its contents
 * when the TempDir goes out of scope. The free functions read and write whole files by UTF-8 path,
 * going through fs_path so that non-ASCII names work on every system.
 */
#include "tests/support/temp_dir.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "tests/support/test_os.hpp"

namespace zelvo::launcher::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  // Shared by every TempDir in this process, so two made in one run differ even when the random
  // part repeats; the random part keeps parallel test processes apart.
  static std::atomic<unsigned> counter{0};
  std::mt19937_64 random(std::random_device{}() ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // A name that is already taken just leads to another try; after 100 failed tries path_ stays
  // empty.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("zelvo-test-" + std::to_string(random() % 1000000000) + "-" +
                std::to_string(counter.fetch_add(1)));
    // create_directory reports false for a name that exists already.
    if (fs::create_directory(candidate, ec)) {
      path_ = utf8_of(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder";
}

TempDir::~TempDir() {
  std::error_code ec;
  const fs::path root = fs_path(path_);
  // Tests make files and folders read-only to provoke failures; give them back first.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

std::string TempDir::file(const std::string& rel) const { return path_ + "/" + rel; }

void write_text_file(const std::string& path, const std::string& data) {
  std::error_code ec;
  const fs::path target = fs_path(path);
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "cannot write " << path;
  out << data;
}

std::string read_text_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool replace_text_file(const std::string& path, const std::string& data) {
  const fs::path target = fs_path(path);
  fs::path fresh = target;
  // The ".new" sibling keeps the fresh file in the same folder as the target, so the rename stays
  // within one file system.
  fresh += ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    if (!(out << data) || !out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(fresh, target, ec);
  return !ec;
}

std::size_t read_count(const std::string& path) {
  const std::string text = read_text_file(path);
  std::size_t value = 0;
  // from_chars leaves value untouched when no digit starts the text: "42\n" gives 42, and "" or
  // "x1" gives 0.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link pointing at nothing still counts as existing.
  return fs::exists(fs::symlink_status(fs_path(path), ec));
}

}  // namespace zelvo::launcher::test
