#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/transfer/transfer_types.hpp"

namespace zelvo::launcher {

// The progress of all transfers together. Each transfer credits the bytes it
// holds of its current file; a file that starts again from zero keeps its
// credit until it passes it, so the count never goes back. Every event is
// handed on under the meter's lock, so they reach the caller in order.
class ByteMeter {
 public:
  ByteMeter(std::int64_t planned, std::size_t files, std::size_t transfers,
            TransferProgressFn progress);

  // Transfer slot starts file with held bytes of it already on disk.
  // False when the progress callback says stop.
  bool start(std::size_t slot, const TransferFile& file, std::int64_t held, const std::string& url,
             const std::string& local);
  // The slot's file of size bytes will take only counted bytes of transfer
  // (the rest comes from the disk): the planned total shrinks by what is
  // saved, and the file counts up to counted. counted = size: the file comes
  // whole after all, and the total grows back by what it was to save (the
  // bytes done never go back). False when the callback says stop.
  bool expect(std::size_t slot, std::int64_t size, std::int64_t counted);
  // The slot's file now holds held bytes, arrived of them just received;
  // false when the callback says stop.
  bool update(std::size_t slot, std::int64_t held, std::int64_t size, std::size_t arrived);
  // A transfer failed and waits to retry: the events say so until bytes
  // arrive again. False when the callback says stop.
  bool retrying();
  void finish(std::size_t slot, std::int64_t held, std::int64_t size);
  // The path of the file started last, "" before any.
  std::string last_started() const;

 private:
  // The counts of now, for an event; the caller holds mutex_.
  TransferProgress progress_locked() const;
  bool report_locked(const TransferProgress& progress);

  const TransferProgressFn progress_;
  std::int64_t planned_;
  const std::size_t files_;
  mutable std::mutex mutex_;
  std::vector<std::int64_t> credit_;
  std::vector<std::int64_t> counted_;  // per slot: what its file counts up to, -1 for its size
  std::int64_t finished_bytes_ = 0;
  std::int64_t from_disk_ = 0;
  std::size_t finished_files_ = 0;
  bool stopped_ = false;  // the callback said stop; it is not asked again
  bool retrying_ = false;
  std::string last_started_;
};

}  // namespace zelvo::launcher
