/*
 * Each TerminalPort call is passed straight to the Console it holds, while ScriptedPort::poll_key
 * hands out its script one byte per key and flags the input as exhausted once the script runs out.
 */
#include "app/console_port.h"

#include "console/console.h"

namespace kestrand {

void TerminalPort::clear_screen() { console_.clear_screen(); }
void TerminalPort::place_cursor(int row, int column) { console_.place_cursor(row, column); }
void TerminalPort::print_text(std::string_view text) { console_.print_text(text); }
void TerminalPort::print_line(std::string_view text) { console_.print_line(text); }
void TerminalPort::sound_bell() { console_.sound_bell(); }
std::string TerminalPort::poll_key() { return console_.poll_key(); }
bool TerminalPort::input_exhausted() const noexcept { return console_.input_exhausted(); }
void TerminalPort::wait_for_input() { console_.wait_for_input(); }
void TerminalPort::between_records() { console_.between_records(); }
void TerminalPort::write_stream(std::string_view bytes) { console_.write_stream(bytes); }
bool TerminalPort::shows_end_prompt() const noexcept { return console_.shows_end_prompt(); }
void TerminalPort::await_any_key() { console_.await_any_key(); }
void TerminalPort::restore() noexcept { console_.restore(); }

std::string ScriptedPort::poll_key() {
  // Exhaustion is set only by a poll that finds nothing left, not by the one taking the last key:
  // for keys "1", the first poll returns "1" with input_exhausted still false, and the second
  // returns "" and sets it.
  if (next_ >= keys_.size()) {
    exhausted_ = true;
    return {};
  }
  return std::string(1, keys_[next_++]);
}

}  // namespace kestrand
