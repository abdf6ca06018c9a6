/*
 * Hashes the listed files on worker threads, each of which claims the next unclaimed index under
 * mutex_, stores the digest in that slot, marks done_ and wakes every waiter. take blocks on
 * ready_ until its slot is marked and then moves the digest out. The destructor sets closing_,
 * which ends the claiming loop and, through the stop wrapper passed to md5_plain_file, also cuts
 * short a digest in progress, before it joins the threads.
 */
#include "files/digest_pool.hpp"

#include <algorithm>
#include <utility>

namespace zelvo::launcher {

DigestPool::DigestPool(std::vector<std::string> paths, int threads, StopFn stop)
    : paths_(std::move(paths)),
      stop_(std::move(stop)),
      digests_(paths_.size()),
      done_(paths_.size(), 0) {
  // At most one thread per path: 8 threads for 3 paths start 3, and an empty list starts none.
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                                  paths_.size());
  threads_.reserve(count);
  // The threads start only after every member above is initialised, since work() reads them at
  // once.
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

DigestPool::~DigestPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  for (std::thread& thread : threads_) thread.join();
}

int DigestPool::default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

void DigestPool::work() {
  // Closing the pool also aborts a digest midway; the lock is released before stop_ is asked, so a
  // slow stop_ does not hold up the other threads.
  const StopFn stop = [this] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) return true;
    }
    return stop_ && stop_();
  };
  for (;;) {
    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_ || next_ >= paths_.size()) return;
      index = next_++;
    }
    // Hashed outside the lock, so other threads can claim and store in the meantime.
    std::string digest = md5_plain_file(paths_[index], stop);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      digests_[index] = std::move(digest);
      done_[index] = 1;
    }
    // notify_all, because callers may be waiting for different indices.
    ready_.notify_all();
  }
}

std::string DigestPool::take(std::size_t index) {
  if (index >= paths_.size()) return {};
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return done_[index] != 0; });
  // The digest is moved out of its slot rather than copied.
  return std::move(digests_[index]);
}

}  // namespace zelvo::launcher
