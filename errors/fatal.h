// The fatal error report's text.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace kestrand {

// The report line for an error with catalogue text `text` raised in step
// `step` by the operation at `where`:
//   CR LF text " in line " step " of module KESTRAND at address " SSSS:OOOO CR LF
std::string fatal_report(std::string_view text, int step, Site where);

}  // namespace kestrand
