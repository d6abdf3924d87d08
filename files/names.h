// File names: validity checks and the lookup of the program's upper-case
// names on a file system that tells case apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace kestrand {

// Raises 52 for an empty name and 64 for a name that is not a valid file
// name here: one holding a NUL byte or a wildcard ('*', '?'), or a component
// longer than the system allows.
void check_file_name(std::string_view name, Site where);

// The path to open for `name`, relative to the current directory. The exact
// name when it exists; otherwise the one entry of the name's directory that
// matches it without regard to ASCII case; otherwise `name` itself. Only the
// last component is matched this way. The program's names are constants, so
// the result always names an entry of the directory the name itself names.
std::string resolve_name(std::string_view name);

// The entries of the name's directory that match `name` without regard to
// ASCII case (the exact name among them when it exists): two or more of
// them and no exact one make the name ambiguous, and resolve_name takes none.
std::vector<std::string> case_variants(std::string_view name);

// The entries that make `name` ambiguous, sorted: none when the name itself
// exists or at most one entry matches it in another case.
std::vector<std::string> ambiguous_matches(std::string_view name);

// True when the directory part of `path` does not exist (or is not a
// directory), which turns a refused open into "Path not found".
bool parent_directory_missing(const std::string& path);

}  // namespace kestrand
