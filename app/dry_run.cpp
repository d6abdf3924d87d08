#include "app/dry_run.h"

#include <fcntl.h>

#include <array>
#include <cerrno>

#include "app/record_reader.h"
#include "app/sites.h"
#include "errors/catalogue.h"
#include "errors/exit_status.h"
#include "files/file_handle.h"
#include "files/names.h"
#include "files/open_files.h"
#include "files/system_calls.h"
#include "tablefile/table_file.h"
#include "textin/field_reader.h"
#include "textin/text_reader.h"

namespace kestrand {

namespace {

constexpr int kExportFile = 1;
constexpr int kTableFile = 2;

// A conversion whose trap resumes at the menu (CUSTOMER) stores no count
// after the bell; the others store the count of the records written.
bool stores_count_after_bell(const Profile& profile) { return profile.resume_point != menu_step::kDrawMenu; }

std::string quoted_message(int number) { return "\"" + std::string(catalogue::message(number)) + "\""; }

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the whole file at `path` in blocks through `scan`. Failures to read
// end the scan quietly: the conversion's own reading reports them.
void scan_file(const std::string& path, ByteScan& scan) {
  FileHandle handle = open_handle(path, O_RDONLY);
  if (!handle) return;
  std::array<unsigned char, 64 * 1024> block;
  for (;;) {
    const ssize_t got = sys::read(handle.fd(), block.data(), block.size());
    if (got <= 0) return;
    scan.feed(block.data(), static_cast<std::size_t>(got));
  }
}

// The table's header, read only, through the open and the checks the
// conversion's open step makes, and whether another run holds it now.
void read_table(const Profile& profile, ConversionCheck& check) {
  OpenFiles files;
  try {
    check.table_present = open_to_inspect(files, profile.table_file, kTableFile);
  } catch (const Error& e) {
    check.table_present = true;
    check.table_error = e.number();
    return;
  }
  if (!check.table_present) return;
  try {
    check.header = read_table_header(files, kTableFile);
  } catch (const Error& e) {
    check.table_error = e.number();
    return;
  }
  check.refusal = table_refusal(check.header, profile.header_length, profile.record_length);
  // Another run converting into the table now would refuse this one.
  check.held_by_another = held_by_another(files, kTableFile);
}

// Counts the fields of a record as they are read, and keeps those that are
// longer than the width they keep.
class CutCounter final : public FieldObserver {
 public:
  void start(std::uint64_t record) {
    record_ = record;
    fields_ = 0;
    cuts_.clear();
  }
  void field_read(const FieldPlace& place, std::size_t length) override {
    fields_ = place.field;
    if (place.width > 0 && length > place.width) cuts_.push_back({record_, place.field, length, place.width});
  }
  // The field being read when reading stopped.
  std::size_t stop_field() const noexcept { return fields_ + 1; }
  const std::vector<RecordPreview::Cut>& cuts() const noexcept { return cuts_; }

