/*
 * Guesses a node's region from substrings of its URL and reorders a node list so that the
 * preferred region's nodes come first, each group keeping its given order.
 */
#include "net/host_selection.hpp"

namespace zelvo::launcher {
namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Checked in this order, so a URL holding both "-ru-" and "-eu" counts as RU, and any URL
// containing "-eu" anywhere counts as EU.
std::string region_of_url(const std::string& url) {
  if (url.find("cdn-ru") != std::string::npos) return "RU";
  if (url.find("-ru-") != std::string::npos) return "RU";
  if (url.find("cdn-eu") != std::string::npos) return "EU";
  if (url.find("-eu") != std::string::npos) return "EU";
  return {};
}

// Both sides are lowercased, so "ru" matches "RU"; an empty preferred region puts the nodes with
// no known region first.
std::vector<std::string> order_nodes(const std::string& preferred_region,
                                     const std::vector<std::string>& nodes) {
  const std::string wanted = ascii_lower(preferred_region);
  std::vector<std::string> preferred;
  std::vector<std::string> others;
  for (const std::string& node : nodes) {
    (ascii_lower(region_of_url(node)) == wanted ? preferred : others).push_back(node);
  }
  preferred.insert(preferred.end(), others.begin(), others.end());
  return preferred;
}

}  // namespace zelvo::launcher
