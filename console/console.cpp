#include "console/console.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "console/terminfo_keys.h"

namespace kestrand {

namespace {

using Clock = std::chrono::steady_clock;

// While text is printed without pause (the progress marks of a long
// conversion) the terminal is brought up to date at most this often.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// Redirected output is written in pieces of about this size.
constexpr std::size_t kOutputChunk = 64 * 1024;
// The end prompt's pause before typed keys are dropped.
constexpr auto kEndPromptPause = std::chrono::milliseconds(200);
// At most this many bytes are read from standard input at once.
constexpr std::size_t kReadChunk = 4096;
// While a conversion runs, the terminal's keys are read this often. Far
// below the escape gap, so an Escape and a key typed after the gap are seen
// apart.
constexpr long long kKeyboardLookMilliseconds = 10;

// Milliseconds of a clock that costs almost nothing to read (it advances
// by a few milliseconds at a time).
long long coarse_milliseconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The milliseconds from `from` to `to`, kept within 0 and the largest int.
int milliseconds_between(std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to) {
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return static_cast<int>(
      std::clamp<std::chrono::milliseconds::rep>(span, 0, std::numeric_limits<int>::max()));
}

GridSize terminal_size(const Terminal& terminal) {
  GridSize size{0, 0};
  if (terminal.output_is_screen()) terminal.size(size.rows, size.columns);
  return size;
}

// On a screen the grid is the terminal's size, but never smaller than the
// default: a small window shows part of it, and every row and column the
// program writes to exists whatever the window's size.
Screen make_screen(const Terminal& terminal) {
  if (!terminal.output_is_screen())
    return Screen(Screen::kDefaultRows, Screen::kDefaultColumns, /*redirected=*/true);
  const GridSize size = terminal_size(terminal);
  const GridSize grid = grid_for_terminal(size.rows, size.columns);
  return Screen(grid.rows, grid.columns);
}

Renderer make_renderer(const Terminal& terminal) {
  const GridSize size = terminal_size(terminal);
  return Renderer(size.rows, size.columns, terminal.controls());
}

}  // namespace

Console::Console() : screen_(make_screen(terminal_)), renderer_(make_renderer(terminal_)) {
  // Besides the sequences of the common terminals, the keys the terminal's
  // own entry declares.
  if (terminal_.input_is_terminal()) decoder_ = KeyDecoder(terminfo_key_entries(STDIN_FILENO));
}

void Console::clear_screen() {
  screen_.clear();
  after_print();
}

void Console::place_cursor(int row, int column) { screen_.place_cursor(row, column); }

void Console::print_text(std::string_view text) {
  screen_.print_text(text);
  after_print();
}

void Console::print_line(std::string_view text) {
  screen_.print_line(text);
  after_print();
}

void Console::after_print() {
  if (screen_.redirected()) {
    // Written in chunks: a long run of progress marks costs few writes.
    redirected_output_ += screen_.take_output();
    if (redirected_output_.size() >= kOutputChunk) flush();
    return;
  }
  if (Clock::now() - last_frame_ >= kFrameInterval) flush();
}

void Console::flush() {
  if (screen_.redirected()) {
    (void)terminal_.take_repaint_request();  // nothing to repaint on a stream
    redirected_output_ += screen_.take_output();
    if (!redirected_output_.empty()) terminal_.write_out(redirected_output_);
    redirected_output_.clear();
    return;
  }
  if (terminal_.take_repaint_request()) {
    int rows = 0;
    int columns = 0;
    terminal_.size(rows, columns);
    renderer_.repaint(rows, columns);
  }
  const std::string frame = renderer_.frame(screen_);
  if (!frame.empty()) {
    // A frame counts as drawn once it is written whole; one the terminal
    // did not take leaves it showing what is not known, so the next frame
    // paints every row.
    if (!terminal_.write_frame(frame, renderer_.parting())) {
      int rows = 0;
      int columns = 0;
      terminal_.size(rows, columns);
      renderer_.repaint(rows, columns);
    }
  }
  last_frame_ = Clock::now();
}

void Console::between_records() {
  if (terminal_.repaint_requested()) flush();
  if (!terminal_.input_is_terminal()) return;
  const long long now = coarse_milliseconds();
  if (now - last_look_coarse_ < kKeyboardLookMilliseconds) return;
  last_look_coarse_ = now;
  take_terminal_input();
}

void Console::sound_bell() {
  flush();
  terminal_.write_out("\a");
}

int Console::quiet_milliseconds() const { return milliseconds_between(last_input_, Clock::now()); }

void Console::take_terminal_input() {
  const auto now = Clock::now();
  std::string bytes;
  if (!terminal_.read_available(bytes, kReadChunk)) exhausted_ = true;
  if (bytes.empty()) {
    decoder_.pause(milliseconds_between(last_input_, now));
  } else {
    // The bytes came after the last read found none: it was quiet at least
    // from the bytes before them to that read.
    decoder_.pause(milliseconds_between(last_input_, last_look_));
    decoder_.feed(bytes);
    last_input_ = now;
  }
  last_look_ = now;
}

std::string Console::poll_key() {
  if (!terminal_.input_is_terminal()) {
    while (redirected_next_ == redirected_input_.size()) {
      flush();  // whatever was printed (or a repaint asked for) is out before the program waits
      redirected_input_.clear();
      redirected_next_ = 0;
      if (terminal_.read_waiting(redirected_input_, kReadChunk) == Terminal::Read::kEnd) {
        exhausted_ = true;
        return {};
      }
    }
    return std::string(1, redirected_input_[redirected_next_++]);
  }
  take_terminal_input();
  if (exhausted_) return decoder_.next_key(/*settle=*/true);
  return decoder_.next_key_after(quiet_milliseconds());
}

void Console::wait_for_input() {
  flush();
  if (!terminal_.input_is_terminal() || exhausted_) return;
  int timeout_ms = -1;
  if (const int settle = decoder_.settle_milliseconds(); settle >= 0) {
    timeout_ms = std::max(0, settle - quiet_milliseconds()) + 1;
  }
  terminal_.wait_readable(timeout_ms);
}

void Console::write_stream(std::string_view bytes) {
  screen_.write_stream(bytes);
  flush();
}

void Console::await_any_key() {
  renderer_.keep_cursor_in_view(true);  // the report and the prompt, on a short terminal too
  flush();
  terminal_.show_cursor();
  std::this_thread::sleep_for(kEndPromptPause);
  terminal_.discard_input();
  decoder_.reset();
  std::string bytes;
  while (bytes.empty()) {
    flush();  // a resize, or a stop and a continue, repaints the prompt
    terminal_.wait_readable(-1);
    if (!terminal_.read_available(bytes, kReadChunk)) return;
  }
}

void Console::restore() noexcept {
  try {
    flush();
  } catch (...) {
    // Giving the terminal back matters more than the last frame.
  }
  terminal_.restore();
}

}  // namespace kestrand
