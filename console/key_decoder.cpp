#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

namespace kestrand {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;  // cancels a string the terminal is sending
constexpr unsigned char kSub = 0x1a;  // likewise
constexpr unsigned char kSt = 0x9c;   // the 8-bit string terminator
constexpr unsigned char kC1Lead = 0xc2;  // UTF-8 puts it before every 8-bit control

// The letter after ESC that an 8-bit control stands for, when it starts a
// sequence or string: CSI, SS3, DCS, OSC, PM, APC. 0 for any other byte.
char seven_bit_form(unsigned char b) {
  switch (b) {
    case 0x9b: return '[';
    case 0x8f: return 'O';
    case 0x90: return 'P';
    case 0x9d: return ']';
    case 0x9e: return '^';
    case 0x9f: return '_';
    default: return 0;
  }
}

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xbf; }

// The byte classes of an escape sequence: ESC [ parameters intermediates final.
bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7e; }
bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// PC scan codes of each named key: alone, with Shift, with Ctrl, with Alt;
// 0 where the PC keyboard has none. Codes the poll does not deliver (Ctrl+Up
// 141, Alt+Home 151 and so on) are kept here for the record and filtered by
// scan_key.
struct ScanRow {
  int plain;
  int shift;
  int ctrl;
  int alt;
};

constexpr std::array<ScanRow, 23> kScanCodes{{
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
    {71, 0, 119, 151},     // Home
    {79, 0, 117, 159},     // End
    {73, 0, 132, 153},     // PgUp
    {81, 0, 118, 161},     // PgDn
    {82, 0, 146, 162},     // Ins
    {83, 0, 147, 163},     // Del
    {72, 0, 141, 152},     // Up
    {80, 0, 145, 160},     // Down
    {75, 0, 115, 155},     // Left
    {77, 0, 116, 157},     // Right
    {15, 15, 148, 165},    // Shift+Tab (Shift held or not)
}};

const ScanRow& row_of(NamedKey key) { return kScanCodes[static_cast<std::size_t>(key)]; }

bool is_delivered(int code) {
  return code == 3 || (code >= 15 && code <= 25) || (code >= 30 && code <= 38) ||
         (code >= 44 && code <= 50) || (code >= 59 && code <= 68) || (code >= 71 && code <= 73) ||
         code == 75 || code == 77 || (code >= 79 && code <= 140);
}

// The scan code of Alt with the character c, or 0: letters by their place on
// the keyboard (either case), the digit row, minus and equals.
int alt_scan_code(unsigned char c) {
  constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr int kRowStarts[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t at = kLetterRows[r].find(static_cast<char>(c));
    if (at != std::string_view::npos) return kRowStarts[r] + static_cast<int>(at);
  }
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
}

// `key` with Alt held as well.
std::string with_alt(const std::string& key) {
  if (key.size() == 1) return scan_key(alt_scan_code(static_cast<unsigned char>(key[0])));
  if (key.size() != 2 || key[0] != '\0') return {};
  const int code = static_cast<unsigned char>(key[1]);
  if ((code >= 16 && code <= 50) || (code >= 120 && code <= 131)) return key;  // Alt already
  for (const ScanRow& row : kScanCodes) {
    if (code == row.plain || code == row.shift || code == row.ctrl || code == row.alt) {
      return scan_key(row.alt);
    }
  }
  return {};
}

// The modifier bits of a modifier parameter (1 + bits; the Meta bit 8 counts
// as Alt), or nothing for a value no terminal sends.
std::optional<unsigned> modifiers_of(int parameter) {
  if (parameter < 1 || parameter > 16) return std::nullopt;
  const auto bits = static_cast<unsigned>(parameter - 1);
  unsigned mods = 0;
  if (bits & 1u) mods |= kShift;
  if (bits & 10u) mods |= kAlt;
  if (bits & 4u) mods |= kCtrl;
  return mods;
}

// The numeric parameters of a sequence body ("1;5"), empty ones counting as
// 1; nothing when the body holds anything else (a private marker, a
// sub-parameter, an intermediate byte) or an absurd number.
std::optional<std::vector<int>> parameters_of(std::string_view body) {
  std::vector<int> values;
  if (body.empty()) return values;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(body.find(';', start), body.size());
    const std::string_view piece = body.substr(start, end - start);
    if (piece.size() > 4) return std::nullopt;
    int value = piece.empty() ? 1 : 0;
    for (const char c : piece) {
      if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    values.push_back(value);
    if (end == body.size()) return values;
    start = end + 1;
  }
}

