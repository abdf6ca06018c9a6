/*
 * Implements Sha256 with an OpenSSL EVP context that lasts as long as the object; start
 * re-initialises it after each finish.
 */
#include <openssl/evp.h>

#include "files/sha256.hpp"

namespace zelvo::launcher {

namespace {

// Fetched once, as for MD5: a chunked file asks for thousands of digests.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched ? fetched : EVP_sha256();
}

}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;

  // If EVP_MD_CTX_new returned null, ok stays false for good, because every restart checks ctx.
  void start() { ok = ctx != nullptr && EVP_DigestInit_ex(ctx, sha256_algorithm(), nullptr) == 1; }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  impl_->start();
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

bool Sha256::update(const void* data, std::size_t size) {
  impl_->ok = impl_->ok && EVP_DigestUpdate(impl_->ctx, data, size) == 1;
  return impl_->ok;
}

bool Sha256::finish(Sha256Digest& digest) {
  unsigned int length = 0;
  // A length other than 32 also counts as failure, so a digest is never returned partly filled.
  const bool ok = impl_->ok && EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length) == 1 &&
                  length == digest.size();
  impl_->start();
  return ok;
}

}  // namespace zelvo::launcher
