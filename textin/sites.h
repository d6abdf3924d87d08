// Where the text field reader's operations fail, as the fatal report's
// address names them: segment 0002.
#pragma once

#include "errors/error.h"

namespace kestrand::site {
inline constexpr Site kOpenForReading{0x0002, 0x0010};
inline constexpr Site kEndTest{0x0002, 0x0020};
inline constexpr Site kReadField{0x0002, 0x0030};
}  // namespace kestrand::site
