#include "platform/game_connect.hpp"

#include <nlohmann/json.hpp>

#include "app/json_file.hpp"
#include "app/log.hpp"

namespace zelvo::launcher {

bool launch_failed(const std::string& message, std::string* error) {
  if (error != nullptr) *error = message;
  log_printf("launch fail: %s", message.c_str());
  return false;
}

std::vector<std::pair<std::string, std::string>> game_environment(const std::string& nickname,
                                                                  const ServerEntry& server) {
  return {{"ZELVO_NICKNAME", nickname},
          {"ZELVO_SERVER_IP", server.address},
          {"ZELVO_SERVER_PORT", std::to_string(server.port)},
          {"ZELVO_SERVER_NAME", server.name}};
}

bool prepare_game_launch(const std::string& folder, const std::string& exe,
                         const std::string& nickname, const ServerEntry& server, std::string* error) {
  log_printf("launch: game_dir=%s exe=%s server=%s:%d nick=%s", folder.c_str(), exe.c_str(),
             server.address.c_str(), static_cast<int>(server.port), nickname.c_str());
  if (!file_exists(exe)) {
    return launch_failed(
        "gta_sa.exe not found at " + exe + " (wait for file download to finish or reinstall the game)",
        error);
  }

  // The command line and the environment end a value at a NUL, the
  // connection file would keep it: the game would get two different servers.
  const std::pair<const char*, const std::string*> values[] = {
      {"server address", &server.address}, {"server name", &server.name}, {"nickname", &nickname}};
  for (const auto& [what, value] : values) {
    if (value->find('\0') != std::string::npos) {
      return launch_failed(std::string(what) + " holds a NUL character", error);
    }
  }

  nlohmann::json connect = nlohmann::json::object();
  connect["ip"] = server.address;
  connect["nickname"] = nickname;
  connect["port"] = server.port;
  connect["server_name"] = server.name;

  // A z that links out of the game folder would carry the file elsewhere.
  if (!folder_stays_inside(folder, folder + "/z")) {
    return launch_failed("cannot write " + folder +
                             "/z/launcher_connect.json (the z folder leads outside the game folder)",
                         error);
  }
  create_directories(folder + "/z");
  const std::string connect_path = folder + "/z/launcher_connect.json";
  // Written through a temporary file, so the game never reads a half file; a
  // link in its place is replaced, so nothing outside the folder is written.
  std::string reason;
  if (!write_file_atomically(connect_path, dump_json_file_text(connect), &reason, AtomicWrite::OwnFile)) {
    log_printf("launch: cannot save %s: %s", connect_path.c_str(), reason.c_str());
    return launch_failed(
        "cannot write " + connect_path + " (check folder permissions and free disk space)", error);
  }
  return true;
}

}  // namespace zelvo::launcher
