/*
 * Maps the HTTP status codes that the failure messages name to their standard reason phrases. Any
 * other code, success codes included, gets the generic "HTTP error".
 */
#include "net/http_status.hpp"

namespace zelvo::launcher {

const char* http_status_text(long code) {
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "HTTP error";
  }
}

}  // namespace zelvo::launcher
