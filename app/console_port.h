// What the steps do on the console: show the menu and the messages, sound
// the bell, read the keys, and at the end write the report and give the
// console back. The program's own run goes to the terminal (or standard
// output and input) through TerminalPort; the dry run's through a port that
// takes its keys from a string and shows nothing.
#pragma once

#include <string>
#include <string_view>

namespace kestrand {

class Console;

class ConsolePort {
 public:
  virtual ~ConsolePort() = default;

  virtual void clear_screen() = 0;
  // Raises error 5 for a place off the screen.
  virtual void place_cursor(int row, int column) = 0;
  virtual void print_text(std::string_view text) = 0;
  virtual void print_line(std::string_view text) = 0;
  virtual void sound_bell() = 0;

  // The oldest waiting key, "" when none waits (see Console::poll_key).
  virtual std::string poll_key() = 0;
  // True once there is no key left to come: the program then ends.
  virtual bool input_exhausted() const noexcept = 0;
  // Waits until a key may have come.
  virtual void wait_for_input() = 0;
  // Called between two records of a conversion: a repaint, and what else
  // the console does while a conversion runs.
  virtual void between_records() = 0;

  // The ends: the fatal report's bytes, the end prompt and its key, and
  // giving the console back.
  virtual void write_stream(std::string_view bytes) = 0;
  virtual bool shows_end_prompt() const noexcept = 0;
  virtual void await_any_key() = 0;
  virtual void restore() noexcept = 0;
};

// The console of the program's own run.
class TerminalPort final : public ConsolePort {
 public:
  explicit TerminalPort(Console& console) noexcept : console_(console) {}

  void clear_screen() override;
  void place_cursor(int row, int column) override;
  void print_text(std::string_view text) override;
  void print_line(std::string_view text) override;
  void sound_bell() override;
  std::string poll_key() override;
  bool input_exhausted() const noexcept override;
  void wait_for_input() override;
  void between_records() override;
  void write_stream(std::string_view bytes) override;
  bool shows_end_prompt() const noexcept override;
  void await_any_key() override;
  void restore() noexcept override;

 private:
  Console& console_;
};

// The keys of a dry run: `keys`, one byte a key, then the end of input.
// Nothing is shown and nothing is waited for.
class ScriptedPort final : public ConsolePort {
 public:
  explicit ScriptedPort(std::string keys) : keys_(std::move(keys)) {}

  void clear_screen() override {}
  void place_cursor(int, int) override {}
  void print_text(std::string_view) override {}
  void print_line(std::string_view) override {}
  void sound_bell() override {}
  std::string poll_key() override;
  bool input_exhausted() const noexcept override { return exhausted_; }
  void wait_for_input() override {}
  void between_records() override {}
  void write_stream(std::string_view) override {}
  bool shows_end_prompt() const noexcept override { return false; }
  void await_any_key() override {}
  void restore() noexcept override {}

 private:
  std::string keys_;
  std::size_t next_ = 0;
  bool exhausted_ = false;
};

}  // namespace kestrand
