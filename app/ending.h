// The ends of the program: the normal end and the fatal error report. Both
// close every open file and give the console back before the process ends.
#pragma once

#include "errors/error.h"

namespace kestrand {

class Console;
class OpenFiles;

// The last act of both ends below: ends the process with `exit_status`.
// std::exit unless another end is in use; a test puts in place one that
// throws, so that a whole run can take place inside the test process.
using ProcessEnd = void (*)(int exit_status);

// Puts `end` in use while the object lives.
class ProcessEndInUse {
 public:
  explicit ProcessEndInUse(ProcessEnd end) noexcept;
  ~ProcessEndInUse();
  ProcessEndInUse(const ProcessEndInUse&) = delete;
  ProcessEndInUse& operator=(const ProcessEndInUse&) = delete;

 private:
  ProcessEnd previous_;
};

// Closes all files, gives the console back and ends the process.
[[noreturn]] void end_program(OpenFiles& files, Console& console, int exit_status);

// Writes the fatal report for `error` raised in `step` to standard output,
// runs the end prompt when both standard input and output are terminals,
// then ends with kExitFatal.
[[noreturn]] void report_fatal(OpenFiles& files, Console& console, const Error& error, int step);

}  // namespace kestrand
