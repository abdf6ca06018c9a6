/*
 * Adds fail_with_detail, which logs a non-empty detail line before the ordinary fail reports the
 * error.
 */
#include "core/job_context.hpp"

#include "app/log.hpp"

namespace zelvo::launcher {

void JobContext::fail_with_detail(const std::string& detail, const std::string& message) {
  if (!detail.empty()) log_printf("ERROR detail: %s", detail.c_str());
  fail(message);
}

}  // namespace zelvo::launcher
