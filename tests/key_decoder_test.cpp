#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/terminfo_keys.h"
#include "tests/test_support.h"

namespace kestrand {
namespace {

using namespace std::string_literals;
using Keys = std::vector<std::string>;

// The key of a scan code: byte 0, then the code.
std::string S(int code) { return std::string{'\0', static_cast<char>(code)}; }

std::string shown(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x21 && b <= 0x7e) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    }
  }
  return out;
}

std::string shown(const Keys& keys) {
  std::string out = "[";
  for (const std::string& k : keys) out += (out.size() > 1 ? " " : "") + shown(k);
  return out + "]";
}

Keys drain(KeyDecoder& decoder, bool gap) {
  Keys out;
  for (std::string key = decoder.next_key(gap); !key.empty(); key = decoder.next_key(gap)) out.push_back(key);
  return out;
}

// Feeds the chunks one by one, taking every key that is complete after each,
// and lets the quiet gap pass after the last.
Keys decode_chunks(KeyDecoder& decoder, const std::vector<std::string>& chunks) {
  Keys out;
  for (const std::string& chunk : chunks) {
    decoder.feed(chunk);
    for (std::string& k : drain(decoder, false)) out.push_back(std::move(k));
  }
  for (std::string& k : drain(decoder, true)) out.push_back(std::move(k));
  return out;
}

Keys decode(const std::string& bytes) {
  KeyDecoder decoder;
  return decode_chunks(decoder, {bytes});
}

std::vector<std::string> random_chunks(const std::string& bytes, std::mt19937& rng) {
  std::vector<std::string> chunks;
  std::uniform_int_distribution<std::size_t> length(0, 7);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(length(rng), bytes.size() - at);
    chunks.push_back(bytes.substr(at, n));
    at += n;
  }
  return chunks;
}

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
  bool ends_by_gap = false;  // its last key is settled only by the quiet gap
};

