// The named mutex across processes: a second launcher, the "--updated"
// hand-over with an abandoned mutex, and bringing the window to the front.
#include "platform/single_instance.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/win_text.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// Each test its own mutex name, so parallel tests never meet.
std::string unique_prefix() {
  return "ZelvoTest" + std::to_string(::GetCurrentProcessId()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
}

// Starts the probe; its process handle (to wait for) or null.
HANDLE start_probe(const std::string& prefix, int wait_ms, int hold_ms) {
  std::wstring line = L"\"" + utf8_to_utf16(ZELVO_SINGLE_INSTANCE_PROBE) + L"\" " + utf8_to_utf16(prefix) +
                      L" " + std::to_wstring(wait_ms) + L" " + std::to_wstring(hold_ms);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return nullptr;
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD exit_code_of(HANDLE process) {
  ::WaitForSingleObject(process, static_cast<DWORD>(
                                     std::chrono::milliseconds(test::kEventDeadline).count()));
  DWORD code = 99;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return code;
}

TEST(WinSingleInstance, SecondProcessYieldsToTheOwner) {
  const std::string prefix = unique_prefix();
  SingleInstance first(prefix);
  ASSERT_EQ(first.acquire(0), SingleInstance::Outcome::Owner);
  EXPECT_EQ(first.lock_path(), prefix + "ZelvoLauncher_SingleInstance_Mutex");
  EXPECT_TRUE(first.listen([] {}));
  EXPECT_EQ(exit_code_of(start_probe(prefix, 0, 0)), 1u);
  // "--updated" while the owner keeps running: it waits, then yields too.
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(exit_code_of(start_probe(prefix, 700, 0)), 1u);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 600);
}

// An event squatting on the mutex name made CreateMutexW fail, and every
// launcher then ran as the only one. All of them move to the second name.
TEST(WinSingleInstance, NameTakenByAnotherObjectFallsBackToTheSecondName) {
  const std::string prefix = unique_prefix();
  HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE,
                                   utf8_to_utf16(prefix + "ZelvoLauncher_SingleInstance_Mutex").c_str());
  ASSERT_NE(squatter, nullptr);
  SingleInstance first(prefix);
  ASSERT_EQ(first.acquire(0), SingleInstance::Outcome::Owner);
  EXPECT_EQ(first.lock_path(), prefix + "Fallback_ZelvoLauncher_SingleInstance_Mutex");
  ASSERT_EQ(first.notes().size(), 1u);
  EXPECT_EQ(first.notes()[0].rfind("single instance: refused mutex " + prefix, 0), 0u)
      << first.notes()[0];
  EXPECT_EQ(exit_code_of(start_probe(prefix, 0, 0)), 1u) << "a second launcher yields";
  ::CloseHandle(squatter);
}

TEST(WinSingleInstance, UpdatedCopyTakesOverTheAbandonedMutex) {
  const std::string prefix = unique_prefix();
  // The old launcher: owns the mutex for a while and ends without releasing it.
  HANDLE old = start_probe(prefix, 0, 3000);
  ASSERT_NE(old, nullptr);
  // It creates the mutex as its owner.
  const std::wstring name = utf8_to_utf16(prefix + "ZelvoLauncher_SingleInstance_Mutex");
  ASSERT_TRUE(test::wait_until([&name] {
    HANDLE seen = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (seen != nullptr) ::CloseHandle(seen);
    return seen != nullptr;
  }));
  SingleInstance updated(prefix);
  EXPECT_EQ(updated.acquire(60000), SingleInstance::Outcome::Owner);
  EXPECT_EQ(exit_code_of(old), 0u);
  // Without a previous owner nothing waits for the whole wait.
  SingleInstance fresh(prefix + "fresh");
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(fresh.acquire(60000), SingleInstance::Outcome::Owner);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(60000));
}

TEST(WinSingleInstance, SecondInstanceRestoresTheMinimisedWindow) {
  const std::string prefix = unique_prefix();
  SingleInstance first(prefix);
  ASSERT_EQ(first.acquire(0), SingleInstance::Outcome::Owner);
  HWND window = ::CreateWindowExW(0, L"STATIC", L"Zelvo Launcher", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) GTEST_SKIP() << "no window station to create windows in";
  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(::IsIconic(window));
  HANDLE probe = start_probe(prefix, 0, 0);
  ASSERT_NE(probe, nullptr);
  // The window's thread must answer the probe's requests while it waits.
  const Clock::time_point until = Clock::now() + test::kEventDeadline;
  while (::MsgWaitForMultipleObjects(1, &probe, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
         Clock::now() < until) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  EXPECT_EQ(exit_code_of(probe), 1u);
  EXPECT_TRUE(test::wait_until([window] {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    return !::IsIconic(window);
  }));
  ::DestroyWindow(window);
}

}  // namespace
}  // namespace zelvo::launcher
