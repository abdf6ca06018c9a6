#pragma once

#include "core/transfer/fetch_strategy.hpp"

namespace zelvo::launcher {

// The whole file in one request, continued with a range guarded by If-Range
// when the partial download holds bytes of the same answer; the file starts
// again from zero when the server sends it whole or has no bytes past those held.
class WholeFileFetch : public FetchStrategy {
 public:
  TransferResult fetch(PartialFile& file, TransferLane& lane) override;
};

}  // namespace zelvo::launcher
