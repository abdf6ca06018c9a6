// Ed25519 signature checks through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <memory>

#include "net/signature.hpp"

namespace zelvo::launcher {

// Checks an Ed25519 signature through OpenSSL. A key or signature of the wrong length is refused
// before any library call. The raw public key is wrapped in an EVP_PKEY and a verify context, both
// freed by unique_ptr on every return. The whole message is then checked in one EVP_DigestVerify
// with no digest named, since Ed25519 hashes the message itself. Only a result of 1 counts as
// valid.
bool ed25519_verify(const std::string& public_key, const std::string& signature,
                    std::string_view message) {
  if (public_key.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes)
    return false;
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                         &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  // Ed25519 signs the message in one piece.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace zelvo::launcher
