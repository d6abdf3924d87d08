#include "app/program.h"

#include <array>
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
      step = take_error(error);
    } catch (const std::bad_alloc&) {
      step = take_error(Error(err::kOutOfStringSpace, site::kBuildString));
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
        files_.close_all();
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
      return p.step(phase::kSetTrap);
    }

    case phase::kSetTrap:
      trap_.set(p.handler_step, p.resume_point);
      return p.step(phase::kEndTest);

    case phase::kEndTest:
      if (!end_test(files_, kExportFile)) return p.layout_step(p.layout.front());
      if (p.close_at_end_test) files_.close_all();
      return p.step(phase::kReopen);

    case phase::kFlag:
      s.record_image.insert(0, 1, ' ');  // the deletion flag of a live record
      return p.step(phase::kWrite);

    case phase::kWrite: {
      // The image, then blanks up to the record length, in one write.
      s.record_image.resize(static_cast<std::size_t>(p.record_length), ' ');
      write_run(files_, kTableFile, s.write_position + 1, s.record_image);
      s.write_position += p.record_length;
      // Counted only once all of its bytes are in the table.
      ++s.record_count;
      if (!p.progress_mark.empty()) console_.print_text(p.progress_mark);
      return p.step(phase::kLoop);
    }

    case phase::kLoop:
      return p.step(phase::kEndTest);

    case phase::kReopen:
      if (!p.close_at_end_test) files_.close_all();  // the lock on the table stays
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
      files_.close_all();
      files_.release_lock();
      console_.place_cursor(p.message_row, 1);
      console_.print_line(p.completion_message);
      return 10;

    default:
      break;
  }

  // The steps that build the record image (250; 550; 750 to 756).
  for (std::size_t i = 0; i < p.layout.size(); ++i) {
    const LayoutAction& action = p.layout[i];
    if (p.layout_step(action) != step) continue;
    if (i == 0) {
      // A table counts at most 65535 records: refuse the record that would
      // pass that before anything of it is read.
      if (s.record_count >= ConversionState::kMaxRecordCount)
        throw Error(err::kIllegalFunctionCall, site::kRecordCount);
      s.record_image.clear();
    }
    switch (action.kind) {
      case LayoutAction::ReadSlots:
        read_slots(action.first, action.last);
        break;
      case LayoutAction::BlankSlot:
        s.slots[static_cast<std::size_t>(action.first)].assign(
            static_cast<std::size_t>(s.widths[static_cast<std::size_t>(action.first)]), ' ');
        append_checked(s.record_image, s.slots[static_cast<std::size_t>(action.first)], site::kBuildString);
        break;
      case LayoutAction::CutImage:
        s.record_image.resize(s.record_image.size() - static_cast<std::size_t>(action.first));
        break;
    }
    return i + 1 < p.layout.size() ? p.layout_step(p.layout[i + 1]) : p.step(phase::kFlag);
  }
  throw Error(err::kIllegalFunctionCall, site::kBuildString);
}

void Program::read_slots(int first, int last) {
  for (int slot = first; slot <= last; ++slot) read_slot(slot);
}

// Reads the next text field into `slot`, filled with blanks or cut to the
// slot's width, and appends it to the record image. The field is padded
// with the pad string before it is cut, so a field too long to take the pad
// raises error 5; since no width passes the pad's length, filling up to the
// width gives the same bytes.
void Program::read_slot(int slot) {
  ConversionState& s = state_;
  auto& target = s.slots[static_cast<std::size_t>(slot)];
  ByteString field = read_next_field(files_, kExportFile);
  check_string_length(field.size() + s.pad.size(), site::kBuildString);
  target = std::move(field);
  target.resize(static_cast<std::size_t>(s.widths[static_cast<std::size_t>(slot)]), ' ');
  append_checked(s.record_image, target, site::kBuildString);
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
  files_.close_everything();
  return 10;
}

}  // namespace kestrand
