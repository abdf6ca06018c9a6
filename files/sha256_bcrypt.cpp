/*
 * Implements Sha256 on Windows CNG: every hasher shares one algorithm provider opened on first
 * use, and each has its own hash object, which start creates. ok latches the first failure until
 * the next start.
 */
#include <windows.h>
#include <bcrypt.h>

#include "files/sha256.hpp"

namespace zelvo::launcher {

namespace {

// Opened once for the process: opening the provider is the costly step.
BCRYPT_ALG_HANDLE sha256_provider() {
  // Initialised once, even if the first calls come at the same time; a failed open stays cached as
  // null, so later hashers fail instead of retrying.
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    }
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;

  void start() {
    // Destroys the old hash object before making the next, so a restart after finish does not leak
    // one.
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    hash = nullptr;
    BCRYPT_ALG_HANDLE provider = sha256_provider();
    ok = provider != nullptr &&
         BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0));
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { impl_->start(); }

Sha256::~Sha256() {
  if (impl_->hash != nullptr) ::BCryptDestroyHash(impl_->hash);
}

bool Sha256::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (impl_->ok && size > 0) {
    // BCryptHashData takes a ULONG length, so input goes in slices of at most 1 GiB; 2.5 GiB goes
    // in as 1, 1 and 0.5 GiB.
    const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    impl_->ok = BCRYPT_SUCCESS(::BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes), chunk, 0));
    bytes += chunk;
    size -= chunk;
  }
  return impl_->ok;
}

bool Sha256::finish(Sha256Digest& digest) {
  const bool ok = impl_->ok && BCRYPT_SUCCESS(::BCryptFinishHash(
                                   impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  impl_->start();
  return ok;
}

}  // namespace zelvo::launcher
