// What the command line asks for. With no argument the program shows its
// menu; the rest are conventions every command-line tool keeps.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrand {

enum class Command { Menu, Check, Help, Version, UsageError };

struct Invocation {
  Command command = Command::Menu;
  std::string error;  // for UsageError: what was not understood
};

// `arguments` are the words after the program's name.
Invocation parse_command_line(std::span<const std::string_view> arguments);

// The texts the program writes for --help, --version and a usage error.
std::string help_text();
std::string version_text(std::string_view version);
std::string usage_error_text(std::string_view error);

}  // namespace kestrand
