#pragma once

#include <string>
#include <vector>

#include "net/signed_document.hpp"

namespace zelvo::launcher {

// Where the launcher looks for its content: the CDN nodes in preference
// order, the geo probe used in automatic region mode, an optional operator
// CA certificate (PEM) trusted in addition to the system's, and the key that
// signs update.json and files.json (none: they are taken unsigned).
struct CdnConfig {
  std::vector<std::string> nodes;
  std::string geo_probe;
  std::string ca_file;
  DocumentTrust trust{};
};

// The file next to the executable that keeps the newest accepted "issued"
// of each signed document.
inline constexpr const char* kIssuedLedgerName = "signed_documents.json";

// The built-in nodes (RU, then EU), geo probe and signing key (the one given
// to the build as ZELVO_TRUSTED_KEY, if any).
CdnConfig default_cdn_config();

// Applies the members of a cdn.json text over base. False with an English
// reason when the text is not a JSON object or a member has the wrong type;
// base is then returned unchanged in out.
bool parse_cdn_config(const std::string& text, const CdnConfig& base, CdnConfig& out,
                      std::string& error);

// The file named by ZELVO_CDN_CONFIG, else exe_dir/cdn.json, else the
// defaults. A bad file is logged and ignored. The ledger of signed documents
// is exe_dir/signed_documents.json.
CdnConfig load_cdn_config(const std::string& exe_dir);

}  // namespace zelvo::launcher
