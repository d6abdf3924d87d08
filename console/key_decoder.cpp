#include "console/key_decoder.h"

namespace kestrand {

void KeyDecoder::feed(std::string_view bytes) { buffer_.append(bytes); }

bool KeyDecoder::pending() const noexcept { return !buffer_.empty() && buffer_[0] == '\x1b'; }

std::string KeyDecoder::next_key(bool quiet_gap_elapsed) {
  while (!buffer_.empty()) {
    if (buffer_[0] != '\x1b') {
      std::string key(1, buffer_[0]);
      buffer_.erase(0, 1);
      return key;
    }
    if (buffer_.size() == 1) {
      if (!quiet_gap_elapsed) return {};
      buffer_.clear();
      return std::string(1, '\x1b');
    }
    // Drop an escape sequence whole: ESC [ ... final, ESC O x, or ESC x.
    std::size_t end = 2;
    if (buffer_[1] == '[') {
      while (end < buffer_.size() && !(buffer_[end] >= 0x40 && buffer_[end] <= 0x7e)) ++end;
      if (end == buffer_.size()) {
        if (!quiet_gap_elapsed) return {};
        buffer_.clear();
        return {};
      }
      ++end;
    } else if (buffer_[1] == 'O') {
      if (buffer_.size() < 3) {
        if (!quiet_gap_elapsed) return {};
        buffer_.clear();
        return {};
      }
      end = 3;
    }
    buffer_.erase(0, end);
  }
  return {};
}

}  // namespace kestrand
