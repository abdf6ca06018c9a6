#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/file_digest.hpp"

namespace zelvo::launcher {

// Hashes a list of files on several threads while the caller takes the
// digests in list order; threads run ahead of the caller.
class DigestPool {
 public:
  // threads < 1 counts as 1. stop (if given) ends every digest early.
  DigestPool(std::vector<std::string> paths, int threads, StopFn stop = {});
  // Stops the threads (the digests not taken are dropped) and joins them.
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  // Waits for the digest of paths[index]: md5_plain_file's result, "" when the
  // file cannot be read or the pool was stopped.
  std::string take(std::size_t index);

  // As many hashing threads as the machine has cores, at most 4.
  static int default_threads();

 private:
  void work();

  const std::vector<std::string> paths_;
  const StopFn stop_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> digests_;
  std::vector<char> done_;
  std::size_t next_ = 0;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zelvo::launcher
