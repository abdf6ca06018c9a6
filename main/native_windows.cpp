#include "main/native.hpp"

#include <windows.h>

#include "app/os.hpp"
#include "app/win_text.hpp"
#include "net/win_http_client.hpp"
#include "platform/win_platform.hpp"

namespace zelvo::launcher {

std::unique_ptr<IHttpClient> make_http_client(const CdnConfig& cdn) {
  return std::make_unique<WinHttpClient>(cdn.ca_file);
}

std::unique_ptr<IPlatform> make_platform(const std::string& game_dir) {
  return std::make_unique<WinPlatform>(game_dir, exe_path());
}

// A Windows session always has its desktop.
bool window_system_reachable() { return true; }

void tell_window_failure(const std::string& text) {
  ::MessageBoxW(nullptr, utf8_to_utf16(text).c_str(), L"Zelvo Launcher", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// WinPlatform uses the Windows shell and clipboard itself.
std::shared_ptr<void> attach_desktop_services(IPlatform&, QWidget*) {
  return nullptr;
}

}  // namespace zelvo::launcher
