/*
 * Turns servers.json-style text into server entries. The text is parsed leniently, and the list is
 * either the root array or the root object's "servers" array. Each object in it is read through
 * small typed readers that leave a field untouched when its key is missing or holds another type.
 * Entries with no address, or with a NUL in the address or name, are dropped.
 */
#include "net/server_list.hpp"

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "app/log.hpp"

namespace zelvo::launcher {
namespace {

void read_string(const nlohmann::json& object, const char* key, std::string& field) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_string()) field = it->get<std::string>();
}

// Signed and unsigned JSON integers alike, cut to 32 bits.
void read_int(const nlohmann::json& object, const char* key, std::int32_t& field) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  // Unsigned is checked first because a non-negative JSON integer is stored as unsigned and also
  // passes is_number_integer. Floats and other types leave the field as it was.
  if (it->is_number_unsigned()) {
    field = static_cast<std::int32_t>(it->get<std::uint64_t>());
  } else if (it->is_number_integer()) {
    field = static_cast<std::int32_t>(it->get<std::int64_t>());
  }
}

bool read_bool(const nlohmann::json& object, const char* key, bool& field) {
  const auto it = object.find(key);
  // Returns whether a boolean was found, so that a caller can fall back to another key.
  if (it == object.end() || !it->is_boolean()) return false;
  field = it->get<bool>();
  return true;
}

}  // namespace

std::vector<ServerEntry> parse_server_list(const std::string& text, std::string* refused) {
  std::vector<ServerEntry> servers;
  nlohmann::json root;
  if (!parse_json_lenient(text, kMaxTextResourceBytes, root, refused)) return servers;
  const nlohmann::json* list = nullptr;
  if (root.is_array()) {
    list = &root;
  } else if (root.is_object()) {
    const auto it = root.find("servers");
    if (it != root.end() && it->is_array()) list = &*it;
  }
  if (list == nullptr) return servers;

  for (const nlohmann::json& item : *list) {
    if (!item.is_object()) continue;
    ServerEntry entry;
    read_string(item, "name", entry.name);
    read_string(item, "id", entry.id);
    read_string(item, "address", entry.address);
    // "ip" is used only when "address" is missing, empty or not a string.
    if (entry.address.empty()) read_string(item, "ip", entry.address);
    read_int(item, "port", entry.port);
    read_string(item, "mode", entry.mode);
    if (entry.mode.empty()) read_string(item, "gamemode", entry.mode);
    read_string(item, "map", entry.map);
    read_int(item, "players", entry.players);
    read_int(item, "maxplayers", entry.maxplayers);
    read_bool(item, "enabled", entry.enabled);
    // A boolean "online" wins. "online_live" is read only when "online" is missing or not a
    // boolean. A disabled server is shown offline either way.
    if (!read_bool(item, "online", entry.online)) read_bool(item, "online_live", entry.online);
    if (!entry.enabled) entry.online = false;
    if (entry.address.empty()) continue;
    // The game's command line and environment would end the value at the NUL
    // while its connection file keeps it all: two different servers.
    if (entry.address.find('\0') != std::string::npos || entry.name.find('\0') != std::string::npos) {
      log_printf("servers: skipping server address=%s: a NUL character in its address or name",
                 entry.address.c_str());
      continue;
    }
    servers.push_back(std::move(entry));
  }
  return servers;
}

}  // namespace zelvo::launcher
