#pragma once

#include <functional>
#include <string>

#include "net/http_client.hpp"
#include "net/signed_document.hpp"

namespace zelvo::launcher {

// The copies of the CDN's documents the launcher last accepted, in the game
// folder's z beside the verify cache, so that the next request only asks
// whether they changed.
inline constexpr const char* kUpdateCopyFile = "z/update.json.copy";
inline constexpr const char* kFilesCopyFile = "z/files.json.copy";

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
// client's last_error in *error, also for a body over max_bytes; and for a 304 to a request that named no
// validators (there is nothing it could mean).
bool fetch_revalidated(IHttpClient& client, const std::string& url, const KeptResource& kept,
                       int timeout_seconds, KeptResource& out, bool& from_copy,
                       std::string* error = nullptr, std::size_t max_bytes = kMaxTextResourceBytes);

// How fetch_kept_document ended.
enum class KeptFetch {
  Accepted,     // copy holds the document to use
  Unavailable,  // the document itself could not be fetched
  Refused,      // fetched, but its signature is missing or does not vouch for it
};

struct KeptFetchResult {
  KeptFetch outcome = KeptFetch::Unavailable;
  std::string reason;            // English, unless Accepted
  bool from_copy = false;        // Accepted: the document's bytes are the kept ones (304)
  bool copy_changed = false;     // Accepted: copy differs from what was passed in; worth saving
  std::int64_t issued = 0;       // Accepted with trust: the document's "issued"
};

// Fetches the document at url, and with trust enabled its signature at url +
// ".sig" (refused above kMaxSignatureFileBytes), both revalidating what copy
// holds, and accepts it in role as accept_signed_document does. A check that
// fails on anything reused from copy is repeated once with nothing held, so
// a copy damaged on disk, or a signature published between the two
// requests, costs one more round instead of a refusal; a check that still
// fails is tried once more 1.2 s later, when a cache that handed out a new
// document with an old signature (or the other way round) right after a
// publish no longer does; stopped() ends that wait early (a cancel). On
// Accepted, copy holds the document and signature accepted; otherwise it is
// unchanged.
KeptFetchResult fetch_kept_document(IHttpClient& client, const DocumentTrust& trust, const std::string& url,
                                    const std::string& role, int timeout_seconds, DocumentCopy& copy,
                                    const std::function<bool()>& stopped = {});

}  // namespace zelvo::launcher