// Octal \033 for ESC keeps a following digit or letter out of the escape.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Bytes that are keys of their own, unchanged.
      {"letters keep their case", "aZ", {"a", "Z"}},
      {"Enter, Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q, DEL", "\r\x03\x1a\x13\x11\x7f",
       {"\r", "\x03", "\x1a", "\x13", "\x11", "\x7f"}},
      {"bytes above 127 pass one by one", "\x80\xc3\xa9\xff", {"\x80", "\xc3", "\xa9", "\xff"}},
      {"the menu digits", "123", {"1", "2", "3"}},
      {"Ctrl+@ sends byte 0: scan code 3", "\0"s, {S(3)}},
      {"a lone Escape, once the gap passed", "\033", {"\033"}, true},
      {"Escape after a key", "1\033", {"1", "\033"}, true},

      // Alt with a key: ESC in front.
      {"Alt+Q, Alt+P: first letter row", "\033q\033p", {S(16), S(25)}},
      {"Alt+A, Alt+L: second row", "\033a\033l", {S(30), S(38)}},
      {"Alt+Z, Alt+M: third row", "\033z\033m", {S(44), S(50)}},
      {"Alt with a capital letter", "\033Q\033M\033A", {S(16), S(50), S(30)}},
      {"Alt+1, Alt+9, Alt+0 give scan codes, never digits", "\0331\0339\0330", {S(120), S(128), S(129)}},
      {"Alt+minus, Alt+equals", "\033-\033=", {S(130), S(131)}},
      {"Alt+O alone (ESC O) once the gap passed", "\033O", {S(24)}, true},
      {"Alt+P alone (ESC P) once the gap passed", "\033P", {S(25)}, true},
      {"Alt+punctuation, Alt+Space: no scan code", "\033.\033 \033!\033/", {}},
      {"Alt+Enter (28), Alt+Backspace (14), Alt+Tab: dropped", "\033\r\033\x7f\033\x08\033\t", {}},
      {"Alt with a character beyond ASCII goes whole", "\033\xc3\xa9\033\xe2\x82\xac" "a", {"a"}},
      {"Ctrl+Alt+letter: dropped", "\033\x01", {}},
      {"Escape typed twice, then quiet: Escape", "\033\033", {"\033"}, true},
      {"ESC ESC then a key: the key stands", "\033\0331", {"1"}},
      {"ESC ESC ESC: Alt+Escape, then Escape", "\033\033\033", {"\033"}, true},

      // xterm, and tmux with its xterm keys.
      {"F1-F4 in SS3 form", "\033OP\033OQ\033OR\033OS", {S(59), S(60), S(61), S(62)}},
      {"F5-F10", "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~", {S(63), S(64), S(65), S(66), S(67), S(68)}},
      {"F11, F12", "\033[23~\033[24~", {S(133), S(134)}},
      {"cursor keys", "\033[A\033[B\033[D\033[C", {S(72), S(80), S(75), S(77)}},
      {"cursor keys in application mode", "\033OA\033OB\033OD\033OC", {S(72), S(80), S(75), S(77)}},
      {"Home, End", "\033[H\033[F\033OH\033OF", {S(71), S(79), S(71), S(79)}},
      {"Ins, Del, PgUp, PgDn", "\033[2~\033[3~\033[5~\033[6~", {S(82), S(83), S(73), S(81)}},
      {"Shift+F1, Shift+F4, Shift+F5, Shift+F10", "\033[1;2P\033[1;2S\033[15;2~\033[21;2~",
       {S(84), S(87), S(88), S(93)}},
      {"Ctrl+F1, Ctrl+F10", "\033[1;5P\033[21;5~", {S(94), S(103)}},
      {"Alt+F1, Alt+F10", "\033[1;3P\033[21;3~", {S(104), S(113)}},
      {"Shift, Ctrl, Alt with F11 and F12", "\033[23;2~\033[24;2~\033[23;5~\033[24;5~\033[23;3~\033[24;3~",
       {S(135), S(136), S(137), S(138), S(139), S(140)}},
      {"Ctrl+Left, Right, End, PgDn, Home, PgUp", "\033[1;5D\033[1;5C\033[1;5F\033[6;5~\033[1;5H\033[5;5~",
       {S(115), S(116), S(117), S(118), S(119), S(132)}},
      {"Shift+Tab", "\033[Z", {S(15)}},
      {"Alt outranks Ctrl, Ctrl outranks Shift", "\033[1;7P\033[1;4P\033[1;6D", {S(104), S(104), S(115)}},
      {"Meta counts as Alt", "\033[1;9Q", {S(105)}},
      {"Shift+Up, Shift+Home: no scan code", "\033[1;2A\033[1;2H", {}},
      {"Ctrl+Up (141), Ctrl+Del (147), Alt+Left (155): dropped", "\033[1;5A\033[3;5~\033[1;3D", {}},
      {"modifiers in the older SS3 form", "\033O2P\033O5D", {S(84), S(115)}},

      // rxvt.
      {"F1-F4", "\033[11~\033[12~\033[13~\033[14~", {S(59), S(60), S(61), S(62)}},
      {"Home and End", "\033[7~\033[8~", {S(71), S(79)}},
      {"shifted F-keys from 25", "\033[25~\033[26~\033[28~\033[29~\033[31~\033[34~",
       {S(86), S(87), S(88), S(89), S(90), S(93)}},
      {"Shift+F11 and Shift+F12 end in $", "\033[23$\033[24$", {S(135), S(136)}},
      {"Ctrl forms end in ^", "\033[11^\033[24^\033[7^\033[8^\033[5^\033[6^",
       {S(94), S(138), S(119), S(117), S(132), S(118)}},
      {"Ctrl+Shift forms end in @ and count as Ctrl", "\033[23@\033[25^", {S(137), S(96)}},
      {"Ctrl+Left and Ctrl+Right", "\033Od\033Oc", {S(115), S(116)}},
      {"Shift+arrows, Shift+Ins, Ctrl+Up: no scan code", "\033[d\033[a\033[2$\033Oa", {}},
      {"Alt by an ESC in front", "\033\033[11~\033\033[24~", {S(104), S(140)}},
      {"Alt+Up by an ESC in front: no scan code", "\033\033[A", {}},

      // The Linux console, screen and tmux.
      {"F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E", {S(59), S(60), S(61), S(62), S(63)}},
      {"Home and End", "\033[1~\033[4~", {S(71), S(79)}},
      {"Pause, keypad 5: dropped", "\033[P\033[G\033[E", {}},
      {"an unknown ESC [ [ key: dropped", "\033[[Z", {}},

      // The keypad in application mode produces its characters.
      {"keypad digits and Enter", "\033Oq\033Op\033OM", {"1", "0", "\r"}},

      // Mouse reports, left switched on by an earlier program: dropped whole
      // in every encoding, the key after each standing as itself.
      {"an X10 mouse report", "\033[M#12", {}},
      {"X10 press and release on row 19", "\033[M 13\033[M#13" "1", {"1"}},
      {"X10 past its reach: a NUL for the column", "\033[M \0" "3" "2"s, {"2"}},
      {"X10 on a wide terminal: a column byte that looks like a UTF-8 lead", "\033[M \xc5" "3" "1", {"1"}},
      {"X10 with the row byte last looking like a UTF-8 lead", "\033[M !\xc5" "1", {"1"}},
      {"UTF-8 (1005): two-byte column, click on row 19", "\033[M \xc2\x80" "3\033[M#\xc2\x80" "3" "2", {"2"}},
      {"UTF-8 (1005): two-byte button, column and row", "\033[M\xc2\x80\xdf\xbf\xc3\xa0" "1", {"1"}},
      {"UTF-8 (1005): the last character two bytes", "\033[M !\xc2\x9f" "3", {"3"}},
      {"SGR mouse press and release", "\033[<0;12;3M\033[<0;12;3m", {}},
      {"SGR (1006) on row 19, wide", "\033[<0;300;19M\033[<0;300;19m" "3", {"3"}},
      {"urxvt (1015) press and release", "\033[32;120;19M\033[35;120;19M" "2", {"2"}},
      {"a mouse report cut by ESC: the sequence after stands", "\033[M \033[A", {S(72)}},
      {"X10 from a wide window (column and row read as one UTF-8 character) cut by ESC",
       "\033[M \xc5\x90\033[A", {S(72)}},
      {"X10 from a wide window, then a byte no UTF-8 report has: read afresh", "\033[M \xc5\x90\xe0" "1",
       {"\xe0", "1"}},
      {"X10 from a wide window, once the gap passed", "\033[M \xc5\x90", {}, true},

      // 8-bit controls, raw and in UTF-8 (C2 first): read as their 7-bit forms.
      {"F10 as 9B 2 1 ~, and in UTF-8", "\x9b" "21~\xc2\x9b" "21~", {S(68), S(68)}},
      {"cursor keys by 8-bit CSI and SS3", "\x9b" "A\x8f" "B\xc2\x8f" "D", {S(72), S(80), S(75)}},
      {"F1 by 8-bit SS3, Shift+F1 by 8-bit CSI", "\x8fP\x9b" "1;2P", {S(59), S(84)}},
      {"an 8-bit SGR mouse press and release", "\x9b<0;12;3M\xc2\x9b<0;12;3m" "2", {"2"}},
      {"an 8-bit X10 mouse report, raw and in UTF-8", "\x9bM#12\xc2\x9bM#\xc2\x80" "3" "1", {"1"}},
      {"8-bit DCS and OSC ended by the 8-bit terminator", "\x90" "1$r0;1m\x9c\x9d" "11;rgb:1/2/3\x9c" "1",
       {"1"}},
      {"8-bit PM and APC, raw and in UTF-8",
       "\x9e" "12\x9c\x9f" "Gi=31;OK\x9c\xc2\x9e" "3\xc2\x9c\xc2\x9f" "3\xc2\x9c", {}},
      {"an 8-bit string ended by BEL or ESC backslash", "\x9d" "0;1\x07\xc2\x90" "2\033\\", {}},
      {"in a UTF-8 string a 9C inside a character does not end it", "\xc2\x9d" "0;\xc5\x9c" "1\xc2\x9c" "2",
       {"2"}},
      {"Alt by an ESC in front of an 8-bit CSI key", "\033\x9b" "21~\033\xc2\x9b" "21~", {S(113), S(113)}},
      {"an 8-bit SS3 cut by a control byte gives no Alt+O", "\x8f\r", {"\r"}},
      {"a lone 8-bit SS3", "\x8f", {}, true},
      {"a lone 8-bit DCS", "\x90", {}, true},
      {"an unfinished 8-bit CSI", "\xc2\x9b" "2", {}, true},
      {"C2 before any other byte is a key, and so is that byte", "\xc2\xa2" "1", {"\xc2", "\xa2", "1"}},
      {"a lone C2, once the gap passed", "\xc2", {"\xc2"}, true},
      {"other 8-bit controls are keys", "\x84\x9c", {"\x84", "\x9c"}},
      {"Alt with a two-byte character: dropped whole", "\033\xc2\xa2" "a", {"a"}},

      // Reports and strings from the terminal: dropped whole.
      {"focus in and out", "\033[I\033[O", {}},
      {"a cursor report", "\033[12;40R", {}},
      {"a device attributes reply", "\033[?1;2c", {}},
      {"an OSC reply ended by BEL", "\033]11;rgb:1111/2222/3333\x07", {}},
      {"an OSC reply ended by ESC backslash", "\033]11;rgb:1/2/3\033\\", {}},
      {"a DCS reply", "\033P1$r0;1m\033\\", {}},
      {"a string cancelled by CAN", "\033]0;12\x18", {}},
      {"an ESC inside a string starts a new sequence", "\033]0;12\033[A", {S(72)}},
      {"paste brackets", "\033[200~\033[201~", {}},

      // Unknown and malformed sequences: dropped whole, never a key of theirs.
      {"an unknown number", "\033[99~\033[16~\033[22~", {}},
      {"too many parameters", "\033[1;2;3~\033[27;5;49~", {}},
      {"sub-parameters", "\033[1:2A", {}},
      {"a modifier no terminal sends", "\033[1;17P\033[1;0A", {}},
      {"unknown SS3 keys", "\033Oz\033O1~", {}},
      {"a sequence cut by a control byte: the byte stands", "\033[12\r", {"\r"}},
      {"a sequence cut by another sequence", "\033[12\033[A", {S(72)}},
      {"an overlong sequence", "\033[" + std::string(100, '1') + "~", {}},
      {"an overlong SS3 sequence", "\033O" + std::string(100, '3') + "P", {}},
      {"an unfinished sequence when the gap passes", "\033[", {}, true},
      {"an unfinished sequence with parameters", "\033[1;", {}, true},
      {"an unfinished string", "\033]0;123", {}, true},
      {"an unfinished mouse report", "\033[M#1", {}, true},
      {"an unfinished UTF-8 mouse report", "\033[M#1\xc2", {}, true},

      // Order.
      {"keys keep their order around sequences", "1\033OP2\033[A3\033[<0;1;1M\033", {"1", S(59), "2", S(72), "3", "\033"},
       true},
  };
  return table;
}

