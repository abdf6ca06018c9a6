#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/transfer/transfer_types.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher {

struct PartialFile;

// One request of a transfer as the engine repeats it: before every try
// (the first, a retry, the same on another node) it asks where to start,
// and the body goes to the attempt as a DownloadSink.
class TransferAttempt : public DownloadSink {
 public:
  // What to ask url for on this try.
  virtual ResumeFrom prepare(const std::string& url) = 0;
  // The try failed; what was written so far stays for the next one.
  virtual void abandon() = 0;
  // The last refusal was a full disk.
  virtual bool disk_full() const = 0;
};

// What a fetch strategy uses of the engine for one file: its requests with
// the engine's retries and failover between nodes, and its byte meter.
class TransferLane {
 public:
  virtual ~TransferLane() = default;
  // Runs attempt for path against the current node; a transient failure is
  // retried after the engine's pauses, then on the next node. Done when the
  // body came whole; otherwise the last failure (Stopped once the transfers stop).
  virtual TransferResult request(const std::string& path, TransferAttempt& attempt) = 0;
  // The file now holds held bytes, bytes of them just received: the meter
  // counts them and they pass the throttle. False when the transfers stop.
  virtual bool received(std::int64_t held, std::size_t bytes) = 0;
  // The file will take only bytes of transfer (the rest comes from the
  // disk): progress counts towards that from now on, and the planned total
  // shrinks by what is saved. The file's whole size again: it is fetched
  // whole after all, and the total grows back. False when the transfers stop.
  virtual bool expect(std::int64_t bytes) = 0;
  // Prefixes the engine's log lines ("play").
  virtual const std::string& log_tag() const = 0;
};

// How one file's bytes come into its partial download. The whole file
// today; a file rebuilt from the chunks of its older version on disk plus
// the changed ones fetched by range is another strategy.
class FetchStrategy {
 public:
  virtual ~FetchStrategy() = default;
  // Fills file's partial download (continuing from file.bytes when the
  // server allows) with every byte seen by file.content. Done when the file
  // is complete; the engine then checks its digest and puts it in place.
  virtual TransferResult fetch(PartialFile& file, TransferLane& lane) = 0;
};

}  // namespace zelvo::launcher
