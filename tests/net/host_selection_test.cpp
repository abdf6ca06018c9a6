/*
 * Tests region_of_url, which picks a region from fixed markers in a URL, and order_nodes, which
 * puts the nodes of a requested region first while keeping list order inside each group.
 */
#include "net/host_selection.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo::launcher {
namespace {

TEST(RegionOfUrl, MarkersInOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://cdn-ru.zelvo-online.ru", "RU"},
      {"https://cdn-eu.zelvo-online.com", "EU"},
      {"https://node-ru-1.example.com", "RU"},
      {"https://cdn-ru.example.com/files-eu", "RU"},  // RU markers are tested first
      {"https://example.com/mirror-eu", "EU"},
      {"https://CDN-RU.example.com", ""},  // case-sensitive
      {"https://example.com/ru/eu", ""},
  };
  // RU markers win over EU ones, matching is case-sensitive, and bare /ru or /eu path parts are no
  // marker.
  for (const auto& [url, region] : cases) EXPECT_EQ(region_of_url(url), region) << url;
}

TEST(OrderNodes, PreferredRegionFirstEachGroupInListOrder) {
  const std::vector<std::string> nodes = {"https://a/cdn-ru", "https://b/cdn-eu",
                                          "https://c/plain", "https://d/cdn-eu"};
  struct Case {
    std::string region;
    std::vector<std::string> order;
  };
  // The region ignores case. For "ru" the list already starts with its node, and an unknown region
  // changes nothing. An empty region puts nodes without a marker first.
  const std::vector<Case> cases = {
      {"eu", {"https://b/cdn-eu", "https://d/cdn-eu", "https://a/cdn-ru", "https://c/plain"}},
      {"EU", {"https://b/cdn-eu", "https://d/cdn-eu", "https://a/cdn-ru", "https://c/plain"}},
      {"ru", nodes},
      {"xx", nodes},
      {"", {"https://c/plain", "https://a/cdn-ru", "https://b/cdn-eu", "https://d/cdn-eu"}},
  };
  for (const Case& c : cases) EXPECT_EQ(order_nodes(c.region, nodes), c.order) << c.region;
}

}  // namespace
}  // namespace zelvo::launcher