// The number of ESC [ n ~: the editing keys, the F-keys, and the shifted
// F-keys of the Linux console and rxvt (where Shift+F1 and Shift+F2 send the
// same as F11 and F12, and 25 onwards are Shift+F3 to Shift+F10).
struct TildeKey {
  NamedKey key;
  unsigned modifiers;
};

std::optional<TildeKey> tilde_key(int number) {
  switch (number) {
    case 1: return TildeKey{NamedKey::kHome, 0};  // Linux console, screen, tmux
    case 2: return TildeKey{NamedKey::kInsert, 0};
    case 3: return TildeKey{NamedKey::kDelete, 0};
    case 4: return TildeKey{NamedKey::kEnd, 0};  // Linux console, screen, tmux
    case 5: return TildeKey{NamedKey::kPageUp, 0};
    case 6: return TildeKey{NamedKey::kPageDown, 0};
    case 7: return TildeKey{NamedKey::kHome, 0};  // rxvt
    case 8: return TildeKey{NamedKey::kEnd, 0};   // rxvt
    case 11: return TildeKey{NamedKey::kF1, 0};
    case 12: return TildeKey{NamedKey::kF2, 0};
    case 13: return TildeKey{NamedKey::kF3, 0};
    case 14: return TildeKey{NamedKey::kF4, 0};
    case 15: return TildeKey{NamedKey::kF5, 0};
    case 17: return TildeKey{NamedKey::kF6, 0};
    case 18: return TildeKey{NamedKey::kF7, 0};
    case 19: return TildeKey{NamedKey::kF8, 0};
    case 20: return TildeKey{NamedKey::kF9, 0};
    case 21: return TildeKey{NamedKey::kF10, 0};
    case 23: return TildeKey{NamedKey::kF11, 0};
    case 24: return TildeKey{NamedKey::kF12, 0};
    case 25: return TildeKey{NamedKey::kF3, kShift};
    case 26: return TildeKey{NamedKey::kF4, kShift};
    case 28: return TildeKey{NamedKey::kF5, kShift};
    case 29: return TildeKey{NamedKey::kF6, kShift};
    case 31: return TildeKey{NamedKey::kF7, kShift};
    case 32: return TildeKey{NamedKey::kF8, kShift};
    case 33: return TildeKey{NamedKey::kF9, kShift};
    case 34: return TildeKey{NamedKey::kF10, kShift};
    default: return std::nullopt;
  }
}

// The final byte of ESC [ ... x or ESC O ... x for the cursor keys, Home,
// End and F1-F4.
std::optional<NamedKey> letter_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return NamedKey::kUp;
    case 'B': return NamedKey::kDown;
    case 'C': return NamedKey::kRight;
    case 'D': return NamedKey::kLeft;
    case 'H': return NamedKey::kHome;
    case 'F': return NamedKey::kEnd;
    case 'P': return NamedKey::kF1;
    case 'Q': return NamedKey::kF2;
    case 'R': return NamedKey::kF3;
    case 'S': return NamedKey::kF4;
    default: return std::nullopt;
  }
}

// rxvt's lower-case finals: ESC [ a-d are the shifted, ESC O a-d the
// ctrl cursor keys.
std::optional<NamedKey> lower_arrow(unsigned char final_byte) {
  switch (final_byte) {
    case 'a': return NamedKey::kUp;
    case 'b': return NamedKey::kDown;
    case 'c': return NamedKey::kRight;
    case 'd': return NamedKey::kLeft;
    default: return std::nullopt;
  }
}

// The numeric keypad in application mode (ESC O p is 0 ... ESC O y is 9):
// these keys produce characters, as they do with NumLock on a PC.
char keypad_character(unsigned char final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<char>('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'M': return '\r';
    case 'X': return '=';
    default: return 0;
  }
}

// The modifiers of a parameter list that is empty or "1;m"; with
// `single_allowed` also "m" alone (the older ESC O m x form).
std::optional<unsigned> key_modifiers(const std::vector<int>& params, bool single_allowed) {
  if (params.empty()) return 0u;
  if (params.size() == 1 && single_allowed) return modifiers_of(params[0]);
  if (params.size() == 2 && params[0] == 1) return modifiers_of(params[1]);
  return std::nullopt;
}

}  // namespace

NamedKey function_key(int n) { return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1); }