 private:
  std::uint64_t record_ = 0;
  std::size_t fields_ = 0;
  std::vector<RecordPreview::Cut> cuts_;  // of the record being read
};

}  // namespace

void ByteScan::feed(const unsigned char* bytes, std::size_t size) noexcept {
  for (std::size_t i = 0; i < size; ++i) {
    if (mark_seen) {
      after_mark += size - i;
      return;
    }
    const unsigned char b = bytes[i];
    ++offset_;
    switch (b) {
      case 0x0A:
        if (!after_cr_ && lone_lfs++ == 0) first_lone_lf_line = line_;
        ++line_;
        after_cr_ = false;
        continue;
      case 0x0D:
        if (after_cr_) ++line_;  // the CR before ended a line by itself
        after_cr_ = true;
        continue;
      default:
        break;
    }
    if (after_cr_) ++line_;
    after_cr_ = false;
    if (b == 0x00) {
      if (nuls++ == 0) first_nul_line = line_;
    } else if (b == FieldReader::kEndOfFileMark) {
      mark_seen = true;
      mark_line = line_;
    } else if (b != ' ' && b != '\t') {
      end_of_text = offset_;
    }
  }
}

RecordPreview preview_records(FieldReader& reader, const RecordPlan& plan, std::uint64_t stored,
                              std::uint64_t end_of_text) {
  RecordPreview r;
  r.fields_per_record = plan.fields_per_record;
  CutCounter counter;
  for (;;) {
    const std::uint64_t record = r.records + 1;
    try {
      if (reader.at_end(site::kEndTest)) return r;
    } catch (const Error& e) {
      r.end = RecordPreview::End::ReadFailure;
      r.error = e.number();
      r.stop_record = record;
      return r;
    }
    const std::uint64_t start = reader.position();
    counter.start(record);
    try {
      read_record(reader, plan, stored + r.records, nullptr, &counter);
    } catch (const Error& e) {
      r.error = e.number();
      r.stop_record = record;
      if (e.site() == site::kRecordCount) {
        r.end = RecordPreview::End::Ceiling;
        return r;
      }
      r.stop_field = counter.stop_field();
      if (e.number() == err::kInputPastEndOfFile) {
        r.end = start >= end_of_text ? RecordPreview::End::EmptyTail : RecordPreview::End::InsideRecord;
      } else if (e.number() == err::kIllegalFunctionCall || e.number() == err::kOutOfStringSpace) {
        r.end = RecordPreview::End::FieldTooLong;
      } else {
        r.end = RecordPreview::End::ReadFailure;
      }
      return r;
    }
    ++r.records;
    r.cuts += counter.cuts().size();
    for (const auto& cut : counter.cuts()) {
      if (r.first_cuts.size() < RecordPreview::kCutsShown) r.first_cuts.push_back(cut);
    }
  }
}

bool ConversionCheck::reaches_records() const noexcept {
  return export_error == 0 && table_error == 0 && refusal == 0 && !held_by_another;
}

bool ConversionCheck::clean() const noexcept {
  return reaches_records() && records.end == RecordPreview::End::Clean;
}

bool ConversionCheck::troubled() const noexcept { return export_error != err::kFileNotFound && !clean(); }

ConversionCheck check_conversion(const Profile& profile) {
  ConversionCheck check;
  check.profile = &profile;
  read_table(profile, check);

  OpenFiles files;
  try {
    open_for_reading(files, profile.text_export, kExportFile);
  } catch (const Error& e) {
    check.export_error = e.number();
    return check;
  }
  scan_file(resolve_name(profile.text_export), check.bytes);
  if (!check.reaches_records()) return check;

  const RecordPlan plan = plan_record(profile, loaded_widths(profile));
  FieldReader& reader = export_reader(files, kExportFile, site::kEndTest);
  check.records = preview_records(reader, plan, check.header.count, check.bytes.end_of_text);
  return check;
}

std::string describe(const ConversionCheck& c) {
  const Profile& p = *c.profile;
  std::string out = std::string(p.table_file.substr(0, p.table_file.find('.'))) + ": " +
                    std::string(p.text_export) + " into " + std::string(p.table_file) + "\n";
  auto line = [&out](const std::string& text) { out += "  " + text + "\n"; };
  const std::string table(p.table_file);
  const std::uint64_t stored = c.header.count;

  if (c.export_error != 0) {
    line(std::string(p.text_export) + (c.export_error == err::kFileNotFound ? " is missing" : " cannot be read") +
         ": the conversion would stop at once with " + quoted_message(c.export_error) + "; nothing is written");
    return out;
  }
  if (c.table_error != 0) {
    line(table + " cannot be opened: the conversion would stop with " + quoted_message(c.table_error) +
         "; nothing is written");
  } else if (!c.table_present) {
    line(table + " is missing: the conversion creates it empty, with no header (start from the empty table in "
                 "examples/)");
  }
  if (c.refusal == err::kBadFileMode) {
    line("refused: " + table + " has another table's layout (a header of " + std::to_string(c.header.header_length) +
         " bytes and records of " + std::to_string(c.header.record_length) + ", not " +
         std::to_string(p.header_length) + " and " + std::to_string(p.record_length) +
         "); nothing is written (" + quoted_message(c.refusal) + ")");
  } else if (c.refusal != 0) {
    line("refused: " + table + " already counts " + std::to_string(stored) +
         " records, more than 65,535; nothing is written (" + quoted_message(c.refusal) + ")");
  } else if (c.held_by_another) {
    line("refused: another program holds " + table + " now; a conversion would stop with " +
         quoted_message(err::kPermissionDenied) + " until it is done");
  }

  if (c.reaches_records()) {
    const RecordPreview& r = c.records;
    const bool clean = r.end == RecordPreview::End::Clean;
    const std::string written = "would write " + plural(r.records, "record", "records");
    if (clean || stores_count_after_bell(p)) {
      line(written + "; the table's count goes from " + std::to_string(stored) + " to " +
           std::to_string(stored + r.records));
    } else {
      line(written + " but store no count after the bell: the table's count stays " + std::to_string(stored));
    }
    const std::string record = "record " + std::to_string(r.stop_record);
    switch (r.end) {
      case RecordPreview::End::Clean:
        line("ends cleanly");
        break;
      case RecordPreview::End::InsideRecord:
        line("ends early, with the bell: the export ends inside " + record + ", after " +
             plural(r.stop_field - 1, "field", "fields") + " of its " + std::to_string(r.fields_per_record) + " (" +
             quoted_message(r.error) + ")");
        break;
      case RecordPreview::End::EmptyTail:
        line("ends early, with the bell: a blank line or blanks after the last record (" + quoted_message(r.error) +
             ")");
        break;
      case RecordPreview::End::FieldTooLong:
        line("ends early, with the bell: a field too long to read, at " + record + ", field " +
             std::to_string(r.stop_field) + " (" + quoted_message(r.error) + ")");
        break;
      case RecordPreview::End::Ceiling:
        line("ends early, with the bell: the table would pass 65,535 records at " + record + " (" +
             quoted_message(r.error) + ")");
        break;
      case RecordPreview::End::ReadFailure:
        line("ends early, with the bell: reading the export fails at " + record + " (" + quoted_message(r.error) +
             ")");
        break;
    }
    if (r.cuts > 0) {
      std::string text = r.cuts == 1 ? "1 field is longer than its width and would be cut:"
                                     : std::to_string(r.cuts) + " fields are longer than their width and would be cut:";
      for (std::size_t i = 0; i < r.first_cuts.size(); ++i) {
        const auto& cut = r.first_cuts[i];
        text += (i == 0 ? " " : ", ") + std::string("record ") + std::to_string(cut.record) + " field " +
                std::to_string(cut.field) + " (length " + std::to_string(cut.length) + " > width " +
                std::to_string(cut.width) + ")";
      }
      if (r.cuts > r.first_cuts.size()) text += ", ...";
      line("note: " + text);
    }
  }

  const ByteScan& b = c.bytes;
  if (b.lone_lfs > 0) {
    line("note: " + plural(b.lone_lfs, "line end is", "line ends are") + " a LF alone, the first at line " +
         std::to_string(b.first_lone_lf_line) + "; a LF alone does not end a field (the export needs CR LF)");
  }
  if (b.nuls > 0) {
    line("note: " + plural(b.nuls, "NUL byte", "NUL bytes") + ", the first at line " +
         std::to_string(b.first_nul_line) + "; NUL bytes are dropped");
  }
  if (b.mark_seen && b.after_mark > 0) {
    line("note: an end-of-file mark (byte 26) at line " + std::to_string(b.mark_line) + " ends the export; the " +
         plural(b.after_mark, "byte", "bytes") + " after it are never read");
  }
  return out;
}

std::string describe_all(const std::vector<ConversionCheck>& checks) {
  std::string out;
  std::size_t present = 0;
  std::size_t troubled = 0;
  for (const ConversionCheck& c : checks) {
    out += describe(c);
    if (c.export_error == err::kFileNotFound) continue;
    ++present;
    if (c.troubled()) ++troubled;
  }
  if (present == 0) {
    out += "No export to convert here.\n";
  } else if (troubled == 0) {
    out += present == 1 ? "The export would convert cleanly.\n"
                        : "All " + std::to_string(present) + " exports would convert cleanly.\n";
  } else {
    out += plural(troubled, "export", "exports") + " of " + std::to_string(present) +
           " would end early or be refused.\n";
  }
  return out;
}

int run_check(std::string& report) {
  std::vector<ConversionCheck> checks;
  for (const Profile* profile : kProfiles) checks.push_back(check_conversion(*profile));
  report = describe_all(checks);
  for (const ConversionCheck& c : checks) {
    if (c.troubled()) return kExitEndedEarly;
  }
  return kExitNormal;
}

}  // namespace kestrand
