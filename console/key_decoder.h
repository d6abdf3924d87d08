// Turns the bytes a terminal sends into the keys the menu sees: one byte for
// a key that produces a character, or the two bytes 0 and the PC scan code
// for a key that produces none. Pure: no system calls, no clock.
//
// Every byte that does not start an escape sequence is a key of its own,
// whatever its value. An escape sequence is read whole and becomes at most
// one key: a function, cursor or editing key, or Alt with a letter or digit.
// A sequence that names no such key (an unknown or malformed one, a mouse
// report in any of its encodings, a focus report, a string sent by the
// terminal) is dropped whole, so none of its bytes can ever come out as
// Escape or as a digit. Once ESC [ or ESC O has come, every byte up to the
// sequence's final byte belongs to it, however slowly the bytes arrive, so
// long as no pause reaches kSequenceLimitMilliseconds; a sequence left
// unfinished for that long is dropped whole. Only a lone Escape (or two)
// waits for the shorter escape gap.
//
// A terminal that sends 8-bit controls starts its sequences with one byte
// instead of ESC and a letter: 0x9B for ESC [, 0x8F for ESC O, 0x90 for
// ESC P, 0x9D for ESC ], and 0x9E and 0x9F for the privacy message and
// application program command strings; in UTF-8 each of these bytes comes
// after a byte 0xC2. They are read as the sequences and strings they stand
// for (an 8-bit string also ends at the string terminator 0x9C, or C2 9C).
// A byte 0xC2 alone waits the escape gap for what follows it.
//
// Keys wait in arrival order, at most kMaxWaitingKeys of them; a key that
// comes while that many wait is dropped, as a full keyboard buffer drops it.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

// The quiet gap after which an Escape byte with nothing after it is the
// Escape key rather than the start of a sequence. Long enough for the rest of
// a key's sequence to follow its Escape over a slow remote link, short enough
// that Escape still ends the program at once to the operator.
inline constexpr int kEscapeGapMilliseconds = 100;

// The longest pause inside an escape sequence after which its bytes still
// belong to it. A sequence that stays unfinished this long is dropped whole,
// and the bytes that come later are read afresh. Far beyond any pause a
// link makes inside the few bytes of one sequence.
inline constexpr int kSequenceLimitMilliseconds = 1000;

// The keys without a character that a terminal reports by a sequence.
enum class NamedKey {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kUp, kDown, kLeft, kRight,
  kBackTab,  // Shift+Tab
};

// Modifier bits, as the terminal's modifier parameter counts them (that
// parameter is 1 + these bits).
inline constexpr unsigned kShift = 1;
inline constexpr unsigned kAlt = 2;
inline constexpr unsigned kCtrl = 4;

// Function key n (1 to 12).
NamedKey function_key(int n);

// The key that `key` held with `modifiers` gives: "\0" + its PC scan code, or
// the empty string when the PC keyboard delivers nothing for it. As on the
// PC, Alt outranks Ctrl and Ctrl outranks Shift when several are held.
std::string key_for(NamedKey key, unsigned modifiers);

// "\0" + `scan_code` when the poll delivers that scan code, else "".
std::string scan_key(int scan_code);

// One extra sequence the terminal is known to send, and the key it means
// (a key as next_key returns it; empty: the sequence is dropped).
struct KeyEntry {
  std::string sequence;
  std::string key;
};

class KeyDecoder {
 public:
  KeyDecoder() = default;
  // `extra` entries (from the terminal's own description) take precedence
  // over the built-in reading of the same sequence; of two entries for one
  // sequence the first holds. Only sequences that start with Escape and have
  // at least one more byte are taken, and a sequence is found only if it ends
  // where an escape sequence ends by its usual syntax. After an extra ESC
  // (Alt sent as a prefix) an entry's key is taken with Alt.
  explicit KeyDecoder(const std::vector<KeyEntry>& extra);

  // Bytes read from the terminal, in arrival order; may split a sequence
  // anywhere.
  void feed(std::string_view bytes);

  // The oldest complete key, or the empty string when none is complete.
  // `quiet_milliseconds`: how long no byte has arrived since the last feed.
  // What waits is settled once it has been quiet long enough: a lone Escape,
  // or two, after the escape gap become the key 27, and a lone 0xC2 the key
  // 0xC2; a mouse report that is whole as a byte-wide one but not yet as a
  // UTF-8 one is taken as byte-wide after the escape gap, so a key typed
  // after it is a key; anything else after the sequence limit (ESC O and
  // ESC P alone are Alt+O and Alt+P, an unfinished sequence is dropped
  // whole).
  std::string next_key_after(int quiet_milliseconds);
  // `settle`: no more bytes are coming for what waits (quiet past every
  // limit, or the input ended), so it is settled now.
  std::string next_key(bool settle = false);

