/*
 * Reads the report the fake game writes and copies test files, failing the current test when a
 * copy fails. wait_for_game_report polls until the file ends with its done line, then parses each
 * key=value line into a GameReport: cwd, one entry per arg, everything else into env.
 */
#include "tests/support/fake_game_report.hpp"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher::test {

bool wait_for_game_report(const std::string& path, GameReport& out) {
  // Under Wine a read right after the report's rename may still find it
  // empty or unreadable: read again until its last line is there.
  std::string text;
  const bool whole = wait_until([&] {
    text = path_exists(path) ? read_text_file(path) : std::string();
    // Complete only when the text ends in "done\n"; a file shorter than five bytes counts as not
    // yet written.
    return text.size() >= 5 && text.compare(text.size() - 5, 5, "done\n") == 0;
  });
  if (!whole) return false;
  // Reset first so fields from an earlier report never linger in out.
  out = GameReport{};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    // Lines without '=', such as the final done line, are skipped; the value keeps later '='
    // signs, so "A=b=c" gives key A and value "b=c".
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "cwd") {
      out.cwd = value;
    } else if (key == "arg") {
      out.args.push_back(value);
    } else {
      out.env[key] = value;
    }
  }
  return true;
}

void copy_test_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(fs_path(from), fs_path(to),
                             std::filesystem::copy_options::overwrite_existing, ec);
  // ASSERT_ returns only from this helper; the caller goes on unless it checks for a fatal
  // failure.
  ASSERT_FALSE(ec) << from << " -> " << to << ": " << ec.message();
}

}  // namespace zelvo::launcher::test
