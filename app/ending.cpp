#include "app/ending.h"

#include <cstdlib>

#include "app/error_lines.h"
#include "console/console.h"
#include "errors/catalogue.h"
#include "errors/exit_status.h"
#include "errors/fatal.h"
#include "files/open_files.h"

namespace kestrand {

namespace {

ProcessEnd process_end = nullptr;  // std::exit

[[noreturn]] void end_process(int exit_status) {
  if (process_end != nullptr) process_end(exit_status);
  std::exit(exit_status);
}

}  // namespace

ProcessEndInUse::ProcessEndInUse(ProcessEnd end) noexcept : previous_(process_end) { process_end = end; }
ProcessEndInUse::~ProcessEndInUse() { process_end = previous_; }

void end_program(OpenFiles& files, Console& console, int exit_status) {
  files.close_all_quietly();
  console.restore();
  error_lines().write_held();
  end_process(exit_status);
}

void report_fatal(OpenFiles& files, Console& console, const Error& error, int step) {
  console.write_stream(fatal_report(catalogue::message(error.number()), step, error.site()));
  files.close_all_quietly();
  if (console.shows_end_prompt()) {
    console.write_stream(catalogue::kLineEnd);
    console.write_stream(catalogue::kEndPrompt);
    console.await_any_key();
    console.write_stream(catalogue::kLineEnd);
  }
  console.restore();
  error_lines().write_held();
  end_process(kExitFatal);
}

}  // namespace kestrand
