#include "net/document_copy.hpp"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "app/limits.hpp"
#include "app/os.hpp"
#include "net/signature.hpp"

namespace zelvo::launcher {

namespace {

// One line of JSON saying what follows, then the document's and the
// signature's exact bytes, so nothing of them is escaped or re-encoded.
constexpr int kFormat = 1;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
// Longer than a cache in front of a node keeps a document (README: to the
// end of the current second).
constexpr auto kPublishSettleTime = std::chrono::milliseconds(1200);

void put_validators(nlohmann::json& header, const char* prefix, const KeptResource& kept) {
  const std::string p = prefix;
  header[p + "url"] = kept.url;
  header[p + "etag"] = kept.validators.etag;
  header[p + "last_modified"] = kept.validators.last_modified;
  header[p + "size"] = kept.bytes.size();
}

bool take_string(const nlohmann::json& header, const std::string& key, std::string& out) {
  const auto it = header.find(key);
  if (it == header.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool take_part(const nlohmann::json& header, const char* prefix, std::size_t max_bytes, KeptResource& kept,
               std::size_t& size) {
  const std::string p = prefix;
  const auto it = header.find(p + "size");
  if (it == header.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > max_bytes) return false;
  size = static_cast<std::size_t>(it->get<std::uint64_t>());
  return take_string(header, p + "url", kept.url) && take_string(header, p + "etag", kept.validators.etag) &&
         take_string(header, p + "last_modified", kept.validators.last_modified);
}

}  // namespace

bool load_document_copy(const std::string& path, DocumentCopy& copy) {
  std::string data;
  // Kept in the game folder: a link or anything but a plain file there is no copy.
  if (read_plain_file(path, data, kMaxTextResourceBytes + kMaxSignatureBytes + kMaxHeaderBytes) !=
      ReadResult::Ok)
    return false;
  const std::size_t line_end = data.find('\n');
  if (line_end == std::string::npos || line_end > kMaxHeaderBytes) return false;
  nlohmann::json header;
  if (parse_json(std::string_view(data).substr(0, line_end), kMaxHeaderBytes, header) != JsonStatus::Parsed ||
      !header.is_object())
    return false;
  const auto format = header.find("format");
  if (format == header.end() || !format->is_number_integer() || format->get<int>() != kFormat) return false;
  DocumentCopy read;
  std::size_t document_size = 0;
  std::size_t signature_size = 0;
  if (!take_part(header, "", kMaxTextResourceBytes, read.document, document_size) ||
      !take_part(header, "signature_", kMaxSignatureBytes, read.signature, signature_size) ||
      data.size() - line_end - 1 != document_size + signature_size)
    return false;
  read.document.bytes = data.substr(line_end + 1, document_size);
  read.signature.bytes = data.substr(line_end + 1 + document_size);
  copy = std::move(read);
  return true;
}

bool save_document_copy(const std::string& path, const DocumentCopy& copy, std::string* error) {
  if (copy.document.bytes.size() > kMaxTextResourceBytes || copy.signature.bytes.size() > kMaxSignatureBytes) {
    if (error != nullptr) *error = "document too large to keep";
    return false;
  }
  nlohmann::json header = nlohmann::json::object();
  header["format"] = kFormat;
  put_validators(header, "", copy.document);
  put_validators(header, "signature_", copy.signature);
  // Validators and URLs come from the CDN: bytes that are no UTF-8 are
  // replaced here, and then simply fail to match next time.
  const std::string line = header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return write_file_atomically(path, line + "\n" + copy.document.bytes + copy.signature.bytes, error,
                               AtomicWrite::OwnFile);
}

bool fetch_revalidated(IHttpClient& client, const std::string& url, const KeptResource& kept,
                       int timeout_seconds, KeptResource& out, bool& from_copy, std::string* error,
                       std::size_t max_bytes) {
  from_copy = false;
  const DocumentValidators held = kept.url == url ? kept.validators : DocumentValidators{};
  std::string body;
  DocumentAnswer answer;
  if (!client.get_document(url, held, body, timeout_seconds, answer, max_bytes)) {
    if (error != nullptr) *error = client.last_error();
    return false;
  }
  if (answer.not_modified) {
    if (held.empty()) {
      if (error != nullptr) *error = "GET " + url + " answered 304 Not Modified to a request that held no copy";
      return false;
    }
    out = kept;
    from_copy = true;
    return true;
  }
  out = KeptResource{url, std::move(body), answer.validators};
  return true;
}

namespace {

// One round of fetch_kept_document with held as the copy.
KeptFetchResult fetch_round(IHttpClient& client, const DocumentTrust& trust, const std::string& url,
                            const std::string& role, int timeout_seconds, const DocumentCopy& held,
                            DocumentCopy& got, bool& reused) {
  KeptFetchResult result;
  std::string error;
  bool document_from_copy = false;
  if (!fetch_revalidated(client, url, held.document, timeout_seconds, got.document, document_from_copy,
                         &error)) {
    result.reason = error;
    return result;
  }
  result.from_copy = document_from_copy;
  reused = document_from_copy;
  if (!trust.enabled()) {
    got.signature = KeptResource{};
    result.outcome = KeptFetch::Accepted;
    return result;
  }
  result.outcome = KeptFetch::Refused;
  bool signature_from_copy = false;
  // A signature is one short line: anything larger is refused unread.
  if (!fetch_revalidated(client, url + ".sig", held.signature, timeout_seconds, got.signature,
                         signature_from_copy, &error, kMaxSignatureFileBytes)) {
    result.reason = "no signature: " + error;
    return result;
  }
  reused = reused || signature_from_copy;
  if (got.signature.bytes.size() > kMaxSignatureFileBytes) {
    result.reason = "the signature file is larger than " + std::to_string(kMaxSignatureFileBytes) + " bytes";
    return result;
  }
  const SignatureCheck check = accept_signed_document(trust, role, got.document.bytes, got.signature.bytes);
  if (!check.valid) {
    result.reason = check.reason;
    return result;
  }
  result.outcome = KeptFetch::Accepted;
  result.issued = check.issued;
  return result;
}

bool same_resource(const KeptResource& a, const KeptResource& b) {
  return a.url == b.url && a.bytes == b.bytes && a.validators.etag == b.validators.etag &&
         a.validators.last_modified == b.validators.last_modified;
}

}  // namespace

KeptFetchResult fetch_kept_document(IHttpClient& client, const DocumentTrust& trust, const std::string& url,
                                    const std::string& role, int timeout_seconds, DocumentCopy& copy,
                                    const std::function<bool()>& stopped) {
  DocumentCopy got;
  bool reused = false;
  KeptFetchResult result = fetch_round(client, trust, url, role, timeout_seconds, copy, got, reused);
  if (result.outcome == KeptFetch::Refused && reused) {
    got = DocumentCopy{};
    reused = false;
    result = fetch_round(client, trust, url, role, timeout_seconds, DocumentCopy{}, got, reused);
  }
  // A cache keeps a document and its signature apart, each for up to a
  // second: right after a publish it may hand out one new and one old. Once
  // that second is over both are the same publish.
  if (result.outcome == KeptFetch::Refused) {
    // In short steps, so that a cancel is not held up by the wait.
    const auto until = std::chrono::steady_clock::now() + kPublishSettleTime;
    while (std::chrono::steady_clock::now() < until) {
      if (stopped && stopped()) return result;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    got = DocumentCopy{};
    reused = false;
    result = fetch_round(client, trust, url, role, timeout_seconds, DocumentCopy{}, got, reused);
  }
  if (result.outcome != KeptFetch::Accepted) return result;
  result.copy_changed = !same_resource(got.document, copy.document) || !same_resource(got.signature, copy.signature);
  copy = std::move(got);
  return result;
}

}  // namespace zelvo::launcher
