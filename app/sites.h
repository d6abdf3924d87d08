// Where the conversion's own operations fail, as the fatal report's address
// names them: segment 0001.
#pragma once

#include "errors/error.h"

namespace kestrand::site {
inline constexpr Site kBuildString{0x0001, 0x0010};  // a string built by a step
inline constexpr Site kRecordCount{0x0001, 0x0020};  // the record that would pass 65,535
inline constexpr Site kTableHeader{0x0001, 0x0030};  // a table the conversion does not take
}  // namespace kestrand::site
