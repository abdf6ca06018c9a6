#include <windows.h>

#include <string>

#include "app/log.hpp"
#include "app/os.hpp"
#include "app/win_text.hpp"
#include "platform/game_connect.hpp"
#include "platform/win_platform.hpp"

namespace zelvo::launcher {

namespace {

// One argument as the C runtime's argument parser reads it back unchanged:
// quotes escaped, backslashes doubled before a quote.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

// Bare when nothing in it could split or end an argument (the usual address).
std::string bare_or_quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  return quoted(argument);
}

}  // namespace

bool WinPlatform::launch_game(const std::string& nickname, const ServerEntry& server,
                              std::string* error) {
  // As Windows writes paths: the game sees them in its argv[0] and working
  // folder, the player in the messages.
  const std::string folder = native_path(game_dir());
  const std::string exe = native_path(folder + "/gta_sa.exe");
  if (!prepare_game_launch(folder, exe, nickname, server, error)) return false;

  const std::string port = std::to_string(server.port);

  // The nickname always quoted, address and port bare, as the game expects;
  // quotes in a nickname or blanks in an address from the CDN are escaped,
  // so neither can add arguments.
  const std::string command_line = quoted(exe) + " -n " + quoted(nickname) + " -h " +
                                   bare_or_quoted(server.address) + " -p " + port;
  unsigned long pid = 0;
  const unsigned long code = start_process(exe, command_line, folder, pid,
                                           game_environment(nickname, server));
  if (code != 0) {
    std::string message = "CreateProcess failed for " + exe + ": " + win32_error_text(code);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      message += " (game executable or a dependency is missing)";
    } else if (code == ERROR_ACCESS_DENIED) {
      message += " (run the launcher as administrator or check antivirus quarantine)";
    }
    return launch_failed(message, error);
  }
  log_printf("launch: started pid=%lu", pid);
  return true;
}

}  // namespace zelvo::launcher
