/*
 * Ends a run: report_fatal writes the fatal report, closes the files, waits for a key when the
 * console shows the end prompt, then finishes as end_run does.
 */
#include "app/ending.h"

#include "app/console_port.h"
#include "errors/catalogue.h"
#include "errors/fatal.h"
#include "files/open_files.h"

namespace kestrand {

void end_run(OpenFiles& files, ConsolePort& console) noexcept {
  files.close_all_quietly();
  console.restore();
}

void report_fatal(OpenFiles& files, ConsolePort& console, const Error& error, int step) {
  console.write_stream(fatal_report(catalogue::message(error.number()), step, error.site()));
  // Closed before the prompt, so no file stays open while a key is awaited.
  files.close_all_quietly();
  if (console.shows_end_prompt()) {
    console.write_stream(catalogue::kLineEnd);
    console.write_stream(catalogue::kEndPrompt);
    console.await_any_key();
    console.write_stream(catalogue::kLineEnd);
  }
  end_run(files, console);
}

}  // namespace kestrand
