#pragma once

#include <cstddef>
#include <string>

namespace zelvo::launcher {

// Joins a CDN base URL and a relative part with exactly one '/' between them
// when both sides would otherwise have none or two.
std::string join_url(const std::string& base, const std::string& rel);
// Appends "?t=<ms since epoch>" (or "&t=" when the URL has a query) to defeat caches.
std::string add_time_query(const std::string& url);
// Percent-encodes the bytes from path_start on that may not appear raw in a
// request line (spaces, controls, non-ASCII names of game files); '%' is
// kept, so an already encoded URL passes unchanged.
std::string escape_url(const std::string& url, std::size_t path_start);

}  // namespace zelvo::launcher
