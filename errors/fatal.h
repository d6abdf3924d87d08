// The fatal error report's text and the program's exit statuses.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace kestrand {

// Exit statuses. A fatal error ends with 1 so that a calling script can tell
// it from the normal end (Escape at the menu, or the end of redirected input).
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;

// The report line for an error with catalogue text `text` raised in step
// `step` by the operation at `where`:
//   CR LF text " in line " step " of module KESTRAND at address " SSSS:OOOO CR LF
std::string fatal_report(std::string_view text, int step, Site where);

}  // namespace kestrand
