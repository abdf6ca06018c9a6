#pragma once

// The small shared helpers, one header per concern: URLs, paths, size texts
// and the operating-system calls.
#include "app/os.hpp"
#include "app/paths.hpp"
#include "app/sizes.hpp"
#include "app/url.hpp"
