#include "app/program.h"

#include <new>
#include <string_view>

#include "app/console_port.h"
#include "app/ending.h"
#include "app/failure_line.h"
#include "app/record_reader.h"
#include "app/run_observer.h"
#include "app/sites.h"
#include "errors/exit_status.h"
#include "files/names.h"
#include "files/open_files.h"
#include "tablefile/table_file.h"
#include "tablefile/table_header.h"
#include "textin/text_reader.h"

namespace kestrand {

namespace {

constexpr int kExportFile = 1;
constexpr int kTableFile = 2;

constexpr std::string_view kMenuCustomer = "1 > CONVERT CUSTOMER FILE";
constexpr std::string_view kMenuProducts = "2 > CONVERT PRODUCTS FILE";
constexpr std::string_view kMenuInvoices = "3 > CONVERT INVOICES FILE";
constexpr std::string_view kEscapeKey = "\x1b";

// The steps of a conversion's record loop: its end test, the layout's
// actions, the flag, the record write and the step to the next record.
bool in_record_loop(const Profile& profile, int step) noexcept {
  const int offset = step - profile.first_step;
  return offset >= phase::kEndTest && offset <= phase::kLoop;
}

// The profile whose record loop `step` is in, or nullptr.
const Profile* in_record_loop(int step) noexcept {
  const Profile* profile = profile_of_step(step);
  return profile != nullptr && in_record_loop(*profile, step) ? profile : nullptr;
}

// Where an error came in a conversion decides where its trap continues: an
// error of its records in `step` leads to its finishing steps when the
// conversion stores what was written; any other goes back to the menu.
bool resumes_at_finishing(const Profile& profile, int step) {
  return profile.stores_after_record_error() && in_record_loop(profile, step);
}

}  // namespace

Program::Program(ConsolePort& console, OpenFiles& files, RunObserver& observer)
    : console_(console), files_(files), observer_(observer) {}

int Program::run() {
  int step = menu_step::kStart;
  while (step != menu_step::kEnded) step = step_or_trap(step);
  observer_.ended(exit_status_);
  return exit_status_;
}

int Program::end(int status) noexcept {
  exit_status_ = status;
  return menu_step::kEnded;
}

int Program::step_or_trap(int step) {
  running_step_ = step;
  try {
    const int next = run_step(step);
    const Profile* profile = in_record_loop(next);
    if (profile == nullptr) return next;
    // A conversion's record loop, from its end test through a record's
    // steps to the next end test, runs here step after step until it
    // leaves the loop, without the lookup and the trap's frame around each
    // step: nearly all of the program's steps are there. A step's error is
    // handed on as that step's, as if it had come on its own.
    step = next;
    for (;;) {
      running_step_ = step;
      const int after = record_loop_step(*profile, step);
      if (!in_record_loop(*profile, after)) return after;
      step = after;
    }
  } catch (const Failure& failure) {
    return take_error(after_writing_batch(failure));
  } catch (const Error& error) {
    return take_error(after_writing_batch({error, step}));
  } catch (const std::bad_alloc&) {
    return take_error(after_writing_batch({Error(err::kOutOfStringSpace, site::kBuildString), step}));
  }
}

int Program::take_error(const Failure& failure) {
  if (const auto handler = trap_.take(failure.error.number(), failure.step)) {
    tell(failure.error, failure.step, *handler);
    ended_early_ = true;  // a conversion of this run did not complete
    return *handler;
  }
  tell(failure.error, failure.step, 0);
  report_fatal(files_, console_, failure.error, failure.step);
  return end(kExitFatal);
}

void Program::tell(const Error& error, int step, int handler, bool warning) {
  const Profile* profile = profile_of_step(step);
  const ConversionState& s = state_;
  const int phase = profile != nullptr ? step - profile->first_step : -1;

  FailureFacts facts;
  facts.profile = profile;
  facts.error = error;
  facts.stage = stage_of_phase(phase);
  facts.count_written = s.count_written;
  facts.header = s.header;
  if (profile != nullptr && s.selected == profile && facts.stage == Stage::Records) {
    facts.place = s.place;
    if (reader_ != nullptr && facts.place.record != 0) facts.place.line = reader_->mark_line();
  }

  FailureLine line;
  line.warning = warning;
  line.number = error.number();
  line.step = step;
  // The file concerned, named as found on disk.
  const Concerns concerned = concerned_file(facts);
  if (concerned == Concerns::Export) line.file = resolve_name(profile->text_export);
  if (concerned == Concerns::Table) line.file = resolve_name(profile->table_file);
  const FailureWords words = words_for(facts, line.file);
  line.what = words.what;
  line.reason = words.reason;
  if (facts.place.record != 0 && concerned == Concerns::Export) {
    line.place = "record " + std::to_string(facts.place.record) + " (line " + std::to_string(facts.place.line) + ")";
  }
  if (profile != nullptr) {
    line.table = std::string(profile->name());
    TableOutcome outcome;
    outcome.count_known = s.count_known && s.selected == profile;
    outcome.stored = s.stored_count;
    if (outcome.count_known && facts.stage != Stage::Opening) outcome.written = s.record_count - s.stored_count;
    // The trap of this conversion resumes at its finishing steps after an
    // error of its records (handler_step decides the same).
    const bool stored_next = handler == profile->handler_step && resumes_at_finishing(*profile, step);
    if (warning) {
      outcome.count = TableOutcome::Count::Stored;
    } else if (stored_next) {
      outcome.count = TableOutcome::Count::StoredNext;
    } else if (s.count_uncertain) {
      outcome.count = TableOutcome::Count::Uncertain;
    }
    outcome.elsewhere = error.site() == site::kReopenTable;
    line.outcome = outcome_text(outcome);
  }
  FailureTold told;
  told.facts = facts;
  told.line = line;
  told.handling = warning ? Handling::Warning : handler != 0 ? Handling::Bell : Handling::Fatal;
  told.stored = s.stored_count;
  told.reached = s.record_count;
  observer_.failed(told);
}

int Program::exit_status() const noexcept { return ended_early_ ? kExitEndedEarly : kExitNormal; }

int Program::run_step(int step) {
  if (const Profile* profile = profile_of_step(step)) {
    if (step == profile->handler_step) return handler_step(*profile);
    return conversion_step(*profile, step);
  }
  return menu_step(step);
}

int Program::menu_step(int step) {
  using namespace menu_step;
  switch (step) {
    case kStart:
      return kSetUp;
    case kSetUp:
      // The pad string of 50 blanks is built in (kPadLength).
      console_.clear_screen();
      return kDrawMenu;
    case kDrawMenu:
      console_.place_cursor(8, 1);
      console_.print_line(kMenuCustomer);
      return kSecondLine;
    case kSecondLine:
      console_.place_cursor(10, 1);
      console_.print_line(kMenuProducts);
      return kThirdLine;
    case kThirdLine:
      console_.place_cursor(12, 1);
      console_.print_line(kMenuInvoices);
      return kPoll;
    case kPoll:
      key_ = console_.poll_key();
      if (console_.input_exhausted()) {
        end_run(files_, console_);
        return end(exit_status());
      }
      if (key_.empty()) {
        console_.wait_for_input();  // sleep until a key may have come
        return kPoll;
      }
      return kTestCustomer;
    case kTestCustomer:
      return key_ == kCustomer.key ? kCustomer.first_step : kTestProducts;
    case kTestProducts:
      return key_ == kProducts.key ? kProducts.first_step : kTestInvoices;
    case kTestInvoices:
      return key_ == kInvoices.key ? kInvoices.first_step : kTestEscape;
    case kTestEscape:
      if (key_ == kEscapeKey) {
        close_all_or_raise();
        end_run(files_, console_);
        return end(exit_status());
      }
      return kIgnore;
    case kIgnore:
      return kPoll;
    default:
      // Only the numbers above are ever reached.
      throw Error(err::kIllegalFunctionCall, site::kBuildString);
  }
}

int Program::conversion_step(const Profile& p, int step) {
  if (in_record_loop(p, step)) return record_loop_step(p, step);
  ConversionState& s = state_;
  switch (step - p.first_step) {
    case phase::kSelect:
      s.selected = &p;
      s.count_known = false;
      s.count_written = false;
      s.count_uncertain = false;
      s.header = {};
      s.place = {};
      observer_.conversion_began(p);
      if (!p.start_message.empty()) {
        console_.place_cursor(p.message_row, 1);
        console_.print_line(p.start_message);
      }
      return p.step(phase::kOpenExport);

    case phase::kOpenExport:
      open_for_reading(files_, p.text_export, kExportFile);
      return p.step(phase::kOpenTable);

    case phase::kOpenTable: {
      // The table is held against other runs until its count is stored; a
      // missing one is created without a byte.
      open_for_conversion(files_, p.table_file, kTableFile);
      const TableHeader header = read_table_header(files_, kTableFile);
      s.header = header;
      s.stored_count = static_cast<long>(header.count);
      s.count_known = true;
      // A table of another layout, with a damaged header, or already past
      // the count the header can go on from is refused before anything is
      // written to it, and so is one that may only be read.
      check_table_header(header, p.header_length, p.record_length, site::kTableHeader);
      require_writable(files_, kTableFile);
      // Only then does a table without a byte get the bundled empty table's
      // header, dated today, on the disk before any record.
      bool header_given = false;
      try {
        header_given = give_empty_header(files_, kTableFile, empty_table_header(p.fields, today()));
      } catch (const Error&) {
        s.count_known = false;  // the file is put back without a count
        throw;
      }
      observer_.table_taken(p, header, header_given);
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
      s.tells_cuts = observer_.observes_cuts();
      return p.step(phase::kSetTrap);
    }

    case phase::kSetTrap:
      trap_.set(p.handler_step, p.resume_point);
      return p.step(phase::kEndTest);

    case phase::kReopen:
      if (!p.close_at_end_test) close_all_or_raise();  // the lock on the table stays
      // The count goes to the file the records went to: the one still
      // locked, or none.
      reopen_for_conversion(files_, p.table_file, kTableFile);
      return p.step(phase::kStoreCount);

    case phase::kStoreCount: {
      // The records reach the disk before the count that takes them in, and
      // the count is stored whole, both bytes in one write, then flushed too:
      // a failure or a power cut leaves the old count or the new one. The
      // conversion has completed once that last flush succeeded; when the
      // write or the flush fails, the old count is put back (as far as the
      // disk lets it), so that the bell always means the count did not change.
      flush_table(files_, kTableFile);
      s.count_written = true;
      std::size_t written = 0;
      try {
        write_count(s.record_count, &written);
        flush_table(files_, kTableFile);
      } catch (const Error&) {
        // A write that took no byte left the old count where it was.
        if (written > 0) {
          try {
            write_count(s.stored_count);
            flush_table(files_, kTableFile);
          } catch (const Error&) {
            s.count_uncertain = true;
          }
        }
        throw;
      }
      s.count_written = false;
      return p.step(phase::kFinish);
    }

    case phase::kFinish:
      try {
        close_all_or_raise();
      } catch (const Error& error) {
        // The count is on disk: a close cannot undo the conversion.
        tell(error, step, p.handler_step, true);
        close_all_quietly();
      }
      files_.release_lock();
      observer_.completed(p, s.stored_count, s.record_count);
      console_.place_cursor(p.message_row, 1);
      console_.print_line(p.completion_message);
      return menu_step::kDrawMenu;

    default:
      // Only the steps above are ever reached.
      throw Error(err::kIllegalFunctionCall, site::kBuildString);
  }
}

int Program::record_loop_step(const Profile& p, int step) {
  ConversionState& s = state_;
  switch (step - p.first_step) {
    case phase::kEndTest:
      if (!reader().at_end(site::kEndTest)) return p.layout_step(0);
      return end_of_export(p);

    // The layout's actions, one step each: 250; 550; 750 to 756 (the
    // first reads the fields of them all).
    case phase::kRecord:
    case phase::kRecord + 1:
    case phase::kRecord + 2:
    case phase::kRecord + 3:
    case phase::kRecord + 4:
    case phase::kRecord + 5:
    case phase::kLastRecord:
      return record_step(p, static_cast<std::size_t>(step - p.layout_step(0)));

    case phase::kFlag:
      s.batch.current()[0] = ' ';  // the deletion flag of a live record
      return p.step(phase::kWrite);

    case phase::kWrite:
      // The record joins the batch; a full batch is written with one call.
      s.batch.end_record();
      if (s.batch.full()) {
        if (const auto failed = write_batch(p)) throw *failed;
      }
      return p.step(phase::kLoop);

    case phase::kLoop:
      console_.between_records();  // a resize, or a stop and a continue, shows; typed keys are read
      return p.step(phase::kEndTest);

    default:
      // Only the steps above are ever reached.
      throw Error(err::kIllegalFunctionCall, site::kBuildString);
  }
}

int Program::end_of_export(const Profile& p) {
  // The records collected go out before the export is let go; a failure is
  // the record write step's.
  if (const auto failed = write_batch(p)) throw Failure{*failed, p.step(phase::kWrite)};
  if (p.close_at_end_test) close_all_or_raise();
  return p.step(phase::kReopen);
}

int Program::record_step(const Profile& p, std::size_t action) {
  // A layout shorter than the step range has no such step.
  if (action >= p.layout.size()) throw Error(err::kIllegalFunctionCall, site::kBuildString);
  ConversionState& s = state_;
  if (action != 0) {
    read_into_record(s.plan.reads[action]);
    return action + 1 < p.layout.size() ? p.layout_step(action + 1) : p.step(phase::kFlag);
  }
  // Where the record begins in the export, for a failure to tell.
  const std::uint64_t counted = static_cast<std::uint64_t>(s.record_count) + s.batch.records();
  FieldReader& export_reader = reader();
  export_reader.mark_record();
  s.place = {counted - static_cast<std::uint64_t>(s.stored_count) + 1, 0, 0, s.plan.fields_per_record,
             export_reader.position()};
  // A table counts at most 65535 records: the record that would pass that
  // is refused before anything of it is read.
  check_record_ceiling(counted);
  s.batch.begin_record();
  // The layout's actions follow one another with nothing between them, so
  // the first reads the fields of them all; a failure is handed on as the
  // error of the action whose field was being read, as if it had come in
  // that action's own step.
  const auto failed_step = [&] {
    return p.layout_step(s.place.field == 0 ? 0 : s.plan.action_of[s.place.field - 1]);
  };
  try {
    read_into_record(s.plan.fields);
  } catch (const Error& error) {
    throw Failure{error, failed_step()};
  } catch (const std::bad_alloc&) {
    throw Failure{Error(err::kOutOfStringSpace, site::kBuildString), failed_step()};
  }
  return p.step(phase::kFlag);
}

void Program::read_into_record(std::span<const FieldPlace> fields) {
  ConversionState& s = state_;
  char* record = s.batch.current();
  if (!s.tells_cuts) {
    read_fields(reader(), fields, s.place.field, [record](const FieldPlace& place, std::string_view field) {
      copy_field(record, place, field);
    });
  } else {
    read_fields(reader(), fields, s.place.field, [&](const FieldPlace& place, std::string_view field) {
      copy_field(record, place, field);
      if (place.width > 0 && field.size() > place.width) observer_.field_cut(s.place.record, place, field.size());
    });
  }
}

void Program::write_count(long count, std::size_t* written) {
  const long high = count / 256;
  const long low = count - 256 * high;
  const char bytes[2] = {static_cast<char>(low), static_cast<char>(high)};
  write_run(files_, kTableFile, kCountPosition, std::string_view(bytes, sizeof bytes), written);
}

std::optional<Error> Program::write_batch(const Profile& p) {
  ConversionState& s = state_;
  if (s.batch.records() == 0) return std::nullopt;
  std::size_t written = 0;
  std::optional<Error> failed;
  try {
    write_run(files_, kTableFile, s.write_position + 1, s.batch.bytes(), &written);
  } catch (const Error& error) {
    failed = error;
  }
  // A record counts once all of its bytes are confirmed; the rest of a
  // record cut short stays in the table uncounted.
  const std::size_t whole = written / s.batch.record_length();
  s.batch.clear();
  s.write_position += static_cast<std::int64_t>(whole) * p.record_length;
  s.record_count += static_cast<long>(whole);
  if (!p.progress_mark.empty()) {
    for (std::size_t k = 0; k < whole; ++k) console_.print_text(p.progress_mark);
  }
  return failed;
}

Program::Failure Program::after_writing_batch(const Failure& failure) {
  const Profile* profile = state_.selected;
  if (profile == nullptr || state_.batch.records() == 0) return failure;
  if (const auto failed = write_batch(*profile)) return {*failed, profile->step(phase::kWrite)};
  return failure;
}

FieldReader& Program::reader() {
  if (reader_ == nullptr) reader_ = &export_reader(files_, kExportFile, site::kEndTest);
  return *reader_;
}

void Program::close_all_or_raise() {
  reader_ = nullptr;
  files_.close_all_or_raise();
}

void Program::close_all_quietly() noexcept {
  reader_ = nullptr;
  files_.close_all_quietly();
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
  if (failed == &profile && resumes_at_finishing(profile, trap_.error_step())) return resume_point;
  close_all_quietly();
  return menu_step::kDrawMenu;
}

}  // namespace kestrand
