/*
 * Encodes and strictly decodes standard base64, checks document roles, builds the byte string a
 * signature covers and verifies an Ed25519 signature over it. verify_signature refuses a bad role,
 * key or signature text with its own English reason before the cryptographic call runs.
 * document_issued pulls one top-level integer out of a JSON text with a SAX reader that stops
 * parsing once it has the value, so no document tree is ever built.
 */
#include "net/signature.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace zelvo::launcher {

namespace {

// Indexed by a 6-bit value from 0 to 63; base64_value maps each character back to its index.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for any character outside the alphabet, '=' and blanks included; decode_base64 handles '='
// itself.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr std::size_t kSignatureTextLimit = 128;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Catches the first top-level "issued" while the parser walks the document;
// builds nothing and stops as soon as it has the value.
class IssuedReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Stays empty when the top-level value is not an object, has no integer "issued", or the text
  // fails to parse before one is met.
  std::optional<std::int64_t> issued;

  bool null() override { return value_seen(); }
  bool boolean(bool) override { return value_seen(); }
  bool number_integer(number_integer_t value) override {
    if (at_issued()) {
      issued = value;
      // Returning false makes sax_parse stop here, so the rest of the document is never read.
      return false;
    }
    return value_seen();
  }
  bool number_unsigned(number_unsigned_t value) override {
    // A value above INT64_MAX cannot be returned and is passed over like any other value, so the
    // search goes on.
    if (at_issued() && value <= static_cast<number_unsigned_t>(INT64_MAX)) {
      issued = static_cast<std::int64_t>(value);
      return false;
    }
    return value_seen();
  }
  bool number_float(number_float_t, const string_t&) override { return value_seen(); }
  bool string(string_t&) override { return value_seen(); }
  bool binary(binary_t&) override { return value_seen(); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Only keys of the outermost object count: depth_ is 1 after its start_object and 2 or more
    // inside nested containers.
    key_is_issued_ = depth_ == 1 && name == "issued";
    return true;
  }
  // An error ends the parse; issued keeps only a value found before it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool at_issued() const { return depth_ == 1 && key_is_issued_; }
  // Every value clears the flag, so an "issued" holding a string, float or null is skipped and a
  // later top-level "issued" can still match.
  bool value_seen() {
    key_is_issued_ = false;
    return true;
  }
  // Opening a container also clears the flag, so an "issued" holding an object or array is not
  // taken, and keys inside it sit at depth 2 or more.
  bool open() {
    key_is_issued_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool key_is_issued_ = false;
};

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out;
  // Every started group of 3 bytes becomes 4 characters; for 5 bytes that is (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Packs each whole group of three bytes into 24 bits and emits four 6-bit indices, high bits
  // first.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // One or two bytes remain: "Ma" gives v = 0x4D6100 and the text "TWE=" (three characters and one
  // '='), while "M" alone gives "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Blanks are dropped only at the ends; one inside the text fails as an unknown character.
  text = trimmed(text);
  // Padding is required, so a valid text is a whole number of 4-character groups; an empty text
  // yields no groups and an empty result.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> v{};
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // '=' is allowed only in the third and fourth places of the last group; "TW=E" fails because
      // data follows the padding.
      if (c == '=' && last && k >= 2) {
        ++padding;
        v[static_cast<std::size_t>(k)] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after '='
      v[static_cast<std::size_t>(k)] = base64_value(c);
      if (v[static_cast<std::size_t>(k)] < 0) return std::nullopt;
    }
    // The four 6-bit values form 24 bits; for "TWE=" they are 19, 22, 4 and 0.
    const unsigned bits = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    // Bits beyond the data must be zero, so each byte string has one text.
    if ((padding == 1 && (bits & 0xFF) != 0) || (padding == 2 && (bits & 0xFFFF) != 0))
      return std::nullopt;
    // Bytes are taken from the top of the 24 bits down: no padding gives three bytes, one '='
    // gives two, two give one.
    out += static_cast<char>(bits >> 16);
    if (padding < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

bool is_public_key_text(std::string_view text) {
  const std::optional<std::string> key = decode_base64(text);
  // Decodes under the same strict rules as verify_signature, so a key accepted here also passes
  // its key check there.
  return key && key->size() == kEd25519PublicKeyBytes;
}

std::string files_document_role(const std::string& tag) { return tag + "/files.json"; }

bool is_document_role(std::string_view role) {
  if (role == kUpdateDocumentRole) return true;
  constexpr std::string_view kFiles = "/files.json";
  // Requires a non-empty tag before "/files.json"; "/files.json" alone is refused.
  if (role.size() <= kFiles.size() || !role.ends_with(kFiles)) return false;
  const std::string_view tag = role.substr(0, role.size() - kFiles.size());
  // The tag may not hold '/', '.' or upper-case letters, so "pc/files.json" passes and
  // "a/b/files.json" does not.
  for (char c : tag) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

std::string signed_message(std::string_view role, std::string_view document) {
  // The fixed first line ties the signature to this purpose and the role line to one document; the
  // bytes follow unchanged, with no line feed added after them.
  std::string message = "zelvo-cdn signed document\n";
  message.append(role);
  message += '\n';
  message.append(document);
  return message;
}

SignatureCheck verify_signature(std::string_view role, std::string_view document,
                                std::string_view signature_text, std::string_view public_key) {
  // The role is checked first, so no signature is verified for a role that no document has.
  if (!is_document_role(role)) {
    return {false, "no document of the CDN is signed as '" + std::string(role) + "'", 0};
  }
  const std::optional<std::string> key = decode_base64(public_key);
  if (!key || key->size() != kEd25519PublicKeyBytes)
    return {false, "the trusted key is not a base64 Ed25519 public key", 0};
  // Surrounding blanks, such as the .sig file's line end, are dropped before the length check and
  // decoding.
  const std::string_view text = trimmed(signature_text);
  if (text.empty()) return {false, "the signature is empty", 0};
  // A .sig from a hostile node may be large; 64 bytes are 88 characters.
  if (text.size() > kSignatureTextLimit) return {false, "the signature is too long", 0};
  const std::optional<std::string> signature = decode_base64(text);
  if (!signature) return {false, "the signature is not base64", 0};
  if (signature->size() != kEd25519SignatureBytes)
    return {false, "the signature has " + std::to_string(signature->size()) + " bytes, not 64", 0};
  // Only this step calls the cryptography library; issued stays 0 in every result built here.
  if (!ed25519_verify(*key, *signature, signed_message(role, document)))
    return {false, "the signature does not match the document as " + std::string(role) + " and the trusted key",
            0};
  return {true, "", 0};
}

std::optional<std::int64_t> document_issued(std::string_view document) {
  IssuedReader reader;
  // strict is false, so text after the first JSON value does not fail the parse; the return value
  // is ignored because issued alone carries the result.
  nlohmann::json::sax_parse(document, &reader, nlohmann::json::input_format_t::json, false);
  return reader.issued;
}

}  // namespace zelvo::launcher
