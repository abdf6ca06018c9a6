// Ed25519 signature checks through libgcrypt (Windows has no Ed25519 in CNG).
#include <gcrypt.h>

#include <climits>

#include "net/signature.hpp"

namespace zelvo::launcher {

namespace {

// The library wants to be set up once before use; plain memory suffices for
// public keys.
bool library_ready() {
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

struct Sexp {
  gcry_sexp_t value = nullptr;
  ~Sexp() { gcry_sexp_release(value); }
};

}  // namespace

bool ed25519_verify(const std::string& public_key, const std::string& signature,
                    std::string_view message) {
  if (public_key.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes ||
      message.size() > static_cast<std::size_t>(INT_MAX) || !library_ready())
    return false;
  Sexp key;
  Sexp sig;
  Sexp data;
  if (gcry_sexp_build(&key.value, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(public_key.size()), public_key.data()) != 0 ||
      gcry_sexp_build(&sig.value, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                      signature.data(), 32, signature.data() + 32) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  return gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

}  // namespace zelvo::launcher
