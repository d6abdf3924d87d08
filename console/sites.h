// Where the console's operations fail, as the fatal report's address names
// them: segment 0005.
#pragma once

#include "errors/error.h"

namespace kestrand::site {
inline constexpr Site kPlaceCursor{0x0005, 0x0010};
}  // namespace kestrand::site
