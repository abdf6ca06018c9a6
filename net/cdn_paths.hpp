#pragma once

#include <string>

namespace zelvo::launcher {

// Where each resource lives on a CDN node, relative to the node's base URL
// (join_url(node, path)). The launcher and zelvo-cdn's demo tree name them
// from here only.

// Answers a HEAD when the node is up.
inline constexpr const char* kPingPath = "/launcher/ping.txt";
// The server list, and the static copy used when the first cannot be fetched.
inline constexpr const char* kServerListPath = "/launcher/online.php";
inline constexpr const char* kServerListFallbackPath = "/launcher/servers.json";
// The launcher builds on offer, one entry per platform tag.
inline constexpr const char* kUpdateDocumentPath = "/launcher/update.json";

// The files manifest of a platform tag.
inline std::string manifest_path(const std::string& tag) {
  return "/launcher/" + tag + "/files.json";
}

// Where a platform's game files are downloaded from unless its manifest
// names another base.
inline std::string game_files_path(const std::string& tag) { return "/launcher/" + tag + "/files"; }

// The detached signature of a signed document.
inline std::string signature_path(const std::string& document_path) {
  return document_path + ".sig";
}

}  // namespace zelvo::launcher
