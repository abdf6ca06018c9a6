#include "main/native.hpp"

#include "app/os.hpp"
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

// WinPlatform uses the Windows shell and clipboard itself.
std::shared_ptr<void> attach_desktop_services(IPlatform&, QWidget*) {
  return nullptr;
}

}  // namespace zelvo::launcher
