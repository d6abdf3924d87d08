// The keys a --check run is given, as the dry run receives them: from the
// operand after --check or from --check=KEYS, an empty string as a run of
// no key, and none at all without KEYS. Parsed one after another in one
// process, as getopt_long keeps its state between calls; a refused word
// in the middle of a group of short options leaves nothing behind either.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"

namespace kestrand {
namespace {

TEST(CommandLineKeys, TheKeysOfACheckRun) {
  struct Case {
    std::vector<std::string_view> args;
    Command command;
    std::optional<std::string> keys;
  };
  const Case cases[] = {
      {{}, Command::Menu, std::nullopt},
      {{"--check"}, Command::Check, std::nullopt},
      {{"--check", "123"}, Command::Check, "123"},
      {{"--ch", "\x1b" "3\x1b"}, Command::Check, "\x1b" "3\x1b"},
      {{"--c=21"}, Command::Check, "21"},
      {{"-xh"}, Command::UsageError, std::nullopt},
      {{"--check", ""}, Command::Check, ""},
      {{"-hx"}, Command::UsageError, std::nullopt},
      {{"--check="}, Command::Check, ""},
      {{"--check", "4"}, Command::UsageError, std::nullopt},
      {{"--help"}, Command::Help, std::nullopt},
      {{"3", "--check"}, Command::UsageError, std::nullopt},
      {{"--check", "3"}, Command::Check, "3"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string_view arg : c.args) words += " '" + std::string(arg) + "'";
    SCOPED_TRACE(words);
    const Invocation invocation = parse_command_line(c.args);
    EXPECT_EQ(invocation.command, c.command);
    if (c.command != Command::UsageError) {
      EXPECT_EQ(invocation.keys, c.keys);
      EXPECT_EQ(invocation.error, "");
    } else {
      EXPECT_NE(invocation.error, "");
    }
  }
}

}  // namespace
}  // namespace kestrand
