#pragma once

#include <windows.h>

#include <string>

namespace zelvo::launcher::test {

// A visible top-level window of process pid with exactly this title.
HWND find_window(DWORD pid, const wchar_t* title);
// The same, waited for up to kEventDeadline; nullptr when it never showed.
HWND wait_for_window(DWORD pid, const wchar_t* title);

// A program started by a test; ended if still running when this goes.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Starts exe with arguments (already quoted where they need it).
  bool start(const std::string& exe, const std::wstring& arguments = {});
  DWORD pid() const { return info_.dwProcessId; }
  // The exit code once the process has ended within kEventDeadline, else -1.
  long long wait_for_exit();
  bool running() const;

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace zelvo::launcher::test
