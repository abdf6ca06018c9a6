/*
 * Builds the CDN configuration: built-in defaults, overlaid by the members of a JSON file named by
 * ZELVO_CDN_CONFIG or found beside the executable. load_cdn_config reads that file under a size
 * cap, hands its text to parse_cdn_config, and on any read or parse failure logs why and returns
 * the defaults. parse_cdn_config replaces only the members the JSON names, checking each one's
 * type, and commits them all or none.
 */
#include "net/cdn_config.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/json_file.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"
#include "app/paths.hpp"
#include "net/signature.hpp"

namespace zelvo::launcher {

CdnConfig default_cdn_config() {
  CdnConfig config;
  config.nodes = {"https://cdn-ru.zelvo-online.ru", "https://cdn-eu.zelvo-online.com"};
  // A site unreachable from RU networks: an answer means EU nodes are the closer ones.
  config.geo_probe = "https://www.facebook.com/favicon.ico";
  // Fixed at build time (checked by CMake); a cdn.json may name another.
  config.trust.public_key = ZELVO_TRUSTED_KEY;
  return config;
}

bool parse_cdn_config(const std::string& text, const CdnConfig& base, CdnConfig& out,
                      std::string& error) {
  // Set first so that every failure return below leaves out equal to base.
  out = base;
  nlohmann::json root;
  if (parse_json(text, kMaxJsonFileBytes, root, &error) != JsonStatus::Parsed) return false;
  if (!root.is_object()) {
    error = "the root is not a JSON object";
    return false;
  }
  // Changes go into a copy; out only takes them after every member passed its check.
  CdnConfig parsed = base;
  if (const auto it = root.find("nodes"); it != root.end()) {
    if (!it->is_array()) {
      error = "\"nodes\" is not an array";
      return false;
    }
    // A present "nodes" replaces the whole list rather than adding to it.
    parsed.nodes.clear();
    for (const auto& node : *it) {
      if (!node.is_string() || node.get_ref<const std::string&>().empty()) {
        error = "\"nodes\" holds an element that is not a non-empty string";
        return false;
      }
      parsed.nodes.push_back(node.get<std::string>());
    }
  }
  // Member pointers let both optional string members share one presence and type check.
  for (const auto& [key, field] : {std::pair{"geo_probe", &CdnConfig::geo_probe},
                                   std::pair{"ca_file", &CdnConfig::ca_file}}) {
    if (const auto it = root.find(key); it != root.end()) {
      if (!it->is_string()) {
        error = std::string("\"") + key + "\" is not a string";
        return false;
      }
      parsed.*field = it->get<std::string>();
    }
  }
  if (const auto it = root.find("trusted_key"); it != root.end()) {
    if (!it->is_string() || !is_public_key_text(it->get_ref<const std::string&>())) {
      error = "\"trusted_key\" is not a base64 Ed25519 public key";
      return false;
    }
    parsed.trust.public_key = it->get<std::string>();
  }
  out = std::move(parsed);
  return true;
}

CdnConfig load_cdn_config(const std::string& exe_dir) {
  CdnConfig defaults = default_cdn_config();
  // Set on the defaults, so every fallback return below keeps the ledger path.
  defaults.trust.ledger_file = join_path(exe_dir, kIssuedLedgerName);
  const char* env = std::getenv("ZELVO_CDN_CONFIG");
  // An empty ZELVO_CDN_CONFIG counts as unset.
  const bool named = env != nullptr && *env != '\0';
  const std::string path = named ? std::string(env) : exe_dir + "/cdn.json";

  // Only an unnamed file may be silently absent; a named one, or a directory at that path, still
  // goes through read_file and its failure is logged.
  if (!named && !file_exists(path) && !is_directory(path)) return defaults;
  std::string text;
  switch (read_file(path, text, kMaxJsonFileBytes)) {
    case ReadResult::Ok:
      break;
    case ReadResult::TooLarge:
      log_printf("cdn config: ignoring %s: larger than %s", path.c_str(),
                 limit_text(kMaxJsonFileBytes).c_str());
      return defaults;
    case ReadResult::Failed:
      log_printf("cdn config: cannot read %s, using the built-in nodes", path.c_str());
      return defaults;
  }
  CdnConfig config;
  std::string error;
  if (!parse_cdn_config(text, defaults, config, error)) {
    log_printf("cdn config: ignoring %s: %s", path.c_str(), error.c_str());
    return defaults;
  }
  // A relative ca_file is taken from the config file's folder: "ca.pem" in /opt/z/cdn.json becomes
  // /opt/z/ca.pem.
  if (!config.ca_file.empty() && !is_absolute_path(config.ca_file)) {
    config.ca_file = join_path(parent_path(path), config.ca_file);
  }
  log_printf("cdn config: using %s with %zu node(s)", path.c_str(), config.nodes.size());
  // A missing CA file is only logged; the parsed config is still returned.
  if (!config.ca_file.empty() && !file_exists(config.ca_file))
    log_printf("cdn config: ca_file %s not found", config.ca_file.c_str());
  return config;
}

}  // namespace zelvo::launcher