TEST(KeyDecoder, DecodesEachSequence) {
  for (const Case& c : cases()) {
    EXPECT_EQ(shown(decode(c.bytes)), shown(c.keys)) << c.name << ": " << shown(c.bytes);
  }
}

TEST(KeyDecoder, SplittingAtAnyByteChangesNothing) {
  for (const Case& c : cases()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      const Keys keys = decode_chunks(decoder, {c.bytes.substr(0, cut), c.bytes.substr(cut)});
      EXPECT_EQ(shown(keys), shown(c.keys)) << c.name << ", cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (const char b : c.bytes) bytes.emplace_back(1, b);
    KeyDecoder decoder;
    EXPECT_EQ(shown(decode_chunks(decoder, bytes)), shown(c.keys)) << c.name << ", byte by byte";
  }
}

// All the cases that end by themselves, one after another in one stream cut
// at random places: no sequence leaves anything behind for the next.
TEST(KeyDecoder, OneStreamOfAllCasesDecodesEachInTurn) {
  std::string stream;
  Keys expected;
  for (const Case& c : cases()) {
    if (c.ends_by_gap) continue;
    stream += c.bytes;
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
  }
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    KeyDecoder decoder;
    EXPECT_EQ(shown(decode_chunks(decoder, random_chunks(stream, rng))), shown(expected)) << "seed " << seed;
  }
}

