#pragma once

#include <string>

namespace zelvo::launcher {

class LauncherCore;

// Whether a document fetched from path on host (such as
// "/launcher/update.json") may be used. With a trusted key configured it
// fetches host + path + ".sig" and accepts the document only when that
// signature verifies and the document is no rollback; tag prefixes the log
// line of an accepted document. Without a key every document is accepted.
// False with an English reason otherwise.
bool accept_cdn_document(LauncherCore& core, const std::string& tag, const std::string& host,
                         const std::string& path, const std::string& document,
                         std::string& reason);

}  // namespace zelvo::launcher
