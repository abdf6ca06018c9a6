// Signed documents: base64 decoding of keys and signatures is exact (what
// decodes encodes back to the same text), the "issued" reader takes any text,
// and no input is a valid signature of itself, in any role, under a fixed key.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "net/signature.hpp"

using namespace zelvo::launcher;

namespace {

const std::string kKey = "kWvkQxojkMLht1SN23L/n9Arwqvnmjy6j4NH5krOAUY=";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string text) {
  while (!text.empty() && is_blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  return text.substr(start);
}

// "<tag>/files.json" with a tag of one or more lower-case letters, digits,
// '-' and '_'.
bool is_files_role(const std::string& role) {
  const std::string files = "/files.json";
  if (role.size() <= files.size() || !role.ends_with(files)) return false;
  return std::all_of(role.begin(), role.end() - static_cast<long>(files.size()), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text_of(data, size);
  if (const auto bytes = decode_base64(text)) {
    fuzz::check(encode_base64(*bytes) == trimmed(text), "base64 has one text per byte string");
  }
  document_issued(text);

  const std::string half = text.substr(0, size / 2);
  for (const char* role : {"update.json", "pc/files.json"}) {
    const SignatureCheck check = verify_signature(role, half, text.substr(size / 2), kKey);
    fuzz::check(check.valid == check.reason.empty(), "a refusal says why");
    fuzz::check(!check.valid, "only the key's owner can sign");
  }
  // Roles from the input: only the two documents are ever signed.
  const std::string role = text.substr(0, std::min<std::size_t>(size, 24));
  fuzz::check(is_document_role(role) == (role == "update.json" || is_files_role(role)),
              "a role is update.json or TAG/files.json");
  fuzz::check(!verify_signature(role, half, text, kKey).valid, "only the key's owner can sign");
  return 0;
}
