#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "net/signature.hpp"

namespace zelvo::launcher {

// The newest "issued" time the launcher accepted for each signed document,
// by its role ("update.json", "pc/files.json"), kept in a small JSON file
// next to the executable. A document signed earlier than that, though validly
// signed, is an old one served again (a rollback) and is refused. Without the
// file (a new installation, or one deleted or damaged) any validly signed
// document is taken, however old, and its time is kept from then on.
class IssuedLedger {
 public:
  explicit IssuedLedger(std::string path) : path_(std::move(path)) {}

  // 0 when none was accepted yet (or the file is missing or unusable).
  std::int64_t newest(const std::string& role) const;
  // Keeps issued for role when it is newer than the stored one; the file is
  // replaced atomically. False when it could not be written.
  bool record(const std::string& role, std::int64_t issued);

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

// Accepts document in role (see signature.hpp) when signature_text verifies
// it as that role against the trusted key and its "issued" (0 when absent)
// is not older than the newest accepted before for that role; only then does
// the ledger keep it. A refused document never changes the ledger.
SignatureCheck accept_signed_document(const DocumentTrust& trust, const std::string& role,
                                      std::string_view document,
                                      std::string_view signature_text);

}  // namespace zelvo::launcher
