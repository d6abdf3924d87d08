// The fatal error report's text and the program's exit statuses.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace kestrand {

// Exit statuses, so that a calling script can tell how the run went:
inline constexpr int kExitNormal = 0;      // Escape or the end of input; every conversion completed
inline constexpr int kExitFatal = 1;       // a fatal error report was written
inline constexpr int kExitUsage = 2;       // the command line was not understood
inline constexpr int kExitEndedEarly = 3;  // Escape or the end of input after a conversion ended
                                           // early through the error trap (the bell)

// The report line for an error with catalogue text `text` raised in step
// `step` by the operation at `where`:
//   CR LF text " in line " step " of module KESTRAND at address " SSSS:OOOO CR LF
std::string fatal_report(std::string_view text, int step, Site where);

}  // namespace kestrand