TEST(KeyDecoder, EscapeAloneWaitsForTheQuietGap) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.pending());
  decoder.feed("\033");
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.next_key(false), "");
  EXPECT_EQ(decoder.next_key(false), "");
  EXPECT_EQ(decoder.next_key(true), "\033");
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.next_key(true), "");

  // The rest of a sequence that comes before the gap makes it one key.
  decoder.feed("\033");
  EXPECT_EQ(decoder.next_key(false), "");
  decoder.feed("[");
  EXPECT_EQ(decoder.next_key(false), "");
  decoder.feed("A");
  EXPECT_EQ(shown(decoder.next_key(false)), shown(S(72)));
  EXPECT_FALSE(decoder.pending());

  // Keys read before a waiting Escape come out first, also once the gap passed.
  decoder.feed("12\033");
  EXPECT_EQ(decoder.next_key(true), "1");
  EXPECT_EQ(decoder.next_key(true), "2");
  EXPECT_EQ(decoder.next_key(true), "\033");

  // An unfinished sequence keeps the decoder waiting past the escape gap,
  // up to the sequence limit; then it is dropped whole, and what comes later
  // is read afresh.
  decoder.feed("\033[1;");
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.settle_milliseconds(), kSequenceLimitMilliseconds);
  EXPECT_EQ(decoder.next_key(false), "");
  EXPECT_EQ(decoder.next_key_after(kEscapeGapMilliseconds), "");
  EXPECT_EQ(decoder.next_key_after(kSequenceLimitMilliseconds - 1), "");
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.next_key_after(kSequenceLimitMilliseconds), "");
  EXPECT_FALSE(decoder.pending());
  decoder.feed("5D");
  EXPECT_EQ(decoder.next_key(false), "5");
  EXPECT_EQ(decoder.next_key(false), "D");
}

