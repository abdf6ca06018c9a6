/*
 * Implements Md5 on Windows BCrypt, with one process-wide MD5 provider handle and one hash object
 * per Md5. The ok flag turns false at the first failed call, so later updates do nothing and
 * finish_hex returns an empty string.
 */
#include <windows.h>
#include <bcrypt.h>

#include "files/md5.hpp"

namespace zelvo::launcher {

namespace {

constexpr ULONG kDigestBytes = 16;

// Opened once for the process: opening the provider is the costly step.
BCRYPT_ALG_HANDLE md5_provider() {
  // A failed open is also cached, as null, so every later Md5 is unusable and the open is not
  // retried.
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    }
    return handle;
  }();
  return provider;
}

}  // namespace

struct Md5::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  BCRYPT_ALG_HANDLE provider = md5_provider();
  // The hash object lives in memory the provider allocates itself.
  impl_->ok = provider != nullptr &&
              BCRYPT_SUCCESS(::BCryptCreateHash(provider, &impl_->hash, nullptr, 0, nullptr, 0, 0));
}

Md5::~Md5() {
  if (impl_->hash != nullptr) ::BCryptDestroyHash(impl_->hash);
}

bool Md5::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (impl_->ok && size > 0) {
    // BCryptHashData takes a ULONG length, so large buffers go in pieces of at most 0x40000000
    // bytes (1 GiB).
    const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    impl_->ok = BCRYPT_SUCCESS(
        ::BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes), chunk, 0));
    bytes += chunk;
    size -= chunk;
  }
  return impl_->ok;
}

std::string Md5::finish_hex() {
  unsigned char digest[kDigestBytes];
  if (!impl_->ok || !BCRYPT_SUCCESS(::BCryptFinishHash(impl_->hash, digest, kDigestBytes, 0))) {
    return {};
  }
  // A finished hash takes no more data: ok is cleared so that any further update or finish_hex
  // fails.
  impl_->ok = false;
  return hex_lower(digest, kDigestBytes);
}

}  // namespace zelvo::launcher
