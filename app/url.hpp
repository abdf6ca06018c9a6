#pragma once

#include <string>

namespace zelvo::launcher {

// Joins a CDN base URL and a relative part with exactly one '/' between them
// when both sides would otherwise have none or two.
std::string join_url(const std::string& base, const std::string& rel);
// Appends "?t=<ms since epoch>" (or "&t=" when the URL has a query) to defeat caches.
std::string add_time_query(const std::string& url);

}  // namespace zelvo::launcher