// A key's sequence that arrives in pieces with pauses longer than the escape
// gap, as over a slow link: the pieces still make the one key.
TEST(KeyDecoder, PausesInsideASequenceUpToTheLimitChangeNothing) {
  struct Slow {
    const char* name;
    std::vector<std::string> pieces;  // a pause of `pause` ms after each but the last
    int pause;
    Keys keys;
  };
  const int limit = kSequenceLimitMilliseconds;
  const Slow cases[] = {
      {"Insert: ESC [, 150 ms, 2~", {"\033[", "2~"}, 150, {S(82)}},
      {"F10: ESC [ 2, a pause, 1~", {"\033[2", "1~"}, limit - 1, {S(68)}},
      {"F1 in SS3 form", {"\033O", "P"}, limit - 1, {S(59)}},
      {"Ctrl+Left in three pieces", {"\033[1", ";5", "D"}, limit - 1, {S(115)}},
      {"a UTF-8 mouse report, late wherever it is not a whole byte-wide one",
       {"\033[", "M", " ", "\xc2", "\x80" "3"}, limit - 1, {}},
      {"X10 from a wide window, then a key 200 ms later", {"\033[M \xc5\x90", "2"}, 200, {"2"}},
      {"X10 from a wide window with a lead byte for the button, then a key", {"\033[M\xc5\x90!", "2"},
       kEscapeGapMilliseconds, {"2"}},
      {"8-bit X10 from a wide window, then a key", {"\xc2\x9bM \xc5\x90", "1"}, 200, {"1"}},
      {"a UTF-8 report paused for the gap where a byte-wide one is whole: byte-wide, the rest is a key",
       {"\033[M \xc2\x80", "3"}, kEscapeGapMilliseconds, {"3"}},
      {"F10 by 8-bit CSI, a pause in it", {"\x9b" "2", "1~"}, limit - 1, {S(68)}},
      {"C2 and 9B with a pause between them", {"\xc2", "\x9b" "21~"}, kEscapeGapMilliseconds - 1, {S(68)}},
      {"C2, then the gap, then an 8-bit CSI", {"\xc2", "\x9b" "21~"}, kEscapeGapMilliseconds,
       {"\xc2", S(68)}},
      {"an SGR report, then a key", {"\033[<0;5", "2;19M", "1"}, limit - 1, {"1"}},
      {"Escape typed twice, then quiet", {"\033\033"}, 0, {"\033"}},
      {"ESC ESC then a sequence within the gap: Alt+F1", {"\033\033", "[11~"}, kEscapeGapMilliseconds - 1,
       {S(104)}},
      {"Escape, then the gap, then keys", {"\033", "[2~"}, kEscapeGapMilliseconds, {"\033", "[", "2", "~"}},
      {"a sequence left past the limit is dropped; its tail is read afresh", {"\033[2", "1~"}, limit,
       {"1", "~"}},
  };
  for (const Slow& c : cases) {
    KeyDecoder decoder;
    Keys keys;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      decoder.feed(c.pieces[i]);
      for (std::string& k : drain(decoder, false)) keys.push_back(std::move(k));
      if (i + 1 == c.pieces.size()) break;
      for (std::string k = decoder.next_key_after(c.pause); !k.empty(); k = decoder.next_key_after(c.pause))
        keys.push_back(std::move(k));
    }
    for (std::string& k : drain(decoder, true)) keys.push_back(std::move(k));
    EXPECT_EQ(shown(keys), shown(c.keys)) << c.name;
  }
}

// Every case of the table cut at every byte, with the longest pause the cut
// allows between the two parts: just under the sequence limit inside a
// sequence, just under the escape gap after a lone Escape (or two).
TEST(KeyDecoder, SplittingWithAPauseAtAnyByteChangesNothing) {
  for (const Case& c : cases()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      Keys keys;
      decoder.feed(c.bytes.substr(0, cut));
      for (std::string& k : drain(decoder, false)) keys.push_back(std::move(k));
      const int pause = decoder.settle_milliseconds() == kEscapeGapMilliseconds ? kEscapeGapMilliseconds - 1
                                                                                 : kSequenceLimitMilliseconds - 1;
      for (std::string k = decoder.next_key_after(pause); !k.empty(); k = decoder.next_key_after(pause))
        keys.push_back(std::move(k));
      decoder.feed(c.bytes.substr(cut));
      for (std::string& k : drain(decoder, false)) keys.push_back(std::move(k));
      for (std::string& k : drain(decoder, true)) keys.push_back(std::move(k));
      EXPECT_EQ(shown(keys), shown(c.keys)) << c.name << ", cut at " << cut << " with a pause of " << pause;
    }
  }
}

// The quiet before new bytes settles what waits before they are fed: an
// Escape read seconds before a key is Escape and the key, not Alt with it.
TEST(KeyDecoder, APauseSettlesWhatWaitsBeforeTheNextBytes) {
  struct Paused {
    const char* name;
    std::string before;
    int quiet;
    std::string after;
    Keys keys;
  };
  const Paused cases[] = {
      {"Escape, a pause of the gap, then 2", "\033", kEscapeGapMilliseconds, "2", {"\033", "2"}},
      {"Escape, a shorter pause, then 2: Alt+2", "\033", kEscapeGapMilliseconds - 1, "2", {S(121)}},
      {"Escape twice, a pause, then 2", "\033\033", kEscapeGapMilliseconds, "2", {"\033", "2"}},
      {"a wide X10 report, a pause, then 1", "\033[M \xc5\x90", kEscapeGapMilliseconds, "1", {"1"}},
      {"an unfinished sequence, a pause of the limit, then 5", "\033[1;", kSequenceLimitMilliseconds, "5",
       {"5"}},
      {"an unfinished sequence, a shorter pause, then D", "\033[1;5", kSequenceLimitMilliseconds - 1, "D",
       {S(115)}},
  };
  for (const Paused& c : cases) {
    KeyDecoder decoder;
    decoder.feed(c.before);
    decoder.pause(c.quiet);
    decoder.feed(c.after);
    EXPECT_EQ(shown(drain(decoder, false)), shown(c.keys)) << c.name;
  }
}

