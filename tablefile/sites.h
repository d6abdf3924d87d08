// Where the table file's operations fail, as the fatal report's address
// names them: segment 0003. (0003:0030 named a write of a single byte,
// which no operation makes any more.)
#pragma once

#include "errors/error.h"

namespace kestrand::site {
inline constexpr Site kOpenTable{0x0003, 0x0010};     // also a lock held by another process
inline constexpr Site kReadTable{0x0003, 0x0020};
inline constexpr Site kWriteRun{0x0003, 0x0040};
inline constexpr Site kFlush{0x0003, 0x0050};
inline constexpr Site kCreateTable{0x0003, 0x0060};   // creating a missing table file
inline constexpr Site kWriteHeader{0x0003, 0x0070};   // the header of a table file without a byte
inline constexpr Site kLockTable{0x0003, 0x0080};     // the lock request failed (not held by another)
inline constexpr Site kWriteAccess{0x0003, 0x0090};   // a table a conversion may only read
inline constexpr Site kReopenTable{0x0003, 0x00A0};   // the name no longer leads to the file locked
}  // namespace kestrand::site
