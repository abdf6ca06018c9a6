/*
 * Tests remove_leftover_temporaries, which runs with the launcher's folder and the game folder and
 * deletes temporaries left by interrupted saves. The test checks which names are removed and which
 * stay, the per-folder counts in the log, and that an empty game folder limits the search to the
 * launcher's folder.
 */
#include "platform/leftovers.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text_file;

// Returns the sorted file names in a folder. fs_path and utf8_of keep Cyrillic names intact.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(test::fs_path(folder))) {
    names.push_back(test::utf8_of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What 40 kills during saves leave behind goes at the next start; game files
// that merely look alike, and the player's own files, stay.
TEST(LeftoverTemporaries, OnlyOursInTheFoldersWeWriteAreRemoved) {
  TempDir dir;
  const std::string exe_dir = dir.file("launcher");
  const std::string game = dir.file("Игра");
  // The list mixes temporaries of the launcher's files with look-alikes: a player's notes.txt
  // temporary, a game data file temporary, and a launcher.json temporary inside models.
  for (const std::string& path :
       {exe_dir + "/launcher.json", exe_dir + "/launcher.json.tmp-Ab12Cd",
        exe_dir + "/launcher.json.tmp-4120-3", exe_dir + "/launcher.log",
        exe_dir + "/notes.txt.tmp-Ab12Cd", game + "/client_config.json.tmp-x0X0x0",
        game + "/data.img.tmp-Ab12Cd", game + "/z/launcher_connect.json.tmp-zzzzzz",
        game + "/z/verify_cache.bin.tmp-777-1", game + "/z/download_state.json.tmp-q1w2e3",
        game + "/z/verify_cache.bin", game + "/models/launcher.json.tmp-Ab12Cd"}) {
    write_text_file(path, "x");
  }
  test::LogCapture log;

  remove_leftover_temporaries(exe_dir, game);

  // Both launcher.json temporaries are removed, including the "4120-3" form. The notes.txt
  // temporary stays.
  EXPECT_EQ(names_in(exe_dir),
            (std::vector<std::string>{"launcher.json", "launcher.log", "notes.txt.tmp-Ab12Cd"}));
  // The client_config.json temporary is removed from the game root; data.img's stays.
  EXPECT_EQ(names_in(game), (std::vector<std::string>{"data.img.tmp-Ab12Cd", "models", "z"}));
  // All three temporaries under z are removed; verify_cache.bin itself stays.
  EXPECT_EQ(names_in(game + "/z"), std::vector<std::string>{"verify_cache.bin"});
  // The models folder is not searched.
  EXPECT_EQ(names_in(game + "/models"), std::vector<std::string>{"launcher.json.tmp-Ab12Cd"});
  // The log reports 2 files for the launcher's folder and 3 for z.
  EXPECT_TRUE(log.has("start: removed 2 leftover temporary file(s) in " + exe_dir));
  EXPECT_TRUE(log.has("start: removed 3 leftover temporary file(s) in " + game + "/z"));

  // Without a game folder only the launcher's own folder is looked at.
  write_text_file(exe_dir + "/launcher.json.tmp-Zz99Zz", "x");
  write_text_file(game + "/client_config.json.tmp-x0X0x0", "x");
  // With an empty game folder, the client_config.json temporary written again above is left alone.
  remove_leftover_temporaries(exe_dir, "");
  EXPECT_FALSE(fs::exists(test::fs_path(exe_dir + "/launcher.json.tmp-Zz99Zz")));
  EXPECT_TRUE(fs::exists(test::fs_path(game + "/client_config.json.tmp-x0X0x0")));
}

}  // namespace
}  // namespace zelvo::launcher
