#include "app/program.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "app/ending.h"
#include "app/table_header.h"
#include "console/console.h"
#include "errors/fatal.h"
#include "files/open_files.h"
#include "tablefile/table_file.h"
#include "textin/text_reader.h"

namespace kestrand {

namespace {

constexpr int kExportFile = 1;
constexpr int kTableFile = 2;
// Header bytes 5 and 6 hold the record count, low byte first.
constexpr std::int64_t kCountPosition = 5;

constexpr std::string_view kMenuCustomer = "1 > CONVERT CUSTOMER FILE";
constexpr std::string_view kMenuProducts = "2 > CONVERT PRODUCTS FILE";
constexpr std::string_view kMenuInvoices = "3 > CONVERT INVOICES FILE";
constexpr std::string_view kEscapeKey = "\x1b";

// Copies a field's `n` bytes into the record. Most fields are short: two
// fixed-size copies that may overlap cover 4 to 16 bytes without a library
// call, which is most of a field's cost here.
inline void copy_field(char* to, const char* from, std::size_t n) noexcept {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Where an error came in a conversion decides where its trap continues.
bool in_record_loop(const Profile& profile, int step) {
  const int offset = step - profile.first_step;
  return offset >= phase::kEndTest && offset <= phase::kLoop;
}

}  // namespace

Program::Program(Console& console, OpenFiles& files) : console_(console), files_(files) {}

void Program::run() {
  int step = 5;
  for (;;) {
    running_step_ = step;
    try {
      step = run_step(step);
    } catch (const Error& error) {
      step = take_error(after_writing_batch(error));
    } catch (const std::bad_alloc&) {
      step = take_error(after_writing_batch(Error(err::kOutOfStringSpace, site::kBuildString)));
    }
  }
}

int Program::take_error(const Error& error) {
  if (const auto handler = trap_.take(error.number(), running_step_)) {
    ended_early_ = true;  // a conversion of this run did not complete
    return *handler;
  }
  report_fatal(files_, console_, error, running_step_);
}

int Program::run_step(int step) {
  if (const Profile* profile = profile_of_step(step)) {
    if (step == profile->handler_step) return handler_step(*profile);
    return conversion_step(*profile, step);
  }
  return menu_step(step);
}

int Program::menu_step(int step) {
  switch (step) {
    case 5:  // start of the program
      return 6;
    case 6:
      console_.clear_screen();
      state_.pad.assign(ConversionState::kPadLength, ' ');
      return 10;
    case 10:
      console_.place_cursor(8, 1);
      console_.print_line(kMenuCustomer);
      return 20;
    case 20:
      console_.place_cursor(10, 1);
      console_.print_line(kMenuProducts);
      return 30;
    case 30:
      console_.place_cursor(12, 1);
      console_.print_line(kMenuInvoices);
      return 100;
    case 100:
      key_ = console_.poll_key();
      if (console_.input_exhausted()) end_program(files_, console_, exit_status());
      if (key_.empty()) {
        console_.wait_for_input();  // sleep until a key may have come
        return 100;
      }
      return 110;
    case 110:
      return key_ == kCustomer.key ? kCustomer.first_step : 120;
    case 120:
      return key_ == kProducts.key ? kProducts.first_step : 130;
    case 130:
      return key_ == kInvoices.key ? kInvoices.first_step : 140;
    case 140:
      if (key_ == kEscapeKey) {
        close_files();
        end_program(files_, console_, exit_status());
      }
      return 150;
    case 150:
      return 100;
    default:
      // Only the numbers above are ever reached.
      throw Error(err::kIllegalFunctionCall, site::kBuildString);
  }
}

int Program::conversion_step(const Profile& p, int step) {
  ConversionState& s = state_;
  const int offset = step - p.first_step;
  switch (offset) {
    case phase::kSelect:
      s.selected = &p;
      if (!p.start_message.empty()) {
        console_.place_cursor(p.message_row, 1);
        console_.print_line(p.start_message);
      }
      return p.step(phase::kOpenExport);

    case phase::kOpenExport:
      open_for_reading(files_, p.text_export, kExportFile);
      return p.step(phase::kOpenTable);

    case phase::kOpenTable: {
      // The table is held against other runs until its count is stored.
      open_for_byte_access(files_, p.table_file, kTableFile, Locking::Held);
      std::array<unsigned char, kHeaderPositions> bytes{};
      for (int i = 0; i < kHeaderPositions; ++i)
        bytes[static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(read_byte(files_, kTableFile, kHeaderFirstPosition + i));
      const TableHeader header = parse_table_header(bytes);
      // A table of another layout, or one already past the count the header
      // can go on from, is refused before anything is written to it.
      if (const int refusal = table_refusal(header, p)) throw Error(refusal, site::kTableHeader);
      s.record_count = static_cast<long>(header.count);
      // New records go after the ones the table already counts, so a second
      // conversion adds to the table instead of writing over its first records.
      s.write_position = p.header_length + static_cast<std::int64_t>(s.record_count) * p.record_length;
      return p.step(phase::kLoadWidths);
    }

    case phase::kLoadWidths: {
      const auto& widths = s.selected->widths;
      for (std::size_t i = 0; i < widths.size(); ++i) s.widths[i + 1] = widths[i];
      s.plan = plan_record(p, s.widths);
      s.batch.start(static_cast<std::size_t>(p.record_length));
      return p.step(phase::kSetTrap);
    }

    case phase::kSetTrap:
      trap_.set(p.handler_step, p.resume_point);
      return p.step(phase::kEndTest);

    case phase::kEndTest:
      if (!reader().at_end(site::kEndTest)) return p.layout_step(p.layout.front());
      write_batch(p);
      if (p.close_at_end_test) close_files();
      return p.step(phase::kReopen);

    case phase::kFlag:
      s.batch.current()[0] = ' ';  // the deletion flag of a live record
      return p.step(phase::kWrite);

    case phase::kWrite:
      // The record joins the batch; a full batch is written with one call.
      s.batch.end_record();
      if (s.batch.full()) write_batch(p);
      return p.step(phase::kLoop);

    case phase::kLoop:
      return p.step(phase::kEndTest);

    case phase::kReopen:
      if (!p.close_at_end_test) close_files();  // the lock on the table stays
      open_for_byte_access(files_, p.table_file, kTableFile, Locking::Held);
      return p.step(phase::kStoreCount);

    case phase::kStoreCount: {
      // The records reach the disk before the count that takes them in, and
      // the count is stored whole, both bytes in one write, then flushed too:
      // a failure or a power cut leaves the old count or the new one.
      flush_table(files_, kTableFile);
      const long high = s.record_count / 256;
      const long low = s.record_count - 256 * high;
      const char count[2] = {static_cast<char>(low), static_cast<char>(high)};
      write_run(files_, kTableFile, kCountPosition, std::string_view(count, sizeof count));
      flush_table(files_, kTableFile);
      return p.step(phase::kFinish);
    }

    case phase::kFinish:
      close_files();
      files_.release_lock();
      console_.place_cursor(p.message_row, 1);
      console_.print_line(p.completion_message);
      return 10;

    default:
      break;
  }

  // The steps that build the record (250; 550; 750 to 756), in place.
  for (std::size_t i = 0; i < p.layout.size(); ++i) {
    if (p.layout_step(p.layout[i]) != step) continue;
    if (i == 0) {
      // A table counts at most 65535 records: refuse the record that would
      // pass that before anything of it is read.
      if (s.record_count + static_cast<long>(s.batch.records()) >= ConversionState::kMaxRecordCount)
        throw Error(err::kIllegalFunctionCall, site::kRecordCount);
      s.batch.begin_record();
    }
    FieldReader& fields = reader();
    char* record = s.batch.current();
    for (const FieldPlace& place : s.plan.reads[i]) {
      const std::string_view field = fields.next_field(site::kReadField);
      // Each field is padded before it is cut, so one too long to take the
      // pad is refused; no width passes the pad's length, so copying up to
      // the width into the blank record gives the same bytes.
      check_string_length(field.size() + s.pad.size(), site::kBuildString);
      copy_field(record + place.offset, field.data(), std::min(field.size(), place.width));
    }
    return i + 1 < p.layout.size() ? p.layout_step(p.layout[i + 1]) : p.step(phase::kFlag);
  }
  throw Error(err::kIllegalFunctionCall, site::kBuildString);
}

void Program::write_batch(const Profile& p) {
  ConversionState& s = state_;
  if (s.batch.records() == 0) return;
  std::size_t written = 0;
  const auto confirm = [&] {
    // A record counts once all of its bytes are confirmed; the rest of a
    // record cut short stays in the table uncounted.
    const std::size_t whole = written / s.batch.record_length();
    s.batch.clear();
    s.write_position += static_cast<std::int64_t>(whole) * p.record_length;
    s.record_count += static_cast<long>(whole);
    if (!p.progress_mark.empty()) {
      for (std::size_t k = 0; k < whole; ++k) console_.print_text(p.progress_mark);
    }
  };
  try {
    write_run(files_, kTableFile, s.write_position + 1, s.batch.bytes(), &written);
  } catch (const Error&) {
    confirm();
    running_step_ = p.step(phase::kWrite);
    throw;
  }
  confirm();
}

Error Program::after_writing_batch(const Error& error) {
  const Profile* profile = state_.selected;
  if (profile == nullptr || state_.batch.records() == 0) return error;
  try {
    write_batch(*profile);
  } catch (const Error& failed_write) {
    return failed_write;
  }
  return error;
}

FieldReader& Program::reader() {
  if (reader_ == nullptr) reader_ = &export_reader(files_, kExportFile, site::kEndTest);
  return *reader_;
}

void Program::close_files() {
  reader_ = nullptr;
  files_.close_all();
}

void Program::close_every_file() noexcept {
  reader_ = nullptr;
  files_.close_everything();
}

int Program::handler_step(const Profile& profile) {
  console_.sound_bell();
  // A record that failed leaves the conversion to its finishing steps, which
  // store what was written (at the menu, for a conversion whose trap resumes
  // there). Any other error, in the opening steps of whichever conversion
  // ran or in the finishing steps themselves, goes back to the menu with
  // every file closed: nothing is stored and no completion message printed,
  // and no finishing step can repeat without end.
  const int resume_point = trap_.resume();
  const Profile* failed = profile_of_step(trap_.error_step());
  if (resume_point != 10 && failed == &profile && in_record_loop(profile, trap_.error_step()))
    return resume_point;
  close_every_file();
  return 10;
}

}  // namespace kestrand
