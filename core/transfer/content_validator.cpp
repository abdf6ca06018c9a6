/*
 * Computes an MD5 of a file's bytes as they stream through update and compares it with the
 * expected hex digest. finish computes the digest once and caches it, so later calls return the
 * same string until restart replaces the hash state.
 */
#include "core/transfer/content_validator.hpp"

#include <utility>

#include "files/md5_lanes.hpp"

namespace zelvo::launcher {

ContentValidator::ContentValidator(std::string expected)
    : expected_(std::move(expected)), md5_(std::make_unique<LaneMd5>()) {}

ContentValidator::~ContentValidator() = default;

void ContentValidator::restart() {
  md5_ = std::make_unique<LaneMd5>();
  finished_ = false;
  digest_.clear();
}

void ContentValidator::update(const char* data, std::size_t size) { md5_->update(data, size); }

std::string ContentValidator::finish() {
  if (!finished_) {
    digest_ = md5_->finish_hex();
    finished_ = true;
  }
  return digest_;
}

bool ContentValidator::accepts(const std::string& actual) const {
  return expected_.empty() || expected_ == "NONE" || actual == expected_;
}

}  // namespace zelvo::launcher
