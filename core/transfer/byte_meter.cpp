/*
 * Sums the bytes of several concurrent transfer slots into one progress figure and hands every
 * change to a callback. Each slot holds a credit for the file it is on, and counted_ can lower
 * what that file counts up to. finish moves the slot's credit into finished_bytes_.
 * progress_locked adds the finished bytes to every credit. All methods hold mutex_, and once the
 * callback returns false, each later report returns false without calling it again.
 */
#include "core/transfer/byte_meter.hpp"

#include <algorithm>
#include <utility>

namespace zelvo::launcher {
namespace {

// Bytes of a file that count towards the planned total.
std::int64_t capped_to_size(std::int64_t bytes, std::int64_t size) {
  // A size of zero or less is unknown, so the bytes count in full.
  return size > 0 ? std::min(bytes, size) : bytes;
}

}  // namespace

ByteMeter::ByteMeter(std::int64_t planned, std::size_t files, std::size_t transfers,
                     TransferProgressFn progress)
    : progress_(std::move(progress)),
      planned_(planned),
      files_(files),
      credit_(transfers, 0),
      counted_(transfers, -1) {}

bool ByteMeter::start(std::size_t slot, const TransferFile& file, std::int64_t held,
                      const std::string& url, const std::string& local) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_started_ = file.path;
  counted_[slot] = -1;
  // Bytes already held from an earlier run become the slot's credit and are also counted in
  // from_disk_.
  credit_[slot] = capped_to_size(held, file.size);
  from_disk_ += credit_[slot];
  TransferProgress progress = progress_locked();
  progress.started = &file;
  progress.url = url;
  progress.local = local;
  return report_locked(progress);
}

bool ByteMeter::expect(std::size_t slot, std::int64_t size, std::int64_t counted) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A slot with no limit (-1) counts up to the file's full size.
  const std::int64_t was = counted_[slot] >= 0 ? counted_[slot] : size;
  // The file comes whole after all: for size 100 with a limit of 40, counted 100 adds 60 back to
  // planned and drops the limit.
  if (counted >= size && was < size) {
    planned_ += size - was;
    counted_[slot] = -1;
  } else if (was > 0 && counted >= 0 && counted < was) {
    planned_ -= was - counted;
    counted_[slot] = counted;
    credit_[slot] = std::min(credit_[slot], counted);
  }
  return report_locked(progress_locked());
}

bool ByteMeter::update(std::size_t slot, std::int64_t held, std::int64_t size,
                       std::size_t arrived) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (arrived > 0) retrying_ = false;
  if (counted_[slot] >= 0) size = counted_[slot];
  // The credit only grows, so a file restarted from zero keeps its earlier bytes until it passes
  // them.
  credit_[slot] = std::max(credit_[slot], capped_to_size(held, size));
  return report_locked(progress_locked());
}

bool ByteMeter::retrying() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second retry in a row sends no event; it only reports whether the callback has said stop.
  if (retrying_) return !stopped_;
  retrying_ = true;
  return report_locked(progress_locked());
}

void ByteMeter::finish(std::size_t slot, std::int64_t held, std::int64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (counted_[slot] >= 0) size = counted_[slot];
  // finish calls no callback; the finished bytes show in the next event.
  finished_bytes_ += std::max(credit_[slot], capped_to_size(held, size));
  credit_[slot] = 0;
  counted_[slot] = -1;
  ++finished_files_;
}

std::string ByteMeter::last_started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_started_;
}

TransferProgress ByteMeter::progress_locked() const {
  TransferProgress progress;
  progress.completed = finished_bytes_;
  for (const std::int64_t credit : credit_) progress.completed += credit;
  progress.planned = planned_;
  progress.from_disk = from_disk_;
  progress.retrying = retrying_;
  progress.file_fraction =
      files_ > 0 ? static_cast<float>(finished_files_) / static_cast<float>(files_) : 0.0f;
  return progress;
}

bool ByteMeter::report_locked(const TransferProgress& progress) {
  if (stopped_) return false;
  if (progress_ && !progress_(progress)) stopped_ = true;
  return !stopped_;
}

}  // namespace zelvo::launcher
