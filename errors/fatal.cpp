/*
 * Builds the fatal report line and carries out the program's two ways of ending. report_fatal
 * writes the report for an Error, closes the open files, shows the end prompt and waits for a key
 * when the console asks for one, then restores the console and exits with kExitFatal. end_program
 * does the same closing and restoring with no report, and exits with the code it is given. Neither
 * returns, because both end in std::exit.
 */
#include "errors/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "errors/catalogue.h"
#include "files/open_files.h"

namespace kestrand {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Four uppercase hex digits, most significant first and zero-padded: 0x1A gives "001A". Only bits
// 0 to 15 are read.
void hex4(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xFu];
}

// At the end every file is closed; a file whose close is refused is freed
// all the same, and the rest are still closed.
void close_everything(OpenFiles& files) noexcept {
  // Each throw from close_all is swallowed and the call is made again for whatever is still open.
  // The loop ends only once any_open reports none left.
  while (files.any_open()) {
    try {
      files.close_all();
    } catch (...) {
    }
  }
}

}  // namespace

std::string fatal_report(std::string_view text, int step, Site where) {
  std::string out;
  out += kLineEnd;
  out += text;
  out += catalogue::kIn;
  out += catalogue::kLine;
  out += std::to_string(step);
  out += catalogue::kOf;
  out += catalogue::kModule;
  out += catalogue::kModuleName;
  out += catalogue::kAtAddress;
  hex4(out, where.segment);
  out += ':';
  hex4(out, where.offset);
  out += kLineEnd;
  return out;
}

// Used for ends with no report. The console is restored after the files are closed, and exit_code
// goes straight to std::exit.
void end_program(OpenFiles& files, Console& console, int exit_code) {
  close_everything(files);
  console.restore();
  std::exit(exit_code);
}

void report_fatal(OpenFiles& files, Console& console, const Error& error, int step) {
  console.write_stream(fatal_report(catalogue::message(error.number()), step, error.site()));
  close_everything(files);
  // A console that does not show the end prompt goes straight to being restored, with no wait for
  // a key.
  if (console.shows_end_prompt()) {
    console.write_stream(kLineEnd);
    console.write_stream(catalogue::kEndPrompt);
    console.await_any_key();
    console.write_stream(kLineEnd);
  }
  console.restore();
  std::exit(kExitFatal);
}

}  // namespace kestrand