  // No byte has come for `quiet_milliseconds`: what waits is settled when
  // that is long enough (as next_key_after does), and the key it gives joins
  // the waiting keys. Called before the bytes that end the quiet are fed, so
  // that a key typed seconds after an Escape stays a key of its own.
  void pause(int quiet_milliseconds);

  // True when bytes wait that may still become a key once more bytes come
  // or the quiet lasts long enough.
  bool pending() const noexcept;
  // How long after the last byte the bytes that wait are settled: the escape
  // gap for a lone Escape, a lone 0xC2 and a byte-wide mouse report that may
  // go on as a UTF-8 one, the sequence limit for a sequence begun; -1 when
  // nothing waits.
  int settle_milliseconds() const noexcept;

  // Forgets every waiting key and byte; the extra entries stay.
  void reset() noexcept;

  // The longest escape sequence kept while it is being read. A longer one
  // is malformed: the rest of it, up to its final byte, is skipped without
  // being kept.
  static constexpr std::size_t kMaxSequenceBytes = 32;
  // The most keys that wait to be taken.
  static constexpr std::size_t kMaxWaitingKeys = 4096;

 private:
  enum class State {
    kGround,
    kEscape,       // ESC seen (after an ESC ESC: `alt_prefix_`)
    kUtf8Tail,     // ESC and the lead byte of a UTF-8 character: Alt+that
    kCsi,          // ESC [ and parameter or intermediate bytes
    kCsiBracket,   // ESC [ [: one more byte names F1-F5
    kCsiSkip,      // an overlong CSI: skipped up to its final byte
    kMouse,        // ESC [ M: three more characters of a mouse report
    kSs3,          // ESC O and parameter bytes
    kString,       // ESC ] or ESC P: skipped up to BEL or ESC backslash
    kStringEscape, // ESC inside such a string
    kC1Lead,       // a byte 0xC2 (after an ESC: `alt_prefix_`), maybe an 8-bit control's first
  };

  void step(unsigned char byte);
  void on_ground(unsigned char byte);
  void on_escape(unsigned char byte);
  void on_csi(unsigned char byte);
  void on_mouse(unsigned char byte);
  void on_ss3(unsigned char byte);
  void on_string(unsigned char byte);
  void on_c1_lead(unsigned char byte);
  // Starts the sequence or string that the 8-bit control `byte` introduces
  // (`utf8`: it came after a byte 0xC2), with Alt when an ESC came first.
  void start_c1(unsigned char byte, bool alt, bool utf8);
  // Ends the sequence being read with `key` ("" drops it).
  void finish(std::string key);
  // A key joins the waiting keys, unless kMaxWaitingKeys already wait.
  void push_key(std::string key);
  // The mouse report being read ends as a byte-wide one, after its first
  // three bytes; the bytes read after them are read afresh.
  void finish_byte_wide_mouse();
  // Looks `seq_` up in the extra entries; true (and the key given) if found.
  bool finish_from_extra();
  void finish_csi();
  void finish_ss3();
  // No byte came for `quiet_milliseconds` while a sequence was being read.
  void settle(int quiet_milliseconds);
  void settle_once();

  std::map<std::string, std::string, std::less<>> extra_;
  std::deque<std::string> keys_;
  State state_ = State::kGround;
  std::string seq_;          // the sequence being read, from its ESC (an 8-bit control: ESC, letter)
  bool alt_prefix_ = false;  // the sequence came after an extra ESC
  bool c1_ = false;          // the sequence began with an 8-bit control
  bool string_empty_ = false;
  bool string_utf8_ = false;  // kString begun by C2 and an 8-bit control: ends at C2 9C
  bool after_c2_ = false;     // kString: the byte before was 0xC2
  int bytes_left_ = 0;        // kUtf8Tail: bytes
  // kMouse: the bytes after ESC [ M, read both ways at once: byte-wide
  // (complete after three bytes) and UTF-8 (three characters of one or two
  // bytes), while that reading holds.
  std::string mouse_;
  bool mouse_utf8_ = false;  // the bytes so far can still be a UTF-8 report
  int mouse_characters_ = 0;
  bool mouse_tail_ = false;  // the second byte of a UTF-8 character is due
};

}  // namespace kestrand
