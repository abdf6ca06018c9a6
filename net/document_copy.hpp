#pragma once

#include <string>

#include "net/http_client.hpp"

namespace zelvo::launcher {

// One resource of the CDN as the launcher last accepted it: where it came
// from, its exact bytes and the validators the server sent with them.
struct KeptResource {
  std::string url;  // without a query
  std::string bytes;
  DocumentValidators validators;
};

// The copy of a signed CDN document (update.json, files.json) and of its
// signature, kept so that the next request asks whether they changed (a 304
// reuses them) instead of defeating every cache on the way. Only a copy that
// was accepted is kept; a copy reused after a 304 is checked again like a
// fresh document, so a copy altered on disk is refused as any document is.
struct DocumentCopy {
  KeptResource document;
  KeptResource signature;  // empty when documents are not signed
};

// Reads the copy at path; false (copy untouched) when there is none or it is
// unreadable, over kMaxTextResourceBytes, or not of this format.
bool load_document_copy(const std::string& path, DocumentCopy& copy);
// Replaces the copy at path atomically; false (with the reason in *error
// when given) when it cannot be written.
bool save_document_copy(const std::string& path, const DocumentCopy& copy,
                        std::string* error = nullptr);

// GETs url as IHttpClient::get_document, naming kept's validators when kept
// came from the same url. A 304 gives kept's bytes and validators
// (from_copy); a 200 gives the new ones. False as get fails, with the
// client's last_error.
bool fetch_revalidated(IHttpClient& client, const std::string& url, const KeptResource& kept,
                       int timeout_seconds, KeptResource& out, bool& from_copy);

}  // namespace zelvo::launcher
