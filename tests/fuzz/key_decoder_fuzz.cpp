// libFuzzer target for the key decoder: a stream of real key sequences (every
// key capability of the terminal entries on this system), the same with
// 8-bit controls (raw or in UTF-8) in place of ESC [ and ESC O, mouse
// reports in all four encodings (7-bit or 8-bit), strings the terminal
// sends (7-bit or 8-bit) and typed keys, cut at any places with pauses
// between the pieces, must decode to the keys each sequence gives on its
// own, in order. No sequence ever gives Escape, and none gives a digit but
// the keypad's digit keys in application mode (ESC O p to ESC O y), which
// produce their digits on purpose; a key sequence gives the same key in
// its 8-bit forms, and a string gives no key.
//
// Pauses are those of a terminal that is still sending: below the sequence
// limit inside a sequence, below the escape gap after a lone Escape (a longer
// pause there makes the Escape key, as it must) and wherever else the
// decoder waits only the escape gap. A byte-wide mouse report that could go
// on as a UTF-8 one is followed by the escape gap, as by a user who types
// after it: only the pause tells the two apart.
//
// The input, read with FuzzedDataProvider:
//   one byte   the terminal whose own entries the decoder is built with
//              (0: none), as the console builds it
//   then, until the input runs out, items of
//     kind     0-1 a key sequence of an entry, 2 a mouse report, 3 a typed
//              key, 4 a key sequence in an 8-bit form, 5 a string
//     ...      the item's choices (which sequence; encoding, introducer,
//              button, column, row; which key; which form; which string)
//     cut      how many bytes of the stream go into the next piece (0: none)
//     pause    milliseconds of quiet after the piece

#include <fuzzer/FuzzedDataProvider.h>
#include <term.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/terminfo_keys.h"

namespace {

using kestrand::KeyDecoder;
using kestrand::KeyEntry;

// The terminals whose entries are read, where the system has them.
constexpr const char* kTerminals[] = {"xterm-256color", "xterm",  "tmux-256color", "screen-256color",
                                      "screen",         "rxvt",   "rxvt-unicode",  "linux",
                                      "vt220",          "vt100",  "vt52",          "ansi",
                                      "cons25",         "sun",    "putty",         "st-256color"};

struct Corpus {
  std::vector<std::string> sequences;           // every key sequence, from any entry
  std::vector<std::vector<KeyEntry>> entries;   // each terminal's entries for the decoder
};

std::string shown(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, b >= 0x21 && b <= 0x7e ? "%c" : "<%02X>", b);
    out += hex;
  }
  return out;
}

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "key_decoder_fuzz: %s: %s\n", what, shown(detail).c_str());
  std::abort();
}

// Every key capability (k...) of the entry that is an escape sequence.
void add_key_sequences(const char* name, std::vector<std::string>& into) {
  int status = 0;
  if (setupterm(name, 1, &status) != 0) return;
  for (int i = 0; strnames[i] != nullptr; ++i) {
    if (strnames[i][0] != 'k') continue;
    const char* value = tigetstr(strnames[i]);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
    const std::string sequence(value);
    if (sequence.size() >= 2 && sequence[0] == '\x1b') into.push_back(sequence);
  }
  del_curterm(cur_term);
}

const Corpus& corpus() {
  static const Corpus built = [] {
    Corpus c;
    c.entries.emplace_back();  // no entries of the terminal's own
    for (const char* name : kTerminals) {
      ::setenv("TERM", name, 1);
      std::vector<KeyEntry> entries = kestrand::terminfo_key_entries(1);
      if (entries.empty()) continue;
      c.entries.push_back(std::move(entries));
      add_key_sequences(name, c.sequences);
    }
    // A sequence that is not whole by itself (the mouse capability's bare
    // ESC [ M) is no key's; the mouse reports below are whole.
    std::vector<std::string> whole;
    for (const std::string& s : c.sequences) {
      KeyDecoder d;
      d.feed(s);
      if (!d.pending()) whole.push_back(s);
    }
    c.sequences = std::move(whole);
    if (c.sequences.empty()) c.sequences.push_back("\x1b[A");
    return c;
  }();
  return built;
}

