#include <openssl/evp.h>

#include "files/md5.hpp"

namespace zelvo::launcher {

namespace {

// Fetched once: an implicit fetch per digest costs a provider lookup, which
// adds up over a check of tens of thousands of files.
const EVP_MD* md5_algorithm() {
  static EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched ? fetched : EVP_md5();
}

}  // namespace

struct Md5::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  impl_->ok = impl_->ctx != nullptr && EVP_DigestInit_ex(impl_->ctx, md5_algorithm(), nullptr) == 1;
}

Md5::~Md5() { EVP_MD_CTX_free(impl_->ctx); }

bool Md5::update(const void* data, std::size_t size) {
  impl_->ok = impl_->ok && EVP_DigestUpdate(impl_->ctx, data, size) == 1;
  return impl_->ok;
}

std::string Md5::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx, digest, &length) != 1) return {};
  impl_->ok = false;
  return hex_lower(digest, length);
}

}  // namespace zelvo::launcher
