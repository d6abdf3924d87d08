#include "app/ending.h"

#include <cstdlib>

#include "app/error_lines.h"
#include "console/console.h"
#include "errors/catalogue.h"
#include "errors/exit_status.h"
#include "errors/fatal.h"
#include "files/open_files.h"

namespace kestrand {

void end_program(OpenFiles& files, Console& console, int exit_status) {
  files.close_all_quietly();
  console.restore();
  error_lines().write_held();
  std::exit(exit_status);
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
  std::exit(kExitFatal);
}

}  // namespace kestrand