// Keys typed ahead wait up to a bound; what comes while that many wait is
// dropped (sequences whole), and keys typed once there is room come again.
TEST(KeyDecoder, TypeAheadIsBounded) {
  KeyDecoder decoder;
  const std::size_t bound = KeyDecoder::kMaxWaitingKeys;
  decoder.feed(std::string(bound - 1, 'x'));
  decoder.feed("1\033[21~2\x9b" "21~");
  decoder.feed(std::string(100000, 'y'));
  Keys keys = drain(decoder, false);
  ASSERT_EQ(keys.size(), bound);
  EXPECT_EQ(keys.back(), "1");
  EXPECT_EQ(keys[bound - 2], "x");
  EXPECT_FALSE(decoder.pending());
  decoder.feed("3\033[A");
  EXPECT_EQ(shown(drain(decoder, false)), shown(Keys{"3", S(72)}));
}

TEST(KeyDecoder, ResetForgetsWaitingKeysAndBytes) {
  KeyDecoder decoder({{"\033[Q", S(60)}});
  decoder.feed("12\033[");
  decoder.reset();
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.next_key(true), "");
  decoder.feed("\033[Q");
  EXPECT_EQ(shown(decoder.next_key(false)), shown(S(60)));
}

// A sequence whose bytes are delimited the way a terminal delimits them,
// with random contents: whatever it is, it gives at most one key, and that
// key is a scan code, never a character (so never Escape or a digit).
std::string random_sequence(std::mt19937& rng) {
  auto pick = [&](std::string_view from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  auto count = [&](std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(rng); };
  auto byte_in = [&](int low, int high) {
    return static_cast<char>(std::uniform_int_distribution<int>(low, high)(rng));
  };
  std::string s = "\033";
  switch (count(3)) {
    case 0: {  // CSI
      if (count(3) == 0) s.insert(0, "\033");  // Alt in front
      s += '[';
      std::string body;
      if (count(3) == 0) body += pick("<=>?");
      for (std::size_t n = count(count(1) ? 6 : 60); n > 0; --n) body += pick("0123456789;:");
      for (std::size_t n = count(1) ? 0 : count(2); n > 0; --n) body += pick(" !\"#%&'()*+,-./");
      char final_byte = byte_in(0x40, 0x7e);
      while (body.empty() && (final_byte == '[' || final_byte == 'M')) final_byte = byte_in(0x40, 0x7e);
      return s + body + final_byte;
    }
    case 1: {  // SS3
      if (count(3) == 0) s.insert(0, "\033");
      s += 'O';
      std::string body;
      for (std::size_t n = count(count(3) ? 2 : 50); n > 0; --n) body += pick("0123456789;");
      char final_byte = byte_in(0x40, 0x7e);
      while (body.empty() && ((final_byte >= 'j' && final_byte <= 'y') || final_byte == 'M' || final_byte == 'X')) {
        final_byte = byte_in(0x40, 0x7e);
      }
      return s + body + final_byte;
    }
    default: {  // a string, ended by BEL or ESC backslash
      s += pick("]P");
      for (std::size_t n = count(300); n > 0; --n) {
        char b = byte_in(0x20, 0xff);
        while (b == '\x7f') b = byte_in(0x20, 0xff);
        s += b;
      }
      return s + (count(1) ? "\x07" : "\033\\");
    }
  }
}

TEST(KeyDecoder, RandomSequencesNeverLeakTheirBytes) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 20000; ++round) {
    const std::string sequence = random_sequence(rng);
    KeyDecoder decoder;
    // A key typed right after must come out, right after, as itself.
    Keys keys;
    for (const std::string& chunk : random_chunks(sequence + "x", rng)) {
      decoder.feed(chunk);
      for (std::string& k : drain(decoder, false)) keys.push_back(std::move(k));
    }
    ASSERT_FALSE(keys.empty()) << shown(sequence);
    ASSERT_EQ(keys.back(), "x") << shown(sequence) << " gave " << shown(keys);
    keys.pop_back();
    ASSERT_LE(keys.size(), 1u) << shown(sequence) << " gave " << shown(keys);
    for (const std::string& k : keys) {
      ASSERT_TRUE(k.size() == 2 && k[0] == '\0') << shown(sequence) << " gave " << shown(keys);
    }
    ASSERT_FALSE(decoder.pending());
  }
}

