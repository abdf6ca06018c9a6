#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zelvo::launcher {

class LaneMd5;

// Checks a file's bytes against the digest its manifest entry gives as they
// pass on their way to the disk, so the file is never read again for it.
class ContentValidator {
 public:
  // expected: the MD5 (hex) the file must have; "" or "NONE" for an entry
  // whose content is not compared (its digest is still computed).
  explicit ContentValidator(std::string expected);
  ~ContentValidator();
  ContentValidator(const ContentValidator&) = delete;
  ContentValidator& operator=(const ContentValidator&) = delete;

  // Forgets every byte: the next ones start the file anew.
  void restart();
  void update(const char* data, std::size_t size);
  // The digest of every byte so far (hex); ends it until restart(). Asked
  // again, it gives the same digest (a strategy may check before the engine does).
  std::string finish();
  // Whether a file with digest actual is the one wanted.
  bool accepts(const std::string& actual) const;
  const std::string& expected() const { return expected_; }

 private:
  const std::string expected_;
  std::unique_ptr<LaneMd5> md5_;
  bool finished_ = false;
  std::string digest_;
};

}  // namespace zelvo::launcher