std::string key_for(NamedKey key, unsigned modifiers) {
  const ScanRow& row = row_of(key);
  const int code = (modifiers & kAlt)     ? row.alt
                   : (modifiers & kCtrl)  ? row.ctrl
                   : (modifiers & kShift) ? row.shift
                                          : row.plain;
  return scan_key(code);
}

std::string scan_key(int scan_code) {
  if (!is_delivered(scan_code)) return {};
  return std::string{'\0', static_cast<char>(scan_code)};
}

KeyDecoder::KeyDecoder(const std::vector<KeyEntry>& extra) {
  for (const KeyEntry& entry : extra) {
    if (entry.sequence.size() < 2 || entry.sequence[0] != '\x1b') continue;
    extra_.emplace(entry.sequence, entry.key);  // the first entry for a sequence holds
  }
}

void KeyDecoder::feed(std::string_view bytes) {
  for (const char c : bytes) step(static_cast<unsigned char>(c));
}

std::string KeyDecoder::next_key(bool settle_now) {
  return next_key_after(settle_now ? std::numeric_limits<int>::max() : 0);
}

std::string KeyDecoder::next_key_after(int quiet_milliseconds) {
  if (keys_.empty()) pause(quiet_milliseconds);
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::pause(int quiet_milliseconds) {
  if (state_ != State::kGround) settle(quiet_milliseconds);
}

bool KeyDecoder::pending() const noexcept { return state_ != State::kGround; }

int KeyDecoder::settle_milliseconds() const noexcept {
  switch (state_) {
    case State::kGround:
      return -1;
    case State::kEscape:
      return kEscapeGapMilliseconds;
    case State::kC1Lead:
      return alt_prefix_ ? kSequenceLimitMilliseconds : kEscapeGapMilliseconds;
    case State::kMouse:
      return mouse_.size() >= 3 ? kEscapeGapMilliseconds : kSequenceLimitMilliseconds;
    default:
      return kSequenceLimitMilliseconds;
  }
}

void KeyDecoder::reset() noexcept {
  keys_.clear();
  finish({});
}

void KeyDecoder::push_key(std::string key) {
  if (keys_.size() < kMaxWaitingKeys) keys_.push_back(std::move(key));
}

void KeyDecoder::finish(std::string key) {
  if (!key.empty()) push_key(std::move(key));
  state_ = State::kGround;
  seq_.clear();
  alt_prefix_ = false;
  c1_ = false;
  mouse_.clear();
  mouse_tail_ = false;
}

bool KeyDecoder::finish_from_extra() {
  const auto it = extra_.find(seq_);
  if (it == extra_.end()) return false;
  finish(alt_prefix_ ? with_alt(it->second) : it->second);
  return true;
}

void KeyDecoder::step(unsigned char b) {
  switch (state_) {
    case State::kGround:
      on_ground(b);
      return;
    case State::kEscape:
      on_escape(b);
      return;
    case State::kUtf8Tail:
      // Alt with a character beyond ASCII: no scan code; its continuation
      // bytes go with it.
      if (b >= 0x80 && b <= 0xbf) {
        if (--bytes_left_ == 0) finish({});
      } else {
        finish({});
        step(b);
      }
      return;
    case State::kCsi:
      on_csi(b);
      return;
    case State::kCsiBracket:
      // The Linux console's ESC [ [ A to ESC [ [ E: F1 to F5.
      if (!is_final(b)) {
        finish({});
        step(b);
        return;
      }
      seq_.push_back(static_cast<char>(b));
      if (finish_from_extra()) return;
      if (b >= 'A' && b <= 'E') {
        finish(key_for(function_key(b - 'A' + 1), alt_prefix_ ? kAlt : 0));
      } else {
        finish({});
      }
      return;
    case State::kCsiSkip:
      if (is_parameter(b) || is_intermediate(b)) return;
      finish({});
      if (!is_final(b)) step(b);
      return;
    case State::kMouse:
      on_mouse(b);
      return;
    case State::kC1Lead:
      on_c1_lead(b);
      return;
    case State::kSs3:
      on_ss3(b);
      return;
    case State::kString:
      on_string(b);
      return;
    case State::kStringEscape:
      if (b == '\\') {
        finish({});  // the string terminator ESC backslash
        return;
      }
      // Any other ESC ends the string and starts a sequence of its own.
      finish({});
      state_ = State::kEscape;
      seq_.assign(1, '\x1b');
      on_escape(b);
      return;
  }
}

void KeyDecoder::on_ground(unsigned char b) {
  if (b == kEsc) {
    state_ = State::kEscape;
    seq_.assign(1, '\x1b');
    alt_prefix_ = false;
  } else if (seven_bit_form(b) != 0) {
    start_c1(b, /*alt=*/false, /*utf8=*/false);
  } else if (b == kC1Lead) {
    state_ = State::kC1Lead;
    alt_prefix_ = false;
  } else if (b == 0) {
    push_key(scan_key(3));  // Ctrl+@ (and Ctrl+Space) sends the byte 0
  } else {
    push_key(std::string(1, static_cast<char>(b)));
  }
}

// After a byte 0xC2: with an 8-bit control that starts a sequence it is that
// control's UTF-8 form. Otherwise it was a key of its own (a character's
// first byte: the bytes of a character beyond ASCII are keys one by one),
// or, after an ESC, Alt with a character beyond ASCII, which gives no key.
void KeyDecoder::on_c1_lead(unsigned char b) {
  if (seven_bit_form(b) != 0) {
    start_c1(b, alt_prefix_, /*utf8=*/true);
    return;
  }
  if (alt_prefix_) {
    finish({});
    if (!is_continuation(b)) step(b);
    return;
  }
  finish(std::string(1, static_cast<char>(kC1Lead)));
  step(b);
}

void KeyDecoder::start_c1(unsigned char b, bool alt, bool utf8) {
  const char letter = seven_bit_form(b);
  seq_.assign(1, '\x1b');
  seq_.push_back(letter);
  alt_prefix_ = alt;
  c1_ = true;
  switch (letter) {
    case '[':
      state_ = State::kCsi;
      return;
    case 'O':
      state_ = State::kSs3;
      return;
    default:  // DCS, OSC, PM, APC: strings
      state_ = State::kString;
      string_empty_ = true;
      string_utf8_ = utf8;
      after_c2_ = false;
      return;
  }
}

// After ESC (or ESC ESC). ESC ESC followed by another key is read as
// Alt+Escape, the way a terminal that marks Alt by an ESC in front sends it;
// the PC delivers nothing for that (scan code 1), so both bytes are dropped.
// ESC ESC followed by quiet is Escape (see settle). The same terminals send
// Alt with a cursor or function key as ESC and then that key's sequence, so
// ESC ESC [ ... and ESC ESC O ... are that key with Alt.
void KeyDecoder::on_escape(unsigned char b) {
  if (alt_prefix_ && b != '[' && b != 'O') {
    finish({});  // Alt+Escape
    step(b);
    return;
  }
  switch (b) {
    case '[':
      state_ = State::kCsi;
      seq_.push_back(static_cast<char>(b));
      return;
    case 'O':
      state_ = State::kSs3;
      seq_.push_back(static_cast<char>(b));
      return;
    case ']':  // a string the terminal sends (a reply to an OSC query)
    case 'P':  // likewise (DCS)
      state_ = State::kString;
      string_empty_ = true;
      seq_.push_back(static_cast<char>(b));
      return;
    case kEsc:
      alt_prefix_ = true;
      return;
    default:
      break;
  }
  // Alt sent as an ESC in front of a key whose sequence begins with an
  // 8-bit control (in either form).
  if (seven_bit_form(b) != 0) {
    start_c1(b, /*alt=*/true, /*utf8=*/false);
    return;
  }
  if (b == kC1Lead) {
    state_ = State::kC1Lead;
    alt_prefix_ = true;
    return;
  }
  if (b >= 0xc3 && b <= 0xf4) {
    state_ = State::kUtf8Tail;
    bytes_left_ = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
    return;
  }
  // Alt with a character: a scan code for letters, digits, minus and equals;
  // nothing for any other character.
  seq_.push_back(static_cast<char>(b));
  if (finish_from_extra()) return;
  finish(scan_key(alt_scan_code(b)));
}

void KeyDecoder::on_csi(unsigned char b) {
  if (seq_.size() == 2 && b == '[') {
    state_ = State::kCsiBracket;
    seq_.push_back(static_cast<char>(b));
    return;
  }
  if (seq_.size() == 2 && b == 'M') {
    state_ = State::kMouse;
    mouse_.clear();
    mouse_utf8_ = true;
    mouse_characters_ = 0;
    mouse_tail_ = false;
    return;
  }
  if (is_parameter(b) || is_intermediate(b)) {
    // rxvt ends its shifted keys with '$' (ESC [ 2 $), a byte that elsewhere
    // is an intermediate; after nothing but a number it is taken as final.
    const bool rxvt_shift = b == '$' && seq_.size() > 2 &&
                            std::all_of(seq_.begin() + 2, seq_.end(),
                                        [](char c) { return is_digit(static_cast<unsigned char>(c)); });
    seq_.push_back(static_cast<char>(b));
    if (rxvt_shift) {
      finish_csi();
    } else if (seq_.size() > kMaxSequenceBytes) {
      seq_.clear();
      state_ = State::kCsiSkip;
    }
    return;
  }
  if (is_final(b)) {
    seq_.push_back(static_cast<char>(b));
    finish_csi();
    return;
  }
  // A control byte or a byte above 126 cannot be part of the sequence: what
  // was read of it is dropped and the byte is read afresh.
  finish({});
  step(b);
}

// ESC [ M and three characters: button, column and row, each 32 plus its
// value. The byte-wide encoding sends one byte for each (0 for a place past
// its reach); the UTF-8 one sends a value from 96 on as two bytes, a lead
// byte 0xC2 to 0xDF and a continuation byte. The bytes are read both ways
// at once. A report is whole once it is three UTF-8 characters, or three
// bytes that cannot begin a UTF-8 report; three bytes that can (a wide
// window's column or row byte looks like a lead byte) are a whole
// byte-wide report that waits the escape gap for the rest of a UTF-8 one
// (settle), and a byte that cannot continue that ends it after its three
// bytes. No character of a report is ever ESC, so an ESC ends it and starts
// a sequence of its own.
void KeyDecoder::on_mouse(unsigned char b) {
  if (b == kEsc) {
    finish_byte_wide_mouse();
    step(b);
    return;
  }
  mouse_.push_back(static_cast<char>(b));
  if (mouse_utf8_) {
    if (mouse_tail_) {
      mouse_tail_ = false;
      if (is_continuation(b)) {
        ++mouse_characters_;
      } else {
        mouse_utf8_ = false;
      }
    } else if (b < 0x80) {
      ++mouse_characters_;
    } else if (b >= kC1Lead && b <= 0xdf) {
      mouse_tail_ = true;
    } else {
      mouse_utf8_ = false;
    }
  }
  if (mouse_utf8_ && mouse_characters_ == 3) {
    finish({});
  } else if (!mouse_utf8_ && mouse_.size() >= 3) {
    finish_byte_wide_mouse();
  }
}

void KeyDecoder::finish_byte_wide_mouse() {
  const std::string rest = mouse_.size() > 3 ? mouse_.substr(3) : std::string();
  finish({});
  for (const char c : rest) step(static_cast<unsigned char>(c));
}

void KeyDecoder::on_ss3(unsigned char b) {
  if (is_parameter(b)) {
    seq_.push_back(static_cast<char>(b));
    if (seq_.size() > kMaxSequenceBytes) {
      seq_.clear();
      state_ = State::kCsiSkip;
    }
    return;
  }
  if (is_final(b)) {
    seq_.push_back(static_cast<char>(b));
    finish_ss3();
    return;
  }
  // ESC O followed by something no sequence has: that was Alt+O (an 8-bit
  // SS3 was no key at all).
  finish(seq_.size() == 2 && !c1_ ? scan_key(alt_scan_code('O')) : std::string());
  step(b);
}

void KeyDecoder::on_string(unsigned char b) {
  // The string's bytes are skipped without being kept, so its length costs
  // nothing; it ends at BEL, at ESC backslash, at CAN or SUB, at any other
  // ESC, or when it stays unfinished for the sequence limit. One begun by
  // an 8-bit control also ends at the 8-bit string terminator, in the form
  // its beginning had: in UTF-8 a byte 0x9C ends it only after 0xC2 (in the
  // string's text it is part of a character).
  if (b == kBel || b == kCan || b == kSub) {
    finish({});
  } else if (b == kEsc) {
    state_ = State::kStringEscape;
  } else if (c1_ && b == kSt && (!string_utf8_ || after_c2_)) {
    finish({});
  } else {
    string_empty_ = false;
    after_c2_ = b == kC1Lead;
  }
}

void KeyDecoder::finish_csi() {
  if (finish_from_extra()) return;
  const unsigned alt = alt_prefix_ ? kAlt : 0u;
  const auto final_byte = static_cast<unsigned char>(seq_.back());
  const auto params = parameters_of(std::string_view(seq_).substr(2, seq_.size() - 3));
  if (!params) {
    finish({});  // private markers (mouse, replies), sub-parameters, intermediates
    return;
  }
  std::string key;
  if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
    // ESC [ n ~ and ESC [ n ; m ~; rxvt: ESC [ n $ Shift, ^ Ctrl, @ Ctrl+Shift.
    const auto tilde = params->empty() ? std::nullopt : tilde_key((*params)[0]);
    std::optional<unsigned> mods = 0u;
    if (params->size() == 2 && final_byte == '~') {
      mods = modifiers_of((*params)[1]);
    } else if (params->size() != 1) {
      mods = std::nullopt;
    } else if (final_byte == '$') {
      mods = kShift;
    } else if (final_byte == '^') {
      mods = kCtrl;
    } else if (final_byte == '@') {
      mods = kCtrl | kShift;
    }
    if (tilde && mods) key = key_for(tilde->key, tilde->modifiers | *mods | alt);
  } else if (const auto arrow = lower_arrow(final_byte)) {
    if (params->empty()) key = key_for(*arrow, kShift | alt);
  } else if (final_byte == 'Z') {
    if (const auto mods = key_modifiers(*params, false)) key = key_for(NamedKey::kBackTab, *mods | alt);
  } else if (const auto named = letter_key(final_byte)) {
    const auto mods = key_modifiers(*params, false);
    const bool f1_to_f4 = *named >= NamedKey::kF1 && *named <= NamedKey::kF4;
    // ESC [ P to S come only with a modifier (ESC [ 1 ; m P). Bare ESC [ P is
    // the Linux console's Pause key, and ESC [ r ; c R is a cursor report,
    // of which only row 1 with columns 2 to 16 reads as a modified F3.
    if (mods && (!f1_to_f4 || params->size() == 2)) key = key_for(*named, *mods | alt);
  }
  // Anything else (focus in and out, cursor reports, keypad 5, unknown
  // finals) is dropped.
  finish(std::move(key));
}

