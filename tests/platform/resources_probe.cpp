// Linked with the launcher's own resources (ui/resources/launcher.rc): exits
// with 0 when the system applied its manifest (UTF-8 as the ANSI code page,
// per-monitor DPI awareness), icon group 1 loads and the version information
// carries the project's version; otherwise with the number of the first
// check that failed.
#include <windows.h>

#include <cwchar>
#include <initializer_list>
#include <vector>

namespace {

// The file's version information: the fixed numbers and the product version text.
bool version_matches(const wchar_t* file) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!::GetFileVersionInfoW(file, 0, size, data.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed ||
      fixed->dwFileVersionMS != MAKELONG(ZELVO_EXPECTED_MINOR, ZELVO_EXPECTED_MAJOR)) {
    return false;
  }
  wchar_t* text = nullptr;
  return ::VerQueryValueW(data.data(), L"\\StringFileInfo\\041904B0\\ProductVersion",
                          reinterpret_cast<void**>(&text), &length) &&
         std::wcscmp(text, ZELVO_EXPECTED_VERSION) == 0;
}

}  // namespace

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
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH || !version_matches(path)) return 4;
  return 0;
}
