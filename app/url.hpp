#pragma once

#include <cstddef>
#include <string>

namespace zelvo::launcher {

// Joins a CDN base URL and a relative part with exactly one '/' between them
// when both sides would otherwise have none or two.
std::string join_url(const std::string& base, const std::string& rel);
// Appends "?t=<ms since epoch>" (or "&t=" when the URL has a query) to defeat caches.
std::string add_time_query(const std::string& url);
// Appends "?md5=<digest>" (or "&md5=" when the URL has a query): a file that
// never changes under that address, which every cache may keep, while a new
// build gets an address of its own.
std::string add_digest_query(const std::string& url, const std::string& md5);
// Percent-encodes the bytes from path_start on that may not appear raw in a
// request line (spaces, controls, non-ASCII names of game files); '%' is
// kept, so an already encoded URL passes unchanged.
std::string escape_url(const std::string& url, std::size_t path_start);

}  // namespace zelvo::launcher
