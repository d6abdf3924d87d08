#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace kestrand {

namespace {

// The long options and what getopt_long returns for each: --help the
// value of its short form, the others values no short option can have.
constexpr int kCheck = 256;
constexpr int kVersion = 257;
constexpr option kOptions[] = {
    {"check", optional_argument, nullptr, kCheck},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

Invocation usage_error(std::string error) { return {Command::UsageError, std::nullopt, std::move(error)}; }

// What getopt_long refused ('?'), from optopt: the value of a long option
// that takes no argument and was given one (`--help=x`; -h itself is never
// refused); 0 for a long option it does not know or cannot tell from
// another (a prefix of two), `word` being that argument; else the short
// option it does not know.
std::string refusal(std::string_view word) {
  for (const option& o : kOptions) {
    if (o.name != nullptr && o.val == optopt) return "option '--" + std::string(o.name) + "' takes no argument";
  }
  if (optopt != 0) return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
  std::string_view name = word.substr(std::min<std::size_t>(word.size(), 2));  // after "--"
  name = name.substr(0, name.find('='));
  const auto named = std::count_if(std::begin(kOptions), std::end(kOptions), [&](const option& o) {
    return o.name != nullptr && std::string_view(o.name).starts_with(name);
  });
  return (named > 1 ? "ambiguous option '" : "unknown option '") + std::string(word) + "'";
}

// The keys a --check run is to tell about: menu keys only.
std::string keys_error(std::string_view keys) {
  for (const char key : keys) {
    if (key == '1' || key == '2' || key == '3' || key == '\x1b') continue;
    const auto byte = static_cast<unsigned char>(key);
    const std::string shown =
        byte > 32 && byte < 127 ? "'" + std::string(1, key) + "'" : "byte " + std::to_string(byte);
    return "KEYS holds " + shown + ", which is no menu key (1, 2, 3 or Escape)";
  }
  return {};
}

}  // namespace

Invocation parse_command_line(std::span<const std::string_view> arguments) {
  // getopt_long reads a C argument vector; the words are copied into one.
  std::vector<std::string> words{"kestrand"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Invocation invocation;
  int options = 0;
  // Its own messages are not written: ours say the same in this program's
  // form. optind 0 starts a fresh scan. The "+" stops it at the first
  // operand, as POSIXLY_CORRECT would: KEYS is always the word after
  // --check, whatever the environment.
  opterr = 0;
  optind = 0;
  for (int c; (c = getopt_long(static_cast<int>(words.size()), argv.data(), "+h", kOptions, nullptr)) != -1;) {
    if (c == '?') return usage_error(refusal(words[static_cast<std::size_t>(optind - 1)]));
    if (++options > 1) return usage_error("too many arguments");
    switch (c) {
      case kCheck:
        invocation.command = Command::Check;
        if (optarg != nullptr) invocation.keys = optarg;
        break;
      case 'h': invocation.command = Command::Help; break;
      default: invocation.command = Command::Version; break;
    }
  }
  const auto first_operand = static_cast<std::size_t>(optind);
  // getopt_long takes "--" for the end of the options; here it is none.
  if (first_operand > 1 && words[first_operand - 1] == "--") return usage_error("unknown option '--'");
  const std::span<const std::string> operands(words.begin() + optind, words.end());
  if (operands.size() > 1) return usage_error("too many arguments");
  if (operands.size() == 1) {
    const std::string& operand = operands.front();
    if (options == 0) {
      // A lone "-" is an operand to getopt_long; to a user, an option.
      return usage_error((operand == "-" ? "unknown option '" : "unexpected argument '") + operand + "'");
    }
    if (invocation.command != Command::Check || invocation.keys) return usage_error("too many arguments");
    invocation.keys = operand;
  }
  if (invocation.keys) {
    if (std::string error = keys_error(*invocation.keys); !error.empty()) return usage_error(std::move(error));
  }
  return invocation;
}

std::string help_text() {
  return "Usage: kestrand [--check [KEYS] | --help | --version]\n"
         "\n"
         "Adds the records of the text exports CUSTOMER.TXT, PRODUCTS.TXT and\n"
         "INVOICES.TXT in the current directory to the tables CUSTOMER.DBF,\n"
         "PRODUCTS.DBF and INVOICES.DBF beside them.\n"
         "\n"
         "With no argument it shows a menu: 1, 2 or 3 converts one export, Escape ends.\n"
         "With standard input redirected, every byte is one key; its end ends the\n"
         "program.\n"
         "\n"
         "  --check [KEYS]  tell what each conversion would do (for KEYS: the run those\n"
         "                  keys would make), writing nothing\n"
         "  -h, --help      show this help\n"
         "  --version       show the version and the licence\n"
         "\n"
         "Long options may be shortened to any prefix that names one (--ch, --he).\n"
         "\n"
         "Exit status:\n"
         "  0  every conversion of the run completed (or --check: every export would)\n"
         "  1  a fatal error report was written, or the output could not be written\n"
         "  2  the command line was not understood\n"
         "  3  a conversion ended early, with the bell (or --check: one would)\n"
         "\n"
         "The manual: man kestrand once installed; before that, in the source tree,\n"
         "man -l kestrand.1\n";
}

std::string version_text(std::string_view version) {
  return "kestrand " + std::string(version) +
         "\n"
         "Copyright (C) 2026 the KESTRAND authors.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string usage_error_text(std::string_view error) {
  return "kestrand: " + std::string(error) + "\nTry 'kestrand --help' for more information.\n";
}

}  // namespace kestrand
