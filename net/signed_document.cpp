/*
 * Adds a rollback check on top of signature verification: once a signature verifies, the
 * document's "issued" time is compared with the newest one recorded for its role in a JSON ledger
 * file, and a time that is not older is written back. The ledger is read from disk on every query
 * and rewritten atomically, and a missing or unusable file counts as an empty one.
 */
#include "net/signed_document.hpp"

#include <nlohmann/json.hpp>

#include "app/json_file.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"

namespace zelvo::launcher {

namespace {

// The stored times; a missing or unusable file holds none.
nlohmann::json read_ledger(const std::string& path) {
  nlohmann::json root;
  if (read_json_file(path, root) != JsonStatus::Parsed || !root.is_object())
    return nlohmann::json::object();
  return root;
}

std::int64_t stored_time(const nlohmann::json& root, const std::string& role) {
  const auto it = root.find(role);
  // A missing role or a non-integer value counts as 0, which any issued of 0 or more passes.
  if (it == root.end() || !it->is_number_integer()) return 0;
  return it->get<std::int64_t>();
}

}  // namespace

std::int64_t IssuedLedger::newest(const std::string& role) const {
  return stored_time(read_ledger(path_), role);
}

bool IssuedLedger::record(const std::string& role, std::int64_t issued) {
  nlohmann::json root = read_ledger(path_);
  // An equal or older time leaves the file untouched and still reports success.
  if (issued <= stored_time(root, role)) return true;
  root[role] = issued;
  return write_file_atomically(path_, dump_json_file_text(root));
}

SignatureCheck accept_signed_document(const DocumentTrust& trust, const std::string& role,
                                      std::string_view document,
                                      std::string_view signature_text) {
  SignatureCheck check = verify_signature(role, document, signature_text, trust.public_key);
  if (!check.valid) return check;
  IssuedLedger ledger(trust.ledger_file);
  const std::int64_t issued = document_issued(document).value_or(0);
  const std::int64_t newest = ledger.newest(role);
  // Equal times pass, so the same document can be accepted again; with 500 recorded, a document
  // without "issued" reads as 0 and is refused.
  if (issued < newest) {
    return {false,
            "issued " + std::to_string(issued) + " is older than " + std::to_string(newest) +
                ", accepted before (a rollback)",
            issued};
  }
  check.issued = issued;
  if (!ledger.record(role, issued)) {
    // Accepted all the same: only the rollback check of later runs is weaker.
    log_printf("signature: cannot keep issued=%lld of %s in %s", static_cast<long long>(issued),
               role.c_str(), trust.ledger_file.c_str());
  }
  return check;
}

}  // namespace zelvo::launcher
