/*
 * Puts a download's progress on the window's task bar button through the shell's ITaskbarList3
 * object. Native owns that COM object, which is created at the first progress that is shown, and
 * remembers the last percent and paused state. With that state, show() skips repeated values and
 * sends nothing to the shell for them. A failed creation is logged once and never tried again.
 */
#include "ui/qt/taskbar_progress.hpp"

#include <QWidget>

#include <windows.h>
#include <shobjidl.h>

#include "app/log.hpp"

namespace zelvo::launcher {

// The shell's task bar list, made once, at the first progress shown (the
// window's button exists by then). Qt has initialised COM on this thread.
struct TaskbarProgress::Native {
  ITaskbarList3* list = nullptr;
  bool tried = false;
  int percent = -1;
  bool paused = false;

  ~Native() {
    if (list != nullptr) list->Release();
  }
  bool ready() {
    // One attempt only: later calls return the first attempt's outcome.
    if (tried) return list != nullptr;
    tried = true;
    void* made = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, &made);
    if (SUCCEEDED(hr)) {
      list = static_cast<ITaskbarList3*>(made);
      hr = list->HrInit();
      if (FAILED(hr)) {
        list->Release();
        list = nullptr;
      }
    }
    if (list == nullptr) {
      log_printf("window: no task bar progress (0x%08lx)", static_cast<unsigned long>(hr));
    }
    return list != nullptr;
  }
};

TaskbarProgress::TaskbarProgress(QWidget* window)
    : window_(window), native_(std::make_unique<Native>()) {}

TaskbarProgress::~TaskbarProgress() = default;

void TaskbarProgress::show(int percent, bool paused) {
  // Hiding when nothing is shown does nothing, so a run without downloads never creates the COM
  // object.
  if (percent < 0 && native_->percent < 0) return;
  if (percent == native_->percent && paused == native_->paused) return;
  native_->percent = percent;
  native_->paused = paused;
  if (!native_->ready()) return;
  const HWND button = reinterpret_cast<HWND>(window_->winId());
  if (percent < 0) {
    native_->list->SetProgressState(button, TBPF_NOPROGRESS);
    return;
  }
  native_->list->SetProgressState(button, paused ? TBPF_PAUSED : TBPF_NORMAL);
  native_->list->SetProgressValue(button, static_cast<ULONGLONG>(percent), 100);
}

}  // namespace zelvo::launcher
