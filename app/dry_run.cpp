#include "app/dry_run.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "app/record_reader.h"
#include "app/sites.h"
#include "errors/catalogue.h"
#include "errors/exit_status.h"
#include "files/errno_map.h"
#include "files/file_handle.h"
#include "files/names.h"
#include "files/open_files.h"
#include "files/system_calls.h"
#include "tablefile/sites.h"
#include "tablefile/table_file.h"
#include "textin/field_reader.h"
#include "textin/text_reader.h"

namespace kestrand {

namespace {

constexpr int kExportFile = 1;
constexpr int kTableFile = 2;


std::string quoted_message(int number) {
  std::string quoted = "\"";
  quoted += catalogue::message(number);
  quoted += '"';
  return quoted;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The export's bytes, read once: every block the field reader takes also
// goes through the byte scan, and what the reader leaves is scanned on its
// own when the whole export must be known.
class ScannedSource final : public BlockSource {
 public:
  ScannedSource(FileHandle handle, ByteScan& scan) noexcept : handle_(std::move(handle)), scan_(scan) {}

  std::size_t read_block(unsigned char* into, std::size_t capacity, Site where) override {
    if (ended_) return 0;
    const ssize_t got = sys::read(handle_.fd(), into, capacity);
    if (got < 0) throw system_error(errno, FsAction::Read, where);
    if (got == 0) ended_ = true;
    scan_.feed(into, static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
  }

  // Scans the rest of the export. Read failures end it quietly: the
  // reader's own reading reports them.
  void drain() noexcept {
    std::array<unsigned char, 64 * 1024> block;
    try {
      while (read_block(block.data(), block.size(), site::kEndTest) > 0) {
      }
    } catch (const Error&) {
      ended_ = true;
    }
  }

 private:
  FileHandle handle_;
  ByteScan& scan_;
  bool ended_ = false;
};

// The name a conversion takes for `name`, and the names that make it
// ambiguous when none is taken.
void find_name(std::string_view name, std::string& found, std::vector<std::string>& ambiguous) {
  found = resolve_name(name);
  ambiguous = ambiguous_matches(name);
}

// The table as the conversion's open step meets it: its open, its lock, its
// header and its layout, and whether it may be written, up to the first
// refusal.
void read_table(const Profile& profile, ConversionCheck& check) {
  OpenFiles files;
  try {
    check.table_present = open_to_inspect(files, profile.table_file, kTableFile);
    if (!check.table_present) return;
    // Another run converting into the table now would refuse this one,
    // before its header is read.
    check_lockable(files, kTableFile);
    check.table_empty = without_a_byte(files, kTableFile);
    check.header = read_table_header(files, kTableFile);
    check.header_read = true;
    if (const int refusal = table_refusal(check.header, profile.header_length, profile.record_length)) {
      throw Error(refusal, site::kTableHeader);
    }
    require_writable(files, kTableFile);
  } catch (const Error& e) {
    check.refusal = e.number();
    check.refusal_site = e.site();
    check.refusal_cause = e.cause();
  }
}

// Counts the fields of a record as they are read, and keeps those that are
// longer than the width they keep.
class CutCounter {
 public:
  void start(std::uint64_t record) {
    record_ = record;
    fields_ = 0;
    cuts_.clear();
  }
  void field_read(const FieldPlace& place, std::size_t length) {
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
                              const std::function<std::uint64_t()>& end_of_text) {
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
      read_record(reader, plan, stored + r.records, [&counter](const FieldPlace& place, std::string_view field) {
        counter.field_read(place, field.size());
      });
    } catch (const Error& e) {
      r.error = e.number();
      r.stop_record = record;
      if (e.site() == site::kRecordCount) {
        r.end = RecordPreview::End::Ceiling;
        return r;
      }
      r.stop_field = counter.stop_field();
      if (e.number() == err::kInputPastEndOfFile) {
        r.end = start >= end_of_text() ? RecordPreview::End::EmptyTail : RecordPreview::End::InsideRecord;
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
  return export_error == 0 && !export_unread && refusal == 0;
}

bool ConversionCheck::clean() const noexcept {
  return export_error == 0 && refusal == 0 && (export_unread || records.end == RecordPreview::End::Clean);
}

bool ConversionCheck::troubled() const noexcept { return !export_missing() && !clean(); }

ConversionCheck check_conversion(const Profile& profile) {
  ConversionCheck check;
  check.profile = &profile;
  find_name(profile.text_export, check.export_name, check.export_ambiguous);
  find_name(profile.table_file, check.table_name, check.table_ambiguous);

  // A FIFO would hold the dry run until a producer writes to it, and what it
  // reads is gone for the conversion; a device may never end.
  struct stat st {};
  if (sys::stat(check.export_name, st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    check.export_unread = true;
  } else {
    OpenFiles files;
    try {
      open_for_reading(files, profile.text_export, kExportFile);
    } catch (const Error& e) {
      check.export_error = e.number();
      check.export_cause = e.cause();
      return check;
    }
  }
  read_table(profile, check);
  if (!check.reaches_records()) return check;

  FileHandle handle = open_handle(check.export_name, O_RDONLY | O_NONBLOCK);
  if (!handle) {
    check.export_error = system_error(errno, FsAction::OpenInput, site::kOpenForReading).number();
    check.export_cause = errno;
    return check;
  }
  ScannedSource source(std::move(handle), check.bytes);
  FieldReader reader(source);
  const RecordPlan plan = plan_record(profile, loaded_widths(profile));
  const auto end_of_text = [&source, &check]() {
    source.drain();
    return check.bytes.end_of_text;
  };
  check.records = preview_records(reader, plan, check.header.count, end_of_text);
  source.drain();  // the notes speak of the whole export
  return check;
}

namespace {

constexpr std::size_t kColumns = 80;

// Adds `text` as lines of at most kColumns columns: the first indented by
// two blanks, the rest by four. Words longer than a line stand alone.
void wrapped(std::string& out, const std::string& text) {
  std::string line = "  ";
  std::size_t at = 0;
  bool first_word = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!first_word && line.size() + 1 + word.size() > kColumns) {
      out += line + "\n";
      line = "    " + word;
    } else {
      if (!first_word) line += ' ';
      line += word;
    }
    first_word = false;
  }
  out += line + "\n";
}

std::string reason_of(int cause) { return cause != 0 ? std::string(" (") + std::strerror(cause) + ")" : ""; }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return out;
}

// Why the table would refuse the conversion at its open step, and what to do.
std::pair<std::string, std::string> table_refusal_text(const ConversionCheck& c) {
  const Profile& p = *c.profile;
  const std::string table = c.table_name;
  const std::string stop = "a conversion would stop at its open step (" + std::to_string(p.step(phase::kOpenTable)) +
                           ") with " + quoted_message(c.refusal) + "; nothing is written";
  const std::string empty_table = "examples/" + std::string(p.table_file);
  const Site at = c.refusal_site;
  if (at == site::kTableHeader && c.refusal == err::kBadFileMode) {
    return {"refused: " + table + " has another table's layout (a header of " +
                std::to_string(c.header.header_length) + " bytes and records of " +
                std::to_string(c.header.record_length) + ", not " + std::to_string(p.header_length) + " and " +
                std::to_string(p.record_length) + "); " + stop,
            "put the " + std::string(p.table_file) + " table in its place (an empty one is " + empty_table + ")"};
  }
  if (at == site::kTableHeader) {
    return {"refused: " + table + " already counts " + std::to_string(c.header.count) +
                " records, more than 65,535; " + stop,
            "start a new table from " + empty_table};
  }
  if (at == site::kOpenForByteAccess && c.refusal == err::kPermissionDenied && c.refusal_cause == EAGAIN) {
    return {"refused: another program holds " + table + " locked now; " + stop,
            "wait until the other program is done with it"};
  }
  if (at == site::kLockTable) {
    return {"refused: " + table + " cannot be locked here" + reason_of(c.refusal_cause) +
                ", and a conversion never runs unlocked; " + stop,
            "convert on a file system that takes POSIX record locks (a local disk)"};
  }
  if (at == site::kWriteAccess) {
    return {"refused: " + table + " may only be read" + reason_of(c.refusal_cause) + "; " + stop,
            "make " + table + " writable for this user, on a file system mounted for writing"};
  }
  if (at == site::kCreateTable && c.refusal_cause == ENOENT) {
    return {"refused: " + table + " is a symbolic link to a missing file, which a conversion does not create; " +
                stop,
            "point the link at the table, or remove it"};
  }
  if (at == site::kCreateTable) {
    return {"refused: " + table + " is missing and cannot be created here" + reason_of(c.refusal_cause) + "; " +
                stop,
            "put an empty table there (" + empty_table + "), or allow creating files in this directory"};
  }
  if (at == site::kReadByte && c.refusal_cause == ESPIPE) {
    return {"refused: " + table + " is a FIFO or a device, not a table file; " + stop,
            "put a table file under that name (an empty one is " + empty_table + ")"};
  }
  if (at == site::kReadByte) {
    return {"refused: " + table + " cannot be read" + reason_of(c.refusal_cause) + "; " + stop,
            "put a table file under that name (an empty one is " + empty_table + ")"};
  }
  return {"refused: " + table + " cannot be opened" + reason_of(c.refusal_cause) + "; " + stop,
          "make " + table + " a table file this user may read and write"};
}

}  // namespace

std::string describe(const ConversionCheck& c) {
  const Profile& p = *c.profile;
  std::string out = std::string(p.name()) + ": " + c.export_name + " into " +
                    c.table_name + "\n";
  auto line = [&out](const std::string& text) { wrapped(out, text); };
  auto remedy = [&out](const std::string& text) { wrapped(out, "what to do: " + text); };
  const std::uint64_t stored = c.header.count;
  const std::string nothing = "; nothing is written";

  if (c.export_error != 0) {
    const std::string stop = ": the conversion would stop at once with " + quoted_message(c.export_error) + nothing;
    if (!c.export_ambiguous.empty()) {
      line(std::string(p.text_export) + " is ambiguous: " + joined(c.export_ambiguous) +
           " differ from it only in case, so none is taken" + stop);
      remedy("rename the export to convert " + std::string(p.text_export) + ", or remove the others");
    } else if (c.export_missing()) {
      line(std::string(p.text_export) + " is missing" + stop);
    } else {
      line(c.export_name + " cannot be read" + reason_of(c.export_cause) + stop);
      remedy("make " + c.export_name + " a file this user may read");
    }
    return out;
  }

  if (c.refusal != 0) {
    const auto [why, what] = table_refusal_text(c);
    line(why);
    remedy(what);
  } else if (!c.table_present) {
    if (!c.table_ambiguous.empty()) {
      line(std::string(p.table_file) + " is ambiguous: " + joined(c.table_ambiguous) +
           " differ from it only in case, so none is taken and the conversion creates " + std::string(p.table_file) +
           " as the empty table in examples/, dated today");
    } else {
      line(std::string(p.table_file) + " is missing: the conversion creates it as the empty table in examples/, " +
           "dated today");
    }
  } else if (c.table_empty) {
    line(c.table_name + " holds no byte: the conversion writes the header of the empty table in examples/ into " +
         "it, dated today");
  }

  if (c.export_unread) {
    line("note: " + c.export_name + " is a FIFO (or a device): left unread, so that its records stay for the " +
         "conversion; what they hold is not checked");
  }

  if (c.reaches_records()) {
    const RecordPreview& r = c.records;
    const bool clean = r.end == RecordPreview::End::Clean;
    const std::string written = "would write " + plural(r.records, "record", "records");
    if (clean || p.stores_after_record_error()) {
      line(written + "; the table's count goes from " + std::to_string(stored) + " to " +
           std::to_string(stored + r.records));
    } else if (r.records == 0) {
      line(written + "; the table's count stays " + std::to_string(stored));
    } else {
      line(written + " but store no count after the bell: the table's count stays " + std::to_string(stored) +
           ", and the next conversion writes over " + (r.records == 1 ? "that record" : "those records"));
    }
    const std::string record = "record " + std::to_string(r.stop_record);
    const std::string field = (p.fields.size() != r.fields_per_record ? "export field " : "field ");
    switch (r.end) {
      case RecordPreview::End::Clean:
        line("ends cleanly");
        break;
      case RecordPreview::End::InsideRecord:
        line("ends early, with the bell: the export ends inside " + record + ", after " +
             plural(r.stop_field - 1, "field", "fields") + " of its " + std::to_string(r.fields_per_record) + " (" +
             quoted_message(r.error) + ")");
        // Line ends that are a LF alone shift every field: their remedy, below, is the one.
        if (c.bytes.lone_lfs == 0) remedy("complete " + record + " of the export, or remove it");
        break;
      case RecordPreview::End::EmptyTail:
        line("ends early, with the bell: a blank line or blanks after the last record (" + quoted_message(r.error) +
             ")");
        remedy("remove the blank line (or blanks) at the end of the export");
        break;
      case RecordPreview::End::FieldTooLong:
        line("ends early, with the bell: a field too long to read, at " + record + ", " + field +
             std::to_string(r.stop_field) + " (" + quoted_message(r.error) + ")");
        remedy("shorten that field to at most 32,717 bytes");
        break;
      case RecordPreview::End::Ceiling:
        line("ends early, with the bell: the table would pass 65,535 records at " + record + " (" +
             quoted_message(r.error) + ")");
        remedy("convert the rest into a new table, started from examples/" + std::string(p.table_file));
        break;
      case RecordPreview::End::ReadFailure:
        line("ends early, with the bell: reading the export fails at " + record + " (" + quoted_message(r.error) +
             ")");
        remedy("copy the export to a sound disk and convert it there");
        break;
    }
    if (r.cuts > 0) {
      std::string text = r.cuts == 1 ? "1 field is longer than its width and would be cut"
                                     : std::to_string(r.cuts) + " fields are longer than their width and would be cut";
      if (p.fields.size() != r.fields_per_record) {
        text += " (field numbers count the export's " + std::to_string(r.fields_per_record) + " fields per record)";
      }
      text += ":";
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
    remedy("save the export with CR LF line ends");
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
  std::size_t unread = 0;
  for (const ConversionCheck& c : checks) {
    out += describe(c);
    if (c.export_missing()) continue;
    ++present;
    if (c.troubled()) ++troubled;
    else if (c.export_unread) ++unread;
  }
  if (present == 0) {
    out += "No export to convert here (\"File not found\").\n";
  } else if (troubled == 0 && unread == 0) {
    out += present == 1 ? "The export would convert cleanly.\n"
                        : "All " + std::to_string(present) + " exports would convert cleanly.\n";
  } else if (troubled == 0) {
    out += "Nothing would refuse the " + plural(present, "export", "exports") + "; " +
           plural(unread, "export was", "exports were") + " left unread.\n";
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
  bool any = false;
  for (const ConversionCheck& c : checks) {
    if (c.troubled()) return kExitEndedEarly;
    any = any || !c.export_missing();
  }
  // With no export at all, every conversion stops with "File not found".
  return any ? kExitNormal : kExitEndedEarly;
}

int run_check_keys(std::string_view /*keys*/, std::string& report) { return run_check(report); }

}  // namespace kestrand
