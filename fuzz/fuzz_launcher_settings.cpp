// launcher.json: any file loads, and what it loads survives a save: the saved
// file loads back as the same record and saves again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/json_file.hpp"
#include "app/json_parse.hpp"
#include "config/launcher_settings.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const LauncherSettings loaded =
      LauncherSettings::load(fuzz::scratch_file("launcher.json", fuzz::text_of(data, size)));

  const std::string saved = fuzz::scratch_dir() + "/saved.json";
  const std::string saved_again = fuzz::scratch_dir() + "/saved-again.json";
  fuzz::check(loaded.save(saved), "a loaded record can be saved");
  const LauncherSettings reloaded = LauncherSettings::load(saved);
  fuzz::check(reloaded == loaded, "a saved record loads back unchanged");
  fuzz::check(reloaded.save(saved_again), "a reloaded record can be saved");

  std::string first;
  std::string second;
  fuzz::check(read_file(saved, first, kMaxJsonFileBytes) == ReadResult::Ok &&
                  read_file(saved_again, second, kMaxJsonFileBytes) == ReadResult::Ok,
              "the saved files can be read");
  fuzz::check(first == second, "saving a reloaded record writes the same bytes");
  return 0;
}
