#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::launcher {

// Documents the CDN publishes may be signed by the operator with Ed25519: the
// signature over the document's exact bytes sits beside it at URL + ".sig"
// as one base64 line, and the launcher checks it against a public key it
// trusts (32 bytes, also base64). A key kept offline makes a stolen CDN node
// unable to hand players a manifest or a launcher build of its own.

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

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

// Checks signature_text (the content of the .sig file) over document against
// public_key (base64). Pure: no state, no files, no network.
SignatureCheck verify_signature(std::string_view document, std::string_view signature_text,
                                std::string_view public_key);

// The Ed25519 check itself, implemented by the system's cryptography library
// (ed25519_openssl.cpp or ed25519_gcrypt.cpp).
bool ed25519_verify(const std::string& public_key, const std::string& signature,
                    std::string_view message);

// The top-level integer member "issued" (UTC seconds) of a JSON document,
// read without building the document; nothing when it has none or is not
// JSON.
std::optional<std::int64_t> document_issued(std::string_view document);

}  // namespace zelvo::launcher
