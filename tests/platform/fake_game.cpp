// Stands in for gta_sa.exe and for a restarted launcher in the Windows tests:
// writes what it received (working folder, arguments as the C runtime splits
// them, the ZELVO_* variables) as UTF-8 "key=value" lines and a last line
// "done" to the file named by ZELVO_FAKE_GAME_REPORT, then exits.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "app/os.hpp"
#include "app/win_text.hpp"

using zelvo::launcher::utf16_to_utf8;

namespace {

std::string variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD n = ::GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? utf16_to_utf8(std::wstring(value, n)) : std::string("(unset)");
}

}  // namespace

int main() {
  const std::string report_path = variable(L"ZELVO_FAKE_GAME_REPORT");
  if (report_path == "(unset)") return 2;
  std::string report;
  wchar_t cwd[MAX_PATH * 4];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  report += "cwd=" + utf16_to_utf8(std::wstring(cwd, n)) + "\n";
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 0; argv != nullptr && i < argc; ++i) report += "arg=" + utf16_to_utf8(argv[i]) + "\n";
  if (argv != nullptr) ::LocalFree(argv);
  for (const wchar_t* name :
       {L"ZELVO_NICKNAME", L"ZELVO_SERVER_IP", L"ZELVO_SERVER_PORT", L"ZELVO_SERVER_NAME"}) {
    report += utf16_to_utf8(name) + "=" + variable(name) + "\n";
  }
  // Whole or not at all; the last line tells the test it read all of it.
  report += "done\n";
  return zelvo::launcher::write_file_atomically(report_path, report) ? 0 : 1;
}
