// The ends of a run: the normal end and the fatal error report. Both close
// every open file and give the console back; the program then ends its
// process with the run's exit status.
#pragma once

#include "errors/error.h"

namespace kestrand {

class ConsolePort;
class OpenFiles;

// Closes all files and gives the console back.
void end_run(OpenFiles& files, ConsolePort& console) noexcept;

// Writes the fatal report for `error` raised in `step`, runs the end prompt
// when both standard input and output are terminals (the console says),
// then ends the run as end_run does.
void report_fatal(OpenFiles& files, ConsolePort& console, const Error& error, int step);

}  // namespace kestrand
