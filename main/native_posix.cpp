#include "main/native.hpp"

#include <QString>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "app/os.hpp"
#include "net/curl_http_client.hpp"
#include "platform/linux_platform.hpp"
#include "ui/qt/desktop_services_qt.hpp"

namespace zelvo::launcher {

std::unique_ptr<IHttpClient> make_http_client(const CdnConfig& cdn) {
  return std::make_unique<CurlHttpClient>(cdn.ca_file);
}

std::unique_ptr<IPlatform> make_platform(const std::string& game_dir) {
  return std::make_unique<LinuxPlatform>(game_dir, exe_path());
}

bool window_system_reachable() {
  // A platform chosen by name needs a display only when it is X11 or Wayland
  // (a list such as "wayland;xcb" starts with the one tried first).
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
    return true;
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

void tell_window_failure(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::shared_ptr<void> attach_desktop_services(IPlatform& platform, QWidget* window) {
  auto* linux_platform = dynamic_cast<LinuxPlatform*>(&platform);
  if (linux_platform == nullptr) return nullptr;
  auto desktop = std::make_shared<QtDesktopServices>();
  desktop->set_parent_window(window);
  linux_platform->set_desktop_services(desktop.get());
  // Withdrawn before the services go: the platform outlives the window.
  return std::shared_ptr<void>(desktop.get(), [linux_platform, desktop](void*) {
    linux_platform->set_desktop_services(nullptr);
  });
}

}  // namespace zelvo::launcher
