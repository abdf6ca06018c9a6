#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::launcher {

// Documents the CDN publishes may be signed by the operator with Ed25519: the
// signature sits beside the document at URL + ".sig" as one base64 line, and
// the launcher checks it against a public key it trusts (32 bytes, also
// base64). A key kept offline makes a stolen CDN node unable to hand players
// a manifest or a launcher build of its own.
//
// A signature covers the document's role at the CDN together with its exact
// bytes (signed_message), so a signed update.json served in place of a
// files.json, or the other way round, never verifies.

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
// A .sig holds 88 characters and a line end; a larger one is refused
// before it is read whole.
inline constexpr std::size_t kMaxSignatureFileBytes = 1024;

// The role of update.json, and of the files manifest of a platform tag.
inline constexpr const char* kUpdateDocumentRole = "update.json";
std::string files_document_role(const std::string& tag);  // "<tag>/files.json"
// "update.json" or "<tag>/files.json" with a tag of lower-case letters,
// digits, '-' and '_'.
bool is_document_role(std::string_view role);
// What a signature of document in role covers: a fixed prefix, the role and
// the bytes, each part ended by a line feed (a role never holds one).
std::string signed_message(std::string_view role, std::string_view document);

// Standard base64 with padding, as the keys and signatures are written.
std::string encode_base64(std::string_view bytes);
// Strict standard base64 (padding required, no line breaks inside); nothing
// for anything else. Surrounding blanks and line ends are ignored.
std::optional<std::string> decode_base64(std::string_view text);

// True when text is the base64 of a 32-byte Ed25519 public key.
bool is_public_key_text(std::string_view text);

// The outcome of a signature check; reason is an English text when not valid.
struct SignatureCheck {
  bool valid = false;
  std::string reason;
  std::int64_t issued = 0;  // the accepted document's "issued" (accept_signed_document)
};

// Checks signature_text (the content of the .sig file) over document in role
// against public_key (base64). Pure: no state, no files, no network.
SignatureCheck verify_signature(std::string_view role, std::string_view document,
                                std::string_view signature_text, std::string_view public_key);

// The Ed25519 check itself, implemented by the system's cryptography library
// (ed25519_openssl.cpp or ed25519_gcrypt.cpp).
bool ed25519_verify(const std::string& public_key, const std::string& signature,
                    std::string_view message);

// The top-level integer member "issued" (UTC seconds) of a JSON document,
// read without building the document; nothing when it has none or is not
// JSON.
std::optional<std::int64_t> document_issued(std::string_view document);

}  // namespace zelvo::launcher
