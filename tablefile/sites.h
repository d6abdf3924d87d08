// Where the table file's operations fail, as the fatal report's address
// names them: segment 0003.
#pragma once

#include "errors/error.h"

namespace kestrand::site {
inline constexpr Site kOpenForByteAccess{0x0003, 0x0010};
inline constexpr Site kReadByte{0x0003, 0x0020};
inline constexpr Site kWriteByte{0x0003, 0x0030};
inline constexpr Site kWriteRun{0x0003, 0x0040};
inline constexpr Site kFlush{0x0003, 0x0050};
}  // namespace kestrand::site
