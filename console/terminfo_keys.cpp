#include "console/terminfo_keys.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

// <term.h> defines macros such as `lines` and `columns`; it stays in this file.
#include <term.h>

namespace kestrand {

namespace {

struct NamedCapability {
  const char* name;
  NamedKey key;
  unsigned modifiers;
};

constexpr NamedCapability kNamedCapabilities[] = {
    {"khome", NamedKey::kHome, 0},       {"kend", NamedKey::kEnd, 0},
    {"kpp", NamedKey::kPageUp, 0},       {"knp", NamedKey::kPageDown, 0},
    {"kich1", NamedKey::kInsert, 0},     {"kdch1", NamedKey::kDelete, 0},
    {"kcuu1", NamedKey::kUp, 0},         {"kcud1", NamedKey::kDown, 0},
    {"kcub1", NamedKey::kLeft, 0},       {"kcuf1", NamedKey::kRight, 0},
    {"kcbt", NamedKey::kBackTab, 0},
    // Extended capabilities, in the entries that declare modified keys.
    {"kLFT5", NamedKey::kLeft, kCtrl},   {"kRIT5", NamedKey::kRight, kCtrl},
    {"kHOM5", NamedKey::kHome, kCtrl},   {"kEND5", NamedKey::kEnd, kCtrl},
    {"kPRV5", NamedKey::kPageUp, kCtrl}, {"kNXT5", NamedKey::kPageDown, kCtrl},
};

std::string function_capability(int n) { return "kf" + std::to_string(n); }

// The value of a string capability of the current terminal's entry.
std::optional<std::string> string_capability(const char* capability) {
  const char* value = tigetstr(capability);
  // tigetstr gives a null pointer for a capability the entry lacks and
  // (char*)-1 for a name that is not a string capability.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::nullopt;
  return std::string(value);
}

// `text` without its padding delays ($<5>, $<2*/>): the program
// writes to terminals that need no pauses.
std::string without_padding(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t end = text.find('>', i + 2);
      if (end != std::string::npos &&
          text.find_first_not_of("0123456789.*/", i + 2) == end) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// `sequence` alone when `text` holds it, else all of `text`.
std::string visibility_part(const std::string& text, std::string_view sequence) {
  return text.find(sequence) != std::string::npos ? std::string(sequence) : text;
}

enum class Lookup { kFound, kNoEntry, kRefused };

// Whether `directory` holds, where the terminfo library looks for the entry
// `name` (under its first letter, or that letter in hexadecimal), something
// that is not a regular file: a FIFO, a device, a directory.
bool holds_other_than_a_file(const std::string& directory, const char* name) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& leaf : {std::string(1, name[0]), std::string(hex)}) {
    const std::string path = directory + "/" + leaf + "/" + name;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return true;
  }
  return false;
}

// While it lives, the directories that TERMINFO, HOME (its .terminfo) and
// TERMINFO_DIRS name are left out of the library's search for `name` when
// they hold something else than a regular file under it, as if they did not
// hold the name: the library would open it and could wait there for ever (a
// FIFO with no writer). The library searches the system's own directories
// after them all the same. The variables come back as they were.
class OddEntriesSkipped {
 public:
  explicit OddEntriesSkipped(const char* name) {
    if (*name == '\0' || std::strchr(name, '/') != nullptr) return;  // the library takes no such name
    const auto odd = [&](const std::string& directory) {
      return !directory.empty() && holds_other_than_a_file(directory, name);
    };
    if (const char* terminfo = std::getenv("TERMINFO"); terminfo != nullptr && odd(terminfo)) {
      change("TERMINFO", std::nullopt);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0' && odd(std::string(home) + "/.terminfo")) {
      change("HOME", std::nullopt);
    }
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
      // An empty member stands for the system's directories; it stays.
      const std::string_view all(dirs);
      std::string kept;
      bool left_out = false;
      bool any = false;
      for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = std::min(all.find(':', start), all.size());
        const std::string directory(all.substr(start, end - start));
        if (odd(directory)) {
          left_out = true;
        } else {
          kept += (any ? ":" : "") + directory;
          any = true;
        }
        start = end + 1;
      }
      if (left_out) change("TERMINFO_DIRS", any ? std::optional<std::string>(kept) : std::nullopt);
    }
  }
  ~OddEntriesSkipped() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
  }
  OddEntriesSkipped(const OddEntriesSkipped&) = delete;
  OddEntriesSkipped& operator=(const OddEntriesSkipped&) = delete;

 private:
  static void put(const char* variable, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(variable, value->c_str(), 1);
    } else {
      ::unsetenv(variable);
    }
  }
  void change(const char* variable, const std::optional<std::string>& value) {
    const char* now = std::getenv(variable);
    saved_.emplace_back(variable, now != nullptr ? std::optional<std::string>(now) : std::nullopt);
    put(variable, value);
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Makes the entry of the terminal `name` libtinfo's current terminal while
// `use` runs, then puts back the current terminal there was before. Never
// prints and never ends the program: setupterm reports through `status`.
// setupterm refuses a hardcopy terminal's entry and a generic one (gn). The
// generic one without cursor addressing (TERM=unknown, say) it reports as
// it reports a name it does not know; but it has read the entry, and its
// names are in `ttytype` then.
Lookup with_entry(const char* name, int fd, const std::function<void()>& use) {
  TERMINAL* const previous = cur_term;
  int status = 0;
  ttytype[0] = '\0';
  int found = 0;
  {
    const OddEntriesSkipped skipped(name);
    found = setupterm(name, fd, &status);
  }
  if (found != 0) {  // 0: OK
    // A refused entry (a hardcopy terminal's) is left current all the same.
    TERMINAL* const refused = cur_term;
    set_curterm(previous);
    if (refused != nullptr && refused != previous) del_curterm(refused);
    if (status == 1 || (status == 0 && ttytype[0] != '\0')) return Lookup::kRefused;
    return Lookup::kNoEntry;
  }
  TERMINAL* const entry = cur_term;
  use();
  set_curterm(previous);
  del_curterm(entry);
  return Lookup::kFound;
}

}  // namespace

