#include "app/sizes.hpp"

#include <charconv>

namespace zelvo::launcher {

std::string size_text(std::int64_t bytes) {
  if (bytes < 0) bytes = 0;
  // to_chars ignores the process locale, which the window toolkit sets from the
  // environment (a Russian locale would print "1,5").
  char buffer[64];
  const double gib = static_cast<double>(bytes) / 1073741824.0;
  const bool in_gib = gib >= 1.0;
  const double value = in_gib ? gib : static_cast<double>(bytes) / 1048576.0;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::fixed, in_gib ? 1 : 0);
  return std::string(buffer, result.ptr) + (in_gib ? " ГБ" : " МБ");
}

}  // namespace zelvo::launcher
