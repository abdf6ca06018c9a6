#pragma once

#include <cstdint>
#include <string>

namespace zelvo::launcher {

// "%.1f ГБ" from 1 GiB on, else "%.0f МБ"; negative counts are 0.
std::string size_text(std::int64_t bytes);

}  // namespace zelvo::launcher
