#pragma once

#include <string>

#include "net/document_copy.hpp"

namespace zelvo::launcher {

class JobContext;

// A document fetched by fetch_cdn_document, and the copy it may replace.
struct CdnDocument {
  KeptFetchResult result;
  DocumentCopy copy;      // Accepted: the document and signature taken
  std::string copy_path;  // "" when no copy is kept
  const std::string& body() const { return copy.document.bytes; }
};

// Fetches the document at path on host (such as "/launcher/update.json") for
// use as role ("update.json", "pc/files.json"): with Cache-Control: no-cache
// and the validators of the copy kept at copy_file in the game folder, so a
// 304 reuses that copy; with a trusted key configured, its signature at path
// + ".sig" likewise, and the document is accepted only when that signature
// verifies it as role and it is no rollback (fetch_kept_document). tag
// prefixes the log lines. No copy is read or kept when the game folder's z
// leads outside it.
CdnDocument fetch_cdn_document(JobContext& core, const std::string& tag, const std::string& host,
                               const std::string& path, const std::string& role, const std::string& copy_file);
// Keeps the accepted document as the copy the next request revalidates,
// when it differs from the kept one; the z folder is made for it only when
// make_folder is set. Called once the caller found the document usable.
void keep_cdn_document(JobContext& core, const std::string& tag, const std::string& path,
                       const CdnDocument& fetched, bool make_folder);

}  // namespace zelvo::launcher
