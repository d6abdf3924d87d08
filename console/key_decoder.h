// Turns the bytes a terminal sends into the keys the menu sees: one byte for
// a key that produces a character, or the two bytes 0 and the PC scan code
// for a key that produces none. Pure: no system calls, no clock.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace kestrand {

// The quiet gap after which an Escape byte with nothing after it is the
// Escape key rather than the start of a sequence.
inline constexpr int kEscapeGapMilliseconds = 25;

class KeyDecoder {
 public:
  // Bytes read from the terminal, in arrival order; may split a sequence
  // anywhere.
  void feed(std::string_view bytes);

  // The oldest complete key, or the empty string when none is complete.
  // `quiet_gap_elapsed` tells that no byte arrived for the escape gap since
  // the last feed: an incomplete sequence is then settled (a lone Escape
  // becomes the key 27, an unfinished sequence is dropped whole).
  std::string next_key(bool quiet_gap_elapsed = false);

  // True when bytes wait that may still become a key once more bytes come
  // or the quiet gap passes.
  bool pending() const noexcept;

 private:
  std::string buffer_;
};

}  // namespace kestrand
