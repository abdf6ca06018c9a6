#pragma once

namespace zelvo::launcher {

// Reason text of an HTTP status code as used in the status failure messages.
const char* http_status_text(long code);

}  // namespace zelvo::launcher
