/*
 * Finds a visible top-level window of a given process by its exact title. It also wraps
 * CreateProcessW so that a test's child process can be started and awaited, and is terminated if
 * it is still running when the Process goes away.
 */
#include "tests/support/windows_process.hpp"

#include <cwchar>

#include "app/win_text.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher::test {

HWND find_window(DWORD pid, const wchar_t* title) {
  struct Search {
    DWORD pid;
    const wchar_t* title;
    HWND found = nullptr;
  } search{pid, title};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        // Has no captures, so it converts to the plain callback EnumWindows takes; the Search
        // struct travels through LPARAM.
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        // A title longer than 255 characters is cut off here and so never matches.
        wchar_t text[256] = {};
        ::GetWindowTextW(window, text, 256);
        if (owner == s.pid && ::IsWindowVisible(window) && std::wcscmp(text, s.title) == 0) {
          s.found = window;
          // Returning FALSE stops the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_window(DWORD pid, const wchar_t* title) {
  HWND window = nullptr;
  // Checks every 50 ms and returns nullptr when no such window appears by kEventDeadline.
  wait_until([&] { return (window = find_window(pid, title)) != nullptr; }, kEventDeadline,
             std::chrono::milliseconds(50));
  return window;
}

Process::~Process() {
  if (info_.hProcess == nullptr) return;
  // A child still running is terminated with code 9 and given up to 10 s to end before its handles
  // are closed.
  if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(info_.hProcess, 9);
    ::WaitForSingleObject(info_.hProcess, 10000);
  }
  ::CloseHandle(info_.hThread);
  ::CloseHandle(info_.hProcess);
}

bool Process::start(const std::string& exe, const std::wstring& arguments) {
  std::wstring line = L"\"" + utf8_to_utf16(exe) + L"\"";
  // Arguments are passed verbatim, so the caller must quote them.
  if (!arguments.empty()) line += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  return ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info_) != 0;
}

long long Process::wait_for_exit() {
  // Returns -1 both when the wait times out and when the wait itself fails.
  if (::WaitForSingleObject(info_.hProcess, static_cast<DWORD>(kEventDeadline.count() * 1000)) !=
      WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

bool Process::running() const { return ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

}  // namespace zelvo::launcher::test