// Any bytes at all, cut anywhere, give the keys they give in one piece.
TEST(KeyDecoder, RandomBytesDecodeTheSameHoweverCut) {
  const std::string alphabet = "\033\033\033[[[OOP]];;0123456789~$^@ABCDHPZMabcd\x07\x18\\\r\x7f\xc3\xa9\x80";
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (int n = 0; n < 400; ++n) {
      bytes += std::uniform_int_distribution<int>(0, 3)(rng) == 0
                   ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng))
                   : alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    }
    KeyDecoder cut;
    ASSERT_EQ(shown(decode_chunks(cut, random_chunks(bytes, rng))), shown(decode(bytes))) << shown(bytes);
  }
}

TEST(KeyDecoder, EndlessSequencesAreSkippedNotKept) {
  KeyDecoder decoder;
  // A megabyte of parameters, then the final byte: nothing, then the key after.
  decoder.feed("\033[");
  for (int i = 0; i < 1024; ++i) decoder.feed(std::string(1024, '1'));
  decoder.feed("~x");
  EXPECT_EQ(shown(drain(decoder, false)), shown(Keys{"x"}));

  // A string that never ends lasts until the quiet gap.
  decoder.feed("\033]");
  for (int i = 0; i < 1024; ++i) decoder.feed(std::string(1024, '2'));
  EXPECT_EQ(decoder.next_key(false), "");
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.next_key(true), "");
  decoder.feed("3");
  EXPECT_EQ(decoder.next_key(false), "3");
}

TEST(KeyDecoder, ExtraEntriesComeFirst) {
  const KeyDecoder decoder({
      {"\033\t", S(15)},     // the Linux console's Shift+Tab
      {"\033[Q", S(60)},     // a made-up F2
      {"\033[A", ""},        // a key the terminal wants dropped
      {"\033[11~", S(63)},   // the first entry for a sequence holds
      {"\033[11~", S(59)},
      {"\x7f", S(83)},       // not an escape sequence: ignored
      {"\033", S(59)},       // a lone Escape stays Escape
  });
  const Case extra_cases[] = {
      {"an entry the decoder does not know", "\033\t\033[Q", {S(15), S(60)}},
      {"an entry that drops a known key", "\033[A\033[B", {S(80)}},
      {"the first of two entries", "\033[11~", {S(63)}},
      {"Alt by an ESC in front of an entry", "\033\033[Q", {S(105)}},
      {"a byte stays a byte", "\x7f", {"\x7f"}},
      {"Escape stays Escape", "\033", {"\033"}},
  };
  for (const Case& c : extra_cases) {
    KeyDecoder d = decoder;
    EXPECT_EQ(shown(decode_chunks(d, {c.bytes})), shown(c.keys)) << c.name;
  }
}

TEST(TerminfoKeys, NumbersFunctionKeysPastTwelveAsTheEntryDoes) {
  const auto lookup_in = [](std::map<std::string, std::string> caps) {
    return [caps](const char* name) -> std::optional<std::string> {
      const auto it = caps.find(name);
      if (it == caps.end()) return std::nullopt;
      return it->second;
    };
  };
  const auto keys_of = [](const std::vector<KeyEntry>& entries) {
    std::map<std::string, std::string> out;
    for (const KeyEntry& e : entries) out[e.sequence] = e.key;
    return out;
  };

  // Modifier parameters: groups of twelve.
  auto xterm_like = keys_of(key_entries_from(lookup_in({
      {"kf1", "\033OP"}, {"kf12", "\033[24~"}, {"kf13", "\033[1;2P"}, {"kf24", "\033[24;2~"},
      {"kf25", "\033[1;5P"}, {"kf37", "\033[1;6P"}, {"kf49", "\033[1;3P"}, {"kf60", "\033[24;3~"},
      {"kf61", "\033[1;4P"}, {"kcbt", "\033[Z"}, {"kLFT5", "\033[1;5D"}, {"kcuu1", "\033OA"},
  })));
  EXPECT_EQ(xterm_like, (std::map<std::string, std::string>{
                            {"\033OP", S(59)}, {"\033[24~", S(134)}, {"\033[1;2P", S(84)}, {"\033[24;2~", S(136)},
                            {"\033[1;5P", S(94)}, {"\033[1;6P", S(94)}, {"\033[1;3P", S(104)},
                            {"\033[24;3~", S(140)}, {"\033[1;4P", S(104)}, {"\033[Z", S(15)},
                            {"\033[1;5D", S(115)}, {"\033OA", S(72)}}));

  // Shifted keys counted on from F11: kf13 is Shift+F3. A sequence declared
  // twice keeps its unshifted meaning.
  auto ten_on = keys_of(key_entries_from(lookup_in({
      {"kf1", "\033[[A"}, {"kf11", "\033[23~"}, {"kf13", "\033[25~"}, {"kf20", "\033[34~"},
      {"kf21", "\033[23$"}, {"kf14", "\033[23~"}, {"kcbt", "\033\t"},
  })));
  EXPECT_EQ(ten_on, (std::map<std::string, std::string>{{"\033[[A", S(59)}, {"\033[23~", S(133)},
                                                        {"\033[25~", S(86)}, {"\033[34~", S(93)},
                                                        {"\033\t", S(15)}}));

  EXPECT_TRUE(key_entries_from(lookup_in({})).empty());
}

