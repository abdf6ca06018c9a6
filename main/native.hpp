#pragma once

#include <memory>
#include <string>

#include "net/cdn_config.hpp"
#include "net/http_client.hpp"
#include "platform/platform.hpp"

class QWidget;

namespace zelvo::launcher {

// This system's side of the window's start-up, chosen by CMake:
// native_posix.cpp (libcurl, LinuxPlatform, Qt's desktop services) or
// native_windows.cpp (WinHTTP, WinPlatform with the Windows shell).

std::unique_ptr<IHttpClient> make_http_client(const CdnConfig& cdn);
std::unique_ptr<IPlatform> make_platform(const std::string& game_dir);

// False when no window can be opened here (no display): the start-up then
// fails like any other window error instead of Qt aborting the process.
bool window_system_reachable();

// Tells the player, outside the window, that the window could not start
// (text in Russian): a message box on Windows, where a launcher started from
// Explorer has no terminal; the standard error elsewhere.
void tell_window_failure(const std::string& text);

// Lends the window's desktop services (picker, clipboard, file manager) to
// a platform that takes them, with dialogs above window; they are withdrawn
// when the result goes.
std::shared_ptr<void> attach_desktop_services(IPlatform& platform, QWidget* window);

}  // namespace zelvo::launcher
