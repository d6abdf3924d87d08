// The fatal error report and the ends of the program.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace kestrand {

class Console;
class OpenFiles;

// Exit codes. A fatal error ends with 1 so that a calling script can tell it
// from the normal end (Escape at the menu, or the end of redirected input).
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;

// The report line for an error with catalogue text `text` raised in step
// `step` by the operation at `where`:
//   CR LF text " in line " step " of module KESTRAND at address " SSSS:OOOO CR LF
std::string fatal_report(std::string_view text, int step, Site where);

// Closes all files, gives the console back and ends the process.
[[noreturn]] void end_program(OpenFiles& files, Console& console, int exit_code);

// Writes the fatal report to standard output, runs the end prompt when both
// standard input and output are terminals, then ends with kExitFatal.
[[noreturn]] void report_fatal(OpenFiles& files, Console& console, const Error& error, int step);

}  // namespace kestrand
