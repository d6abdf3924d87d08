// The ends of the program: the normal end and the fatal error report. Both
// close every open file and give the console back before the process ends.
#pragma once

#include "errors/error.h"

namespace kestrand {

class Console;
class OpenFiles;

// Closes all files, gives the console back and ends the process.
[[noreturn]] void end_program(OpenFiles& files, Console& console, int exit_status);

// Writes the fatal report for `error` raised in `step` to standard output,
// runs the end prompt when both standard input and output are terminals,
// then ends with kExitFatal.
[[noreturn]] void report_fatal(OpenFiles& files, Console& console, const Error& error, int step);

}  // namespace kestrand
