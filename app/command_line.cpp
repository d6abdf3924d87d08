#include "app/command_line.h"

namespace kestrand {

Invocation parse_command_line(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return {};
  if (arguments.size() > 1) return {Command::UsageError, "too many arguments"};
  const std::string_view word = arguments.front();
  if (word == "--check") return {Command::Check, {}};
  if (word == "--help" || word == "-h") return {Command::Help, {}};
  if (word == "--version") return {Command::Version, {}};
  if (word.starts_with("-")) return {Command::UsageError, "unknown option '" + std::string(word) + "'"};
  return {Command::UsageError, "unexpected argument '" + std::string(word) + "'"};
}

std::string help_text() {
  return "Usage: kestrand [--check | --help | --version]\n"
         "\n"
         "Adds the records of the text exports CUSTOMER.TXT, PRODUCTS.TXT and\n"
         "INVOICES.TXT in the current directory to the tables CUSTOMER.DBF,\n"
         "PRODUCTS.DBF and INVOICES.DBF beside them.\n"
         "\n"
         "With no argument it shows a menu: 1, 2 or 3 converts one export, Escape ends.\n"
         "With standard input redirected, every byte is one key; its end ends the\n"
         "program.\n"
         "\n"
         "  --check      tell what each conversion would do, without writing anything\n"
         "  -h, --help   show this help\n"
         "  --version    show the version and the licence\n"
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
  return "kestrand: " + std::string(error) + " (usage: kestrand [--check | --help | --version])\n";
}

}  // namespace kestrand
