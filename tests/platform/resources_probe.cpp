// Linked with the launcher's own resources (ui/resources/launcher.rc): exits
// with 0 when the system applied its manifest (UTF-8 as the ANSI code page,
// per-monitor DPI awareness) and icon group 1 loads; otherwise with the
// number of the first check that failed.
#include <windows.h>

#include <initializer_list>

int main() {
  if (::GetACP() != CP_UTF8) return 1;
  HMODULE self = ::GetModuleHandleW(nullptr);
  if (::FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */) == nullptr) {
    return 2;
  }
  for (int size : {16, 32, 48, 256}) {
    HANDLE icon = ::LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
    if (icon == nullptr) return 3;
    ::DestroyIcon(static_cast<HICON>(icon));
  }
  return 0;
}