void KeyDecoder::finish_ss3() {
  if (finish_from_extra()) return;
  const unsigned alt = alt_prefix_ ? kAlt : 0u;
  const auto final_byte = static_cast<unsigned char>(seq_.back());
  const auto params = parameters_of(std::string_view(seq_).substr(2, seq_.size() - 3));
  std::string key;
  if (params) {
    if (const auto named = letter_key(final_byte)) {
      if (const auto mods = key_modifiers(*params, true)) key = key_for(*named, *mods | alt);
    } else if (const auto arrow = lower_arrow(final_byte)) {
      if (params->empty()) key = key_for(*arrow, kCtrl | alt);
    } else if (const char c = keypad_character(final_byte); c != 0 && params->empty()) {
      key = alt ? with_alt(std::string(1, c)) : std::string(1, c);
    }
  }
  finish(std::move(key));
}

// No byte came for `quiet_milliseconds` while a sequence was being read.
// After the escape gap a lone ESC is the Escape key, and so is ESC ESC: two
// Escapes typed while a conversion ran arrive together. A lone 0xC2 is a
// key of its own, and a whole byte-wide mouse report is not the start of a
// UTF-8 one. After the sequence limit no more of a sequence begun is
// coming: ESC O and ESC P were Alt+O and Alt+P (Alt with the capital
// letter), and anything else unfinished is dropped whole. Bytes read afresh
// after a mouse report have been quiet as long, and are settled too.
void KeyDecoder::settle(int quiet_milliseconds) {
  while (state_ != State::kGround && quiet_milliseconds >= settle_milliseconds()) settle_once();
}

void KeyDecoder::settle_once() {
  std::string key;
  if (state_ == State::kEscape) {
    key.assign(1, '\x1b');
  } else if (state_ == State::kC1Lead && !alt_prefix_) {
    key.assign(1, static_cast<char>(kC1Lead));
  } else if (state_ == State::kMouse) {
    finish_byte_wide_mouse();
    return;
  } else if (state_ == State::kSs3 && seq_.size() == 2 && !c1_) {
    key = scan_key(alt_scan_code('O'));
  } else if (state_ == State::kString && string_empty_ && seq_ == "\x1bP" && !c1_) {
    key = scan_key(alt_scan_code('P'));
  }
  finish(std::move(key));
}

}  // namespace kestrand
