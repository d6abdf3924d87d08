#include "app/dry_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/console_port.h"
#include "app/program.h"
#include "app/sites.h"
#include "errors/catalogue.h"
#include "errors/exit_status.h"
#include "files/dry_calls.h"
#include "files/names.h"
#include "files/open_files.h"
#include "files/system_calls.h"
#include "textin/field_reader.h"
#include "textin/sites.h"

namespace kestrand {

namespace {

// The bits set in `m`, which holds few: one step per bit, no table and no
// call.
std::uint64_t count_sparse(std::uint64_t m) noexcept {
  std::uint64_t n = 0;
  for (; m != 0; m &= m - 1) ++n;
  return n;
}

#if defined(__SSE2__)

// The bytes of a 64-byte chunk, one bit each.
class Chunk {
 public:
  explicit Chunk(const unsigned char* bytes) noexcept {
    for (int k = 0; k < 4; ++k) v_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes) + k);
  }

  // Bytes below 0x20: CR, LF, NUL, the mark, the tab and the other control
  // bytes (a byte whose unsigned minimum with 0x1F is itself).
  std::uint64_t controls() const noexcept {
    const __m128i top = _mm_set1_epi8(0x1F);
    return bits([&](__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, top), v); });
  }
  std::uint64_t equal(char b) const noexcept {
    const __m128i each = _mm_set1_epi8(b);
    return bits([&](__m128i v) { return _mm_cmpeq_epi8(v, each); });
  }

 private:
  template <class Test>
  std::uint64_t bits(Test test) const noexcept {
    std::uint64_t all = 0;
    for (int k = 0; k < 4; ++k) {
      all |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(test(v_[k])))) << (16 * k);
    }
    return all;
  }

  __m128i v_[4];
};

#endif

}  // namespace

void ByteScan::feed(const unsigned char* bytes, std::size_t size) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixty-four bytes at a time, what step() would do to each told from the
  // bits of the bytes that matter; a chunk holding the mark goes byte by
  // byte.
  for (; i + 64 <= size && !mark_seen; i += 64) {
    const Chunk chunk(bytes + i);
    const std::uint64_t blanks = chunk.equal(' ');
    if (chunk.controls() == 0) {
      // No line end, NUL or mark: only where the text ends can change.
      if (after_cr_) ++line_;  // the CR before ended a line by itself
      after_cr_ = false;
      if (blanks != ~std::uint64_t{0}) end_of_text = offset_ + 64 - static_cast<std::uint64_t>(std::countl_zero(~blanks));
      offset_ += 64;
      continue;
    }
    if (chunk.equal(static_cast<char>(FieldReader::kEndOfFileMark)) != 0) {
      std::size_t k = i;
      while (k < i + 64 && !mark_seen) step(bytes[k++]);
      if (mark_seen) {
        after_mark += size - k;
        return;
      }
      continue;
    }
    const std::uint64_t lfs = chunk.equal('\n');
    const std::uint64_t crs = chunk.equal('\r');
    const std::uint64_t nuls_here = chunk.equal('\0');
    // Bit q set where byte q follows a CR. Each LF adds a line once it is
    // passed; a CR's line end is added at the byte after it, unless that
    // is the LF that ends the same line.
    const std::uint64_t after_cr = (crs << 1) | static_cast<std::uint64_t>(after_cr_);
    const std::uint64_t at_lf = lfs;
    const std::uint64_t at_next = after_cr & ~lfs;
    // The line a byte at q stands on, as step() has it when it meets q.
    const auto line_at = [&](int q) {
      const std::uint64_t before = (std::uint64_t{1} << q) - 1;
      return line_ + count_sparse(at_lf & before) + count_sparse(at_next & (before | std::uint64_t{1} << q));
    };
    if (const std::uint64_t lone = lfs & ~after_cr; lone != 0) {
      if (lone_lfs == 0) first_lone_lf_line = line_at(std::countr_zero(lone));
      lone_lfs += count_sparse(lone);
    }
    if (nuls_here != 0) {
      if (nuls == 0) first_nul_line = line_at(std::countr_zero(nuls_here));
      nuls += count_sparse(nuls_here);
    }
    const std::uint64_t text = ~(blanks | chunk.equal('\t') | lfs | crs | nuls_here);
    if (text != 0) end_of_text = offset_ + 64 - static_cast<std::uint64_t>(std::countl_zero(text));
    line_ += count_sparse(at_lf) + count_sparse(at_next);
    after_cr_ = (crs >> 63) != 0;
    offset_ += 64;
  }