std::vector<KeyEntry> key_entries_from(const CapabilityLookup& capability) {
  std::vector<KeyEntry> entries;
  const auto add = [&](const char* name, NamedKey key, unsigned modifiers) {
    const std::optional<std::string> sequence = capability(name);
    if (!sequence || sequence->empty()) return;
    for (const KeyEntry& known : entries) {
      if (known.sequence == *sequence) return;
    }
    entries.push_back({*sequence, key_for(key, modifiers)});
  };

  for (int n = 1; n <= 12; ++n) add(function_capability(n).c_str(), function_key(n), 0);
  for (const NamedCapability& named : kNamedCapabilities) add(named.name, named.key, named.modifiers);

  // Function keys past 12 are numbered one of two ways. Entries that send a
  // modifier parameter (kf13 = ESC [ 1 ; 2 P) count in groups of twelve:
  // kf13-kf24 Shift, kf25-kf36 Ctrl, kf37-kf48 Ctrl+Shift, kf49-kf60 Alt,
  // kf61-kf72 Alt+Shift (the common entries stop at kf63, and the names an
  // entry lacks are simply not found). The others (the Linux console, rxvt, the VT220
  // family) number the shifted keys from F11: Shift+F1 and Shift+F2 send
  // F11 and F12, and kf13-kf20 are Shift+F3 to Shift+F10.
  const std::optional<std::string> kf13 = capability("kf13");
  if (!kf13) return entries;
  if (kf13->find(";2") != std::string::npos) {
    constexpr unsigned kGroups[] = {kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
    for (int n = 13; n <= 72; ++n) {
      const int group = (n - 13) / 12;
      add(function_capability(n).c_str(), function_key((n - 13) % 12 + 1), kGroups[group]);
    }
  } else {
    for (int n = 13; n <= 20; ++n) add(function_capability(n).c_str(), function_key(n - 10), kShift);
  }
  return entries;
}

std::vector<KeyEntry> terminfo_key_entries(int fd) {
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0') return {};
  std::vector<KeyEntry> entries;
  with_entry(name, fd, [&] { entries = key_entries_from(string_capability); });
  return entries;
}

std::optional<ControlStrings> controls_from(const CapabilityLookup& capability, const FlagLookup& flag) {
  if (flag("gn")) return std::nullopt;
  const std::optional<std::string> cup = capability("cup");
  const std::optional<std::string> clear = capability("clear");
  if (!cup || !clear) return std::nullopt;
  const auto plain = [&](const char* name) { return without_padding(capability(name).value_or("")); };

  ControlStrings c;
  c.place = [format = without_padding(*cup)](int row, int column) {
    return std::string(tiparm(format.c_str(), row - 1, column - 1));
  };
  if (c.place(1, 1) == "\x1b[1;1H") {
    const ControlStrings ecma48 = ecma48_controls();
    c.clear = ecma48.clear;
    c.normal = ecma48.normal;
  } else {
    c.clear = without_padding(*clear);
    c.normal = plain("sgr0");
  }
  c.erase_line = plain("el");
  c.erase_below = plain("ed");
  c.hide_cursor = visibility_part(plain("civis"), "\x1b[?25l");
  c.show_cursor = visibility_part(plain("cnorm"), "\x1b[?25h");
  return c;
}

std::optional<ControlStrings> terminal_controls(int fd) {
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0' || std::strcmp(name, "dumb") == 0) return std::nullopt;
  std::optional<ControlStrings> controls;
  const Lookup found = with_entry(name, fd, [&] {
    controls = controls_from(string_capability, [](const char* flag) { return tigetflag(flag) > 0; });
  });
  if (found == Lookup::kNoEntry) return ecma48_controls();
  return controls;
}

}  // namespace kestrand
