#include <windows.h>

#include <chrono>

#include "app/win_text.hpp"
#include "platform/single_instance.hpp"

namespace zelvo::launcher {

namespace {

constexpr const char* kMutexName = "ZelvoLauncher_SingleInstance_Mutex";
constexpr const char* kFallbackPrefix = "Fallback_";
constexpr const wchar_t* kWindowTitle = L"Zelvo Launcher";
constexpr DWORD kPollStepMs = 50;

void bring_window_to_front() {
  HWND window = ::FindWindowW(nullptr, kWindowTitle);
  if (window == nullptr) return;
  // Asynchronous: a hung first instance must not hang this one too.
  if (::IsIconic(window)) ::ShowWindowAsync(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

}  // namespace

struct SingleInstance::Impl {
  std::vector<std::string> names;
  std::size_t next_name = 0;
  // Never closed while the process runs: Windows releases the mutex, as
  // abandoned, when the process ends, and a waiting updated copy takes it.
  HANDLE mutex = nullptr;
  bool owner = false;
};

SingleInstance::SingleInstance(std::string runtime_dir, std::string fallback_dir)
    : impl_(std::make_unique<Impl>()) {
  impl_->names.push_back(runtime_dir + kMutexName);
  impl_->names.push_back((fallback_dir.empty() ? runtime_dir + kFallbackPrefix : fallback_dir) +
                         kMutexName);
  use_next_folder();
}

SingleInstance::~SingleInstance() {
  if (impl_->mutex == nullptr) return;
  if (impl_->owner) ::ReleaseMutex(impl_->mutex);
  ::CloseHandle(impl_->mutex);
}

void SingleInstance::use_next_folder() {
  lock_path_.clear();
  if (impl_->next_name < impl_->names.size()) lock_path_ = impl_->names[impl_->next_name++];
}

SingleInstance::Outcome SingleInstance::acquire(int wait_ms) {
  if (impl_->owner) return Outcome::Owner;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  HANDLE mutex = nullptr;
  while (!lock_path_.empty()) {
    mutex = ::CreateMutexW(nullptr, TRUE, utf8_to_utf16(lock_path_).c_str());
    if (mutex != nullptr) break;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      // The mutex exists and belongs to a launcher this one may not open
      // (one run as administrator): another instance runs, unless it ends
      // within the hand-over wait.
      if (std::chrono::steady_clock::now() < deadline) {
        ::Sleep(kPollStepMs);
        continue;
      }
      bring_window_to_front();
      return Outcome::OtherInstance;
    }
    // The name is taken by an object of another kind: every launcher moves
    // on to the same second name.
    notes_.push_back("single instance: refused mutex " + lock_path_ + ": " + win32_error_text(error));
    use_next_folder();
  }
  if (mutex == nullptr) {
    // No mutex at all: the user still gets the launcher, and the log says why.
    notes_.push_back("single instance: no usable mutex, starting without one");
    return Outcome::Owner;
  }
  if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    impl_->mutex = mutex;
    impl_->owner = true;
    return Outcome::Owner;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() > 0) {
    const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(left.count()));
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      impl_->mutex = mutex;
      impl_->owner = true;
      return Outcome::Owner;
    }
  }
  ::CloseHandle(mutex);
  bring_window_to_front();
  return Outcome::OtherInstance;
}

bool SingleInstance::listen(std::function<void()>) { return impl_->owner; }

}  // namespace zelvo::launcher
