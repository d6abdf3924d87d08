// What the command line asks for. With no argument the program shows its
// menu; the rest are conventions every command-line tool keeps.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrand {

enum class Command { Menu, Check, Help, Version, UsageError };

struct Invocation {
  Command command = Command::Menu;
  // For Check: the keys of the run to tell about, when given (possibly
  // none at all); only '1', '2', '3' and Escape (byte 27).
  std::optional<std::string> keys;
  std::string error;  // for UsageError: what was not understood
};

// `arguments` are the words after the program's name. Long options may be
// abbreviated to any prefix that names one option; options come before
// operands, and at most one option is given.
Invocation parse_command_line(std::span<const std::string_view> arguments);

// The texts the program writes for --help, --version and a usage error.
std::string help_text();
std::string version_text(std::string_view version);
std::string usage_error_text(std::string_view error);

}  // namespace kestrand
