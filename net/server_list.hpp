#pragma once

#include <string>
#include <vector>

#include "net/server_entry.hpp"

namespace zelvo::launcher {

// Lenient parser of servers.json / online.php: unusable text gives an empty
// list. A document over the size or nesting limits gives an empty list too,
// and its reason goes into refused (when given; cleared otherwise).
std::vector<ServerEntry> parse_server_list(const std::string& text,
                                           std::string* refused = nullptr);

}  // namespace zelvo::launcher
