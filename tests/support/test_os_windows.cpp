/*
 * Windows versions of the test OS helpers. Every path and string crosses the API as UTF-16,
 * converted from and to the UTF-8 the tests use. FIFOs and changes of owner are reported as
 * unavailable.
 */
#include <windows.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/win_text.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher::test {

std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(utf8_to_utf16(utf8));
}

std::string utf8_of(const std::filesystem::path& path) {
  return utf16_to_utf8(path.generic_wstring());
}

void set_env(const std::string& name, const std::string& value) {
  // Both the process block (CreateProcessW children) and the C runtime's copy (getenv).
  ::SetEnvironmentVariableW(utf8_to_utf16(name).c_str(), utf8_to_utf16(value).c_str());
  ::_wputenv_s(utf8_to_utf16(name).c_str(), utf8_to_utf16(value).c_str());
}

// A null value removes the variable from the process block, and an empty value given to _wputenv_s
// removes it from the C runtime's copy.
void unset_env(const std::string& name) {
  ::SetEnvironmentVariableW(utf8_to_utf16(name).c_str(), nullptr);
  ::_wputenv_s(utf8_to_utf16(name).c_str(), L"");
}

void set_mtime(const std::string& path, std::int64_t seconds) {
  HANDLE file = ::CreateFileW(utf8_to_utf16(path).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  // FILETIME counts 100-nanosecond ticks, hence ten million per second; the added constant moves
  // the count to FILETIME's own starting point.
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * 10000000ULL + 116444736000000000ULL;
  FILETIME time{static_cast<DWORD>(ticks & 0xffffffffULL), static_cast<DWORD>(ticks >> 32)};
  // The creation time is left as it is (nullptr); last access and last write both get the new
  // time.
  const BOOL ok = ::SetFileTime(file, nullptr, &time, &time);
  ::CloseHandle(file);
  ASSERT_TRUE(ok) << path;
}

std::uint64_t file_identity(const std::string& path) {
  // Access 0 opens the file only to read its attributes, and full sharing lets this work while
  // another handle holds the file open.
  HANDLE file = ::CreateFileW(utf8_to_utf16(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  if (!ok) return 0;
  // Joins the two 32-bit halves of the file index into one number; any failure gives 0.
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

bool make_fifo(const std::string&) { return false; }

bool read_only_folders_refuse_writes() { return false; }

std::string folder_refusing_writes() {
  // Wine's ntdll has this export; Windows' has not.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  const DWORD attributes = wine ? ::GetFileAttributesW(L"Z:\\sys") : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "Z:/sys" : "";
}

bool give_to_another_user(const std::string&) { return false; }

unsigned long process_id() { return ::GetCurrentProcessId(); }

int run_and_wait(const std::vector<std::string>& command, int timeout_ms) {
  std::wstring line;
  // Each argument is wrapped in double quotes and the arguments are joined with spaces: {"a.exe",
  // "x y"} gives "a.exe" "x y".
  for (const std::string& arg : command) line += (line.empty() ? L"\"" : L" \"") + utf8_to_utf16(arg) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  ::CloseHandle(process.hThread);
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(process.hProcess, &code) != 0;
  // A child still running at the deadline is terminated with code 1, yet -1 is returned, as for a
  // failed start.
  if (!ended) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

}  // namespace zelvo::launcher::test