#endif
  for (; i < size; ++i) {
    if (mark_seen) {
      after_mark += size - i;
      return;
    }
    step(bytes[i]);
  }
}

void ByteScan::step(unsigned char b) noexcept {
  ++offset_;
  if (b == 0x0A) {
    if (!after_cr_ && lone_lfs++ == 0) first_lone_lf_line = line_;
    ++line_;
    after_cr_ = false;
    return;
  }
  if (b == 0x0D) {
    if (after_cr_) ++line_;  // the CR before ended a line by itself
    after_cr_ = true;
    return;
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

const FailureTold* ConversionStory::export_refusal() const noexcept {
  for (const FailureTold& told : failures) {
    if (told.facts.stage == Stage::Opening && told.facts.error.site() == site::kOpenForReading) return &told;
  }
  return nullptr;
}

const FailureTold* ConversionStory::table_refusal() const noexcept {
  for (const FailureTold& told : failures) {
    if (told.facts.stage == Stage::Opening && concerned_file(told.facts) != Concerns::Export) return &told;
  }
  return nullptr;
}

bool ConversionStory::export_missing() const noexcept {
  const FailureTold* refusal = export_refusal();
  return refusal != nullptr && refusal->facts.error.why() == Why::Missing;
}

bool ConversionStory::clean() const noexcept { return failures.empty() && completed; }

namespace {

// Follows a dry run: one story per conversion, its files as found, what it
// was told, the fields cut and the export's bytes as they were read.
class StoryTeller final : public RunObserver {
 public:
  StoryTeller(DryCalls& calls, std::vector<ConversionStory>& stories) : calls_(calls), stories_(stories) {
    calls_.watch_reads([this](const unsigned char* bytes, std::size_t size) {
      if (!stories_.empty()) stories_.back().bytes.feed(bytes, size);
    });
  }

  void conversion_began(const Profile& p) override {
    take_unread();
    ConversionStory& story = stories_.emplace_back();
    story.profile = &p;
    story.key = p.key.front();
    story.export_name = resolve_name(p.text_export);
    story.table_name = resolve_name(p.table_file);
    story.table_ambiguous = ambiguous_matches(p.table_file);
    struct stat st {};
    story.table_missing = sys::lstat(story.table_name, st) != 0;
  }
  void table_taken(const Profile&, const TableHeader& header, bool header_given) override {
    ConversionStory& story = stories_.back();
    story.taken = true;
    story.header = header;
    story.header_given = header_given;
    story.stored = static_cast<long>(header.count);
    story.count = story.stored;
  }
  bool observes_cuts() const noexcept override { return true; }
  void field_cut(std::uint64_t record, const FieldPlace& place, std::size_t length) override {
    ConversionStory& story = stories_.back();
    if (story.first_cuts.size() < ConversionStory::kCutsShown) {
      story.first_cuts.push_back({record, place.field, length, place.width});
    }
    ++story.cuts;
  }
  void completed(const Profile&, long stored, long count) override {
    take_unread();
    ConversionStory& story = stories_.back();
    story.completed = true;
    story.stored = stored;
    story.count = count;
  }
  void failed(const FailureTold& told) override {
    take_unread();
    // Outside a conversion (a close at the menu, say) there is no story to
    // add it to; a dry run writes nothing that could fail there.
    if (stories_.empty() || told.facts.profile == nullptr) return;
    ConversionStory& story = stories_.back();
    story.failures.push_back(told);
    if (told.facts.profile == story.profile && story.taken) story.count = told.reached;
  }
  void ended(int) override { take_unread(); }

 private:
  void take_unread() {
    if (!calls_.take_left_unread().empty() && !stories_.empty()) stories_.back().export_unread = true;
  }

  DryCalls& calls_;
  std::vector<ConversionStory>& stories_;
};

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

std::string quoted_message(int number) { return "\"" + std::string(catalogue::message(number)) + "\""; }

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return out;
}

// The words of a failure told in a story, with its files as found.
FailureWords words_of(const ConversionStory& c, const FailureTold& told) {
  const bool export_file = concerned_file(told.facts) == Concerns::Export;
  return words_for(told.facts, export_file ? c.export_name : c.table_name);
}

// What follows a failure in a run of keys, where a conversion need not be
// the first: the fatal report ends the run, or the bell sounds and the run
// goes on.
std::string what_follows(const FailureTold& told, bool keys) {
  if (!keys) return "";
  return told.handling == Handling::Fatal ? ", and the run ends with the fatal report" : ", and the bell sounds";
}

// The lines told for one conversion. `keys`: of a run of keys, where a
// conversion need not be the first of its run.
std::string describe(const ConversionStory& c, bool keys) {
  const Profile& p = *c.profile;
  std::string out;
  if (keys) out += std::string(1, c.key) + " > ";
  out += std::string(p.name()) + ": " + c.export_name + " into " + c.table_name + "\n";
  auto line = [&out](const std::string& text) { wrapped(out, text); };
  auto remedy = [&out](const std::string& text) {
    if (!text.empty()) wrapped(out, "what to do: " + text);
  };

  if (const FailureTold* refusal = c.export_refusal()) {
    const FailureWords words = words_of(c, *refusal);
    line(words.told + ": the conversion would stop at once with " + quoted_message(refusal->facts.error.number()) +
         "; nothing is written" + what_follows(*refusal, keys));
    remedy(words.remedy);
    return out;
  }
  if (const FailureTold* refusal = c.table_refusal()) {
    const FailureWords words = words_of(c, *refusal);
    line("refused: " + words.told + "; a conversion would stop at its open step (" +
         std::to_string(refusal->line.step) + ") with " + quoted_message(refusal->facts.error.number()) +
         "; nothing is written" + what_follows(*refusal, keys));
    remedy(words.remedy);
  } else if (c.table_missing) {
    if (!c.table_ambiguous.empty()) {
      line(std::string(p.table_file) + " is ambiguous: " + joined(c.table_ambiguous) +
           " differ from it only in case, so none is taken and the conversion creates " + std::string(p.table_file) +
           " as the empty table in examples/, dated today");
    } else {
      line(std::string(p.table_file) + " is missing: the conversion creates it as the empty table in examples/, " +
           "dated today");
    }
  } else if (c.header_given) {
    line(c.table_name + " holds no byte: the conversion writes the header of the empty table in examples/ into " +
         "it, dated today");
  }

  if (c.export_unread) {
    line("note: " + c.export_name + " is a FIFO (or a device): left unread, so that its records stay for the " +
         "conversion; what they hold is not checked");
  }

  const ByteScan& b = c.bytes;
  if (c.taken && !c.export_unread) {
    const long records = c.count - c.stored;
    const std::string written = "would write " + plural(static_cast<std::uint64_t>(records), "record", "records");
    const std::string from = std::to_string(c.stored);
    if (c.completed) {
      line(written + "; the table's count goes from " + from + " to " + std::to_string(c.count));
    } else if (records == 0) {
      line(written + "; the table's count stays " + from);
    } else {
      line(written + " but store no count after the bell: the table's count stays " + from +
           ", and the next conversion writes over " + (records == 1 ? "that record" : "those records"));
    }
    const FailureTold* stop = nullptr;
    for (const FailureTold& told : c.failures) {
      if (told.facts.stage != Stage::Opening) {
        stop = &told;
        break;
      }
    }
    if (stop == nullptr) {
      if (c.completed) line("ends cleanly");
    } else {
      FailureWords words = words_of(c, *stop);
      const ExportPlace& at = stop->facts.place;
      const Why why = stop->facts.error.why();
      if (why == Why::EndsInsideRecord && at.offset >= b.end_of_text) {
        // Nothing but blanks and line ends from the record's start on.
        words.told = "a blank line or blanks after the last record";
        words.remedy = "remove the blank line (or blanks) at the end of the export";
      } else if (why == Why::EndsInsideRecord && b.lone_lfs > 0) {
        words.remedy.clear();  // line ends that are a LF alone shift every field: their remedy, below, is the one
      }
      if ((why == Why::FieldTooLong || why == Why::NoStringSpace) && p.fields.size() != at.fields) {
        words.told += " (field numbers count the export's " + std::to_string(at.fields) + " fields per record)";
      }
      std::string how = stop->handling == Handling::Fatal ? "ends with the fatal report: " : "ends early, with the bell: ";
      line(how + words.told + " (" + quoted_message(stop->facts.error.number()) + ")");
      remedy(words.remedy);
    }
    if (c.cuts > 0) {
      std::string text = c.cuts == 1 ? "1 field is longer than its width and would be cut"
                                     : std::to_string(c.cuts) + " fields are longer than their width and would be cut";
      const RecordPlan plan = plan_record(p, loaded_widths(p));
      if (p.fields.size() != plan.fields_per_record) {
        text += " (field numbers count the export's " + std::to_string(plan.fields_per_record) + " fields per record)";
      }
      text += ":";
      for (std::size_t i = 0; i < c.first_cuts.size(); ++i) {
        const auto& cut = c.first_cuts[i];
        text += (i == 0 ? " " : ", ") + std::string("record ") + std::to_string(cut.record) + " field " +
                std::to_string(cut.field) + " (length " + std::to_string(cut.length) + " > width " +
                std::to_string(cut.width) + ")";
      }
      if (c.cuts > c.first_cuts.size()) text += ", ...";
      line("note: " + text);
    }
  }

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

// A conversion whose export is there and which would not run cleanly to its
// completion message: refused, or ended early.
bool troubled(const ConversionStory& c) { return !c.export_missing() && !c.clean(); }

}  // namespace

int dry_run(std::string_view keys, std::vector<ConversionStory>& stories) {
  DryCalls calls;
  const SystemCallsInUse in_use(calls);
  StoryTeller teller(calls, stories);
  ScriptedPort port{std::string(keys)};
  OpenFiles files;
  Program program(port, files, teller);
  return program.run();
}

std::string describe_each(const std::vector<ConversionStory>& stories) {
  std::string out;
  std::size_t present = 0;
  std::size_t trouble = 0;
  std::size_t unread = 0;
  for (const ConversionStory& c : stories) {
    out += describe(c, false);
    if (c.export_missing()) continue;
    ++present;
    if (troubled(c)) ++trouble;
    else if (c.export_unread) ++unread;
  }
  if (present == 0) {
    out += "No export to convert here (\"File not found\").\n";
  } else if (trouble == 0 && unread == 0) {
    out += present == 1 ? "The export would convert cleanly.\n"
                        : "All " + std::to_string(present) + " exports would convert cleanly.\n";
  } else if (trouble == 0) {
    out += "Nothing would refuse the " + plural(present, "export", "exports") + "; " +
           plural(unread, "export was", "exports were") + " left unread.\n";
  } else {
    out += plural(trouble, "export", "exports") + " of " + std::to_string(present) +
           " would end early or be refused.\n";
  }
  return out;
}

std::string describe_run(const std::vector<ConversionStory>& stories, int exit_status) {
  std::string out;
  for (const ConversionStory& c : stories) out += describe(c, true);
  if (stories.empty()) out += "No conversion: the keys start none.\n";
  switch (exit_status) {
    case kExitNormal:
      out += "The run of these keys would end cleanly.\n";
      break;
    case kExitFatal:
      out += "The run of these keys would end with the fatal report (exit status 1).\n";
      break;
    default:
      out += "The run of these keys would end after the bell (exit status " + std::to_string(exit_status) + ").\n";
      break;
  }
  return out;
}

int run_check(std::string& report) {
  std::vector<ConversionStory> stories;
  for (const Profile* profile : kProfiles) {
    std::vector<ConversionStory> own;
    dry_run(profile->key, own);
    stories.insert(stories.end(), own.begin(), own.end());
  }
  report = describe_each(stories);
  bool any = false;
  for (const ConversionStory& c : stories) {
    if (troubled(c)) return kExitEndedEarly;
    any = any || !c.export_missing();
  }
  // With no export at all, every conversion stops with "File not found".
  return any ? kExitNormal : kExitEndedEarly;
}

int run_check_keys(std::string_view keys, std::string& report) {
  std::vector<ConversionStory> stories;
  const int status = dry_run(keys, stories);
  report = describe_run(stories, status);
  return status == kExitNormal ? kExitNormal : kExitEndedEarly;
}

}  // namespace kestrand
