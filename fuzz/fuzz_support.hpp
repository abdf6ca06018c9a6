#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvo::launcher::fuzz {

// The fuzzer's bytes as a string.
inline std::string text_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A folder of this process for the targets that read files, removed at exit.
const std::string& scratch_dir();

// Writes data to name in the scratch folder and returns its path.
std::string scratch_file(const std::string& name, const std::string& data);

// Ends the run with a crash libFuzzer reports (and saves the input of) when
// a property of the code under test does not hold.
void check(bool holds, const char* property);

}  // namespace zelvo::launcher::fuzz
