// Where the open-file table's operations fail, as the fatal report's address
// names them: segment 0004.
#pragma once

#include "errors/error.h"

namespace kestrand::site {
inline constexpr Site kCloseAll{0x0004, 0x0010};
}  // namespace kestrand::site
