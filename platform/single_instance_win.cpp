#include <windows.h>

#include "app/win_text.hpp"
#include "platform/single_instance.hpp"

namespace zelvo::launcher {

namespace {

constexpr const char* kMutexName = "ZelvoLauncher_SingleInstance_Mutex";
constexpr const wchar_t* kWindowTitle = L"Zelvo Launcher";

void bring_window_to_front() {
  HWND window = ::FindWindowW(nullptr, kWindowTitle);
  if (window == nullptr) return;
  // Asynchronous: a hung first instance must not hang this one too.
  if (::IsIconic(window)) ::ShowWindowAsync(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

}  // namespace

struct SingleInstance::Impl {
  // Never closed while the process runs: Windows releases the mutex, as
  // abandoned, when the process ends, and a waiting updated copy takes it.
  HANDLE mutex = nullptr;
  bool owner = false;
};

SingleInstance::SingleInstance(std::string runtime_dir) : impl_(std::make_unique<Impl>()) {
  lock_path_ = runtime_dir + kMutexName;
}

SingleInstance::~SingleInstance() {
  if (impl_->mutex == nullptr) return;
  if (impl_->owner) ::ReleaseMutex(impl_->mutex);
  ::CloseHandle(impl_->mutex);
}

SingleInstance::Outcome SingleInstance::acquire(int wait_ms) {
  if (impl_->owner) return Outcome::Owner;
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, utf8_to_utf16(lock_path_).c_str());
  // A mutex that cannot be created must not keep the user from the launcher.
  if (mutex == nullptr) return Outcome::Owner;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    impl_->mutex = mutex;
    impl_->owner = true;
    return Outcome::Owner;
  }
  if (wait_ms > 0) {
    const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(wait_ms));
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