// 32 + value as one character of a mouse report. Byte-wide: one byte, 0 past
// its reach. UTF-8: one byte up to 95, two bytes up to 2015.
void put_x10(std::string& out, int value) { out += static_cast<char>(value + 32 > 255 ? 0 : value + 32); }
void put_utf8(std::string& out, int value) {
  const int code = value + 32;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// How a sequence begins: ESC and `letter`, the 8-bit control for it, or
// that control in UTF-8.
std::string introducer(char letter, int form) {
  unsigned char c1 = 0;
  switch (letter) {
    case '[': c1 = 0x9b; break;
    case 'O': c1 = 0x8f; break;
    case 'P': c1 = 0x90; break;
    case ']': c1 = 0x9d; break;
    case '^': c1 = 0x9e; break;
    default: c1 = 0x9f; break;  // '_'
  }
  switch (form) {
    case 0: return std::string{'\x1b', letter};
    case 1: return std::string(1, static_cast<char>(c1));
    default: return std::string{'\xc2', static_cast<char>(c1)};
  }
}

// `sequence` with its ESC [ or ESC O (after an ESC for Alt, or not) as the
// 8-bit control, raw or in UTF-8; any other sequence as it is.
std::string eight_bit_form(const std::string& sequence, bool utf8) {
  const std::size_t at = sequence.rfind('\x1b', 1);
  if (at == std::string::npos || at + 1 >= sequence.size()) return sequence;
  const char letter = sequence[at + 1];
  if (letter != '[' && letter != 'O') return sequence;
  return sequence.substr(0, at) + introducer(letter, utf8 ? 2 : 1) + sequence.substr(at + 2);
}

// A string the terminal sends: DCS, OSC, PM or APC, in any form, with text
// and a terminator that form allows. In UTF-8 the text may hold a
// character whose second byte is the 8-bit string terminator.
std::string terminal_string(FuzzedDataProvider& in) {
  const char letter = "P]^_"[in.ConsumeIntegralInRange(0, 3)];
  // ESC ^ and ESC _ are Alt keys: only their 8-bit forms are strings.
  const bool seven_bit_allowed = letter == 'P' || letter == ']';
  const int form = in.ConsumeIntegralInRange(seven_bit_allowed ? 0 : 1, 2);
  std::string out = introducer(letter, form);
  for (int n = in.ConsumeIntegralInRange(0, 40); n > 0; --n) {
    if (form != 1 && in.ConsumeIntegralInRange(0, 7) == 0) {
      out += "\xc5\x9c";  // U+015C
    } else {
      out += static_cast<char>(in.ConsumeIntegralInRange(0x20, 0x7e));
    }
  }
  switch (in.ConsumeIntegralInRange(0, form == 0 ? 1 : 2)) {
    case 0: return out + "\x07";
    case 1: return out + "\x1b\\";
    default: return out + (form == 1 ? "\x9c" : "\xc2\x9c");
  }
}

std::string mouse_report(FuzzedDataProvider& in) {
  const int encoding = in.ConsumeIntegralInRange(0, 3);
  const int button = in.ConsumeIntegralInRange(0, 223);
  const int column = in.ConsumeIntegralInRange(1, 1983);
  const int row = in.ConsumeIntegralInRange(1, 1983);
  const bool release = in.ConsumeBool();
  std::string out = introducer('[', in.ConsumeIntegralInRange(0, 2));
  switch (encoding) {
    case 0: {  // byte-wide (X10 and normal tracking)
      out += 'M';
      put_x10(out, button);
      put_x10(out, column);
      put_x10(out, row);
      return out;
    }
    case 1:  // UTF-8 (1005)
      out += 'M';
      put_utf8(out, button);
      put_utf8(out, column);
      put_utf8(out, row);
      return out;
    case 2:  // SGR (1006)
      return out + '<' + std::to_string(button) + ';' + std::to_string(column) + ';' + std::to_string(row) +
             (release ? 'm' : 'M');
    default:  // urxvt (1015)
      return out + std::to_string(button + 32) + ';' + std::to_string(column) + ';' + std::to_string(row) + 'M';
  }
}

// The keys of `bytes` decoded whole, with nothing before or after.
std::vector<std::string> keys_alone(const std::vector<KeyEntry>& entries, const std::string& bytes) {
  KeyDecoder d(entries);
  d.feed(bytes);
  std::vector<std::string> keys;
  for (std::string k = d.next_key(true); !k.empty(); k = d.next_key(true)) keys.push_back(k);
  return keys;
}

// Whether `bytes`, whole, still leave the decoder waiting.
bool waits_when_whole(const std::vector<KeyEntry>& entries, const std::string& bytes) {
  KeyDecoder d(entries);
  d.feed(bytes);
  return d.pending();
}

// ESC O p to ESC O y, the SS3 in any of its forms.
bool is_keypad_digit(const std::string& sequence) {
  if (sequence.empty() || sequence.back() < 'p' || sequence.back() > 'y') return false;
  const std::string_view ss3 = std::string_view(sequence).substr(0, sequence.size() - 1);
  return ss3 == "\x1bO" || ss3 == "\x8f" || ss3 == "\xc2\x8f";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Corpus& c = corpus();
  FuzzedDataProvider in(data, size);
  const auto& entries = c.entries[in.ConsumeIntegralInRange<std::size_t>(0, c.entries.size() - 1)];

  // The stream, the keys it must give, and the pieces it arrives in.
  std::string stream;
  std::vector<std::string> expected;
  struct Piece {
    std::size_t end;
    int pause;
    bool settles;  // the pause is long enough to settle what waits
  };
  std::vector<Piece> pieces;
  while (in.remaining_bytes() > 0 && stream.size() < 4096) {
    std::string item;
    const int kind = in.ConsumeIntegralInRange(0, 5);
    if (kind <= 1) {
      item = c.sequences[in.ConsumeIntegralInRange<std::size_t>(0, c.sequences.size() - 1)];
    } else if (kind == 2) {
      item = mouse_report(in);
    } else if (kind == 3) {
      constexpr const char* kTyped[] = {"a", "x", "Q", "\r", "\t", " ", "\xc2\xa2", "\xc3\xa9"};
      item = kTyped[in.ConsumeIntegralInRange(0, 7)];
    } else if (kind == 4) {
      const std::size_t which = in.ConsumeIntegralInRange<std::size_t>(0, c.sequences.size() - 1);
      const std::string& sequence = c.sequences[which];
      item = eight_bit_form(sequence, in.ConsumeBool());
      if (keys_alone(entries, item) != keys_alone(entries, sequence)) {
        fail("an 8-bit form gave another key", item);
      }
    } else {
      item = terminal_string(in);
      if (!keys_alone(entries, item).empty()) fail("a string gave a key", item);
    }
    const std::vector<std::string> keys = keys_alone(entries, item);
    if (kind != 3) {
      if (keys.size() > 1) fail("a sequence gave more than one key", item);
      for (const std::string& k : keys) {
        if (k == "\x1b") fail("a sequence gave Escape", item);
        if (k.size() == 1 && k[0] >= '0' && k[0] <= '9' && !is_keypad_digit(item)) fail("a sequence gave a digit", item);
      }
    }
    stream += item;
    expected.insert(expected.end(), keys.begin(), keys.end());
    const std::size_t from = pieces.empty() ? 0 : pieces.back().end;
    if (waits_when_whole(entries, item)) {
      // A whole byte-wide report that a UTF-8 one could go on from: what
      // comes next comes after the escape gap.
      pieces.push_back({stream.size(), kestrand::kEscapeGapMilliseconds, true});
      continue;
    }
    const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, 8);
    const int pause = in.ConsumeIntegralInRange(0, kestrand::kSequenceLimitMilliseconds - 1);
    if (cut > 0) pieces.push_back({std::min(from + cut, stream.size()), pause, false});
  }
  pieces.push_back({stream.size(), 0, false});

  KeyDecoder decoder(entries);
  std::vector<std::string> keys;
  const auto take = [&](int quiet) {
    for (std::string k = decoder.next_key_after(quiet); !k.empty(); k = decoder.next_key_after(quiet))
      keys.push_back(std::move(k));
  };
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    if (piece.end > at) {
      decoder.feed(std::string_view(stream).substr(at, piece.end - at));
      at = piece.end;
      take(0);
    }
    // What waits the shorter gap (a lone Escape) is settled by it: the
    // pause there is kept below it, unless the piece is to settle.
    const int settle = decoder.settle_milliseconds();
    const bool gap = settle == kestrand::kEscapeGapMilliseconds && !piece.settles;
    take(gap ? piece.pause % kestrand::kEscapeGapMilliseconds : piece.pause);
  }
  for (std::string k = decoder.next_key(true); !k.empty(); k = decoder.next_key(true)) keys.push_back(std::move(k));

  if (keys != expected) {
    std::string got;
    std::string want;
    for (const std::string& k : keys) got += "[" + shown(k) + "]";
    for (const std::string& k : expected) want += "[" + shown(k) + "]";
    std::fprintf(stderr, "stream %s\ngot  %s\nwant %s\n", shown(stream).c_str(), got.c_str(), want.c_str());
    fail("the pieces decoded otherwise than the whole", stream);
  }
  return 0;
}