using testing::ScopedVariable;

// Sets TERM for one test and puts it back.
class ScopedTerm : public ScopedVariable {
 public:
  explicit ScopedTerm(const char* value) : ScopedVariable("TERM", value) {}
};

TEST(TerminfoKeys, NoEntryWithoutAKnownTerminal) {
  {
    ScopedTerm term(nullptr);
    EXPECT_TRUE(terminfo_key_entries(1).empty());
  }
  {
    ScopedTerm term("");
    EXPECT_TRUE(terminfo_key_entries(1).empty());
  }
  {
    ScopedTerm term("kestrand-no-such-terminal");
    EXPECT_TRUE(terminfo_key_entries(1).empty());
  }
}

// The sequences the system's terminfo entries declare for the common
// terminals decode, without those entries, to the keys the entries mean;
// the one exception the entries are there for is the Linux console's ESC Tab.
TEST(TerminfoKeys, BuiltInDecodingAgreesWithTheCommonEntries) {
  const char* terminals[] = {"xterm-256color", "tmux-256color", "screen", "rxvt", "linux", "vt220"};
  for (const char* name : terminals) {
    ScopedTerm term(name);
    const std::vector<KeyEntry> entries = terminfo_key_entries(1);
    ASSERT_GE(entries.size(), 12u) << name;
    for (const KeyEntry& entry : entries) {
      if (entry.sequence == "\033\t") continue;
      EXPECT_EQ(shown(decode(entry.sequence)), shown(entry.key.empty() ? Keys{} : Keys{entry.key}))
          << name << ": " << shown(entry.sequence);
    }
  }
}

// Whether the output is drawn on or written like a file.
TEST(TerminfoOutput, OnlyATerminalWithCursorAddressingIsDrawnOn) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false},        {"", false},       {"dumb", false},
      {"xterm-256color", true}, {"tmux-256color", true}, {"screen", true},
      {"linux", true},         {"vt100", true},
      {"kestrand-no-such-terminal", true},  // unknown: taken for a common terminal
  };
  for (const auto& [name, places] : cases) {
    ScopedTerm term(name);
    EXPECT_EQ(terminal_controls(1).has_value(), places) << (name ? name : "(unset)");
  }
}

// Entries the system does not ship, compiled for the test: one without
// cursor addressing, and a hardcopy terminal (which libtinfo refuses to set
// up at all).
TEST(TerminfoOutput, EntriesWithoutCursorAddressingAreWrittenLikeAFile) {
  testing::TempDir dir;
  testing::write_file(dir / "entries.src",
                      "kestrand-nocup|glass terminal that cannot address the cursor,\n"
                      "\tam, cols#80, lines#24,\n\tbel=^G, clear=\\E[H\\E[J, cr=\\r, cud1=\\n, ind=\\n,\n"
                      "kestrand-cup|the same with cursor addressing,\n"
                      "\tcup=\\E[%i%p1%d;%p2%dH, use=kestrand-nocup,\n"
                      "kestrand-paper|printing terminal,\n"
                      "\tam, hc, cols#132,\n\tbel=^G, cr=\\r, ind=\\n,\n");
  const std::string compile = "tic -x -o '" + (dir / "ti").string() + "' '" + (dir / "entries.src").string() +
                              "' >/dev/null 2>&1";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "tic cannot compile terminfo entries here";
  ScopedVariable terminfo("TERMINFO", (dir / "ti").c_str());
  const std::pair<const char*, bool> cases[] = {
      {"kestrand-nocup", false}, {"kestrand-cup", true}, {"kestrand-paper", false}};
  for (const auto& [name, places] : cases) {
    ScopedTerm term(name);
    EXPECT_EQ(terminal_controls(1).has_value(), places) << name;
  }
  // The key lookup still finds its own entries afterwards.
  ScopedTerm term("linux");
  EXPECT_GE(terminfo_key_entries(1).size(), 12u);
}

TEST(TerminfoKeys, TheLinuxConsoleEntryTeachesTheDecoderItsShiftTab) {
  ScopedTerm term("linux");
  const std::vector<KeyEntry> entries = terminfo_key_entries(1);
  KeyDecoder decoder(entries);
  EXPECT_EQ(shown(decode_chunks(decoder, {"\033\t\033[[A\033[25~"})), shown(Keys{S(15), S(59), S(86)}));
  EXPECT_EQ(shown(decode("\033\t")), shown(Keys{}));  // without the entry: Alt+Tab
}

}  // namespace
}  // namespace kestrand
