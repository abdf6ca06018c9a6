#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "net/signature.hpp"

namespace zelvo::launcher {

// The newest "issued" time the launcher accepted for each signed document,
// kept in a small JSON file next to the executable. A document signed
// earlier than that, though validly signed, is an old one served again (a
// rollback) and is refused.
class IssuedLedger {
 public:
  explicit IssuedLedger(std::string path) : path_(std::move(path)) {}

  // 0 when none was accepted yet (or the file is missing or unusable).
  std::int64_t newest(const std::string& document) const;
  // Keeps issued for document when it is newer than the stored one; the file
  // is replaced atomically. False when it could not be written.
  bool record(const std::string& document, std::int64_t issued);

 private:
  std::string path_;
};

// What makes a document trusted: the operator's public key (base64; empty
// when documents are not checked) and the ledger file.
struct DocumentTrust {
  std::string public_key;
  std::string ledger_file;

  bool enabled() const { return !public_key.empty(); }
};

// Accepts document (named by its path on the node, such as
// "/launcher/update.json") when signature_text verifies it against the
// trusted key and its "issued" (0 when absent) is not older than the newest
// accepted before; the ledger then keeps it.
SignatureCheck accept_signed_document(const DocumentTrust& trust, const std::string& name,
                                      std::string_view document,
                                      std::string_view signature_text);

}  // namespace zelvo::launcher
