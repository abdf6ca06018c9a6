#pragma once

#include <string>

namespace zelvo::launcher {

class JobContext;

// Whether a document fetched from path on host (such as
// "/launcher/update.json") may be used as role ("update.json",
// "pc/files.json"). With a trusted key configured it fetches host + path +
// ".sig" (at most 1 KiB) and accepts the document only when that signature
// verifies it as role and the document is no rollback; tag prefixes the log
// line of an accepted document. Without a key every document is accepted.
// False with an English reason otherwise.
bool accept_cdn_document(JobContext& core, const std::string& tag, const std::string& host,
                         const std::string& path, const std::string& role,
                         const std::string& document, std::string& reason);

}  // namespace zelvo::launcher
