/*
 * Checks file names before use and finds, on a file system that tells case apart, the one
 * directory entry a name means when its exact spelling is absent. resolve_name and
 * ambiguous_matches both lstat the exact name first, and only then list the directory through
 * case_variants. parent_directory_missing serves the mapping of a refused open.
 */
#include "files/names.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "files/system_calls.h"

namespace kestrand {

namespace {

std::string_view directory_part(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // The trailing slash is kept so directory and entry join directly: "data/T.DAT" gives "data/",
  // while "T.DAT" gives an empty part.
  return path.substr(0, slash + 1);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded; bytes above 127 are compared as they are.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void check_file_name(std::string_view name, Site where) {
  if (name.empty()) throw Error(err::kBadFileNameOrNumber, where);
  // PATH_MAX counts the terminating NUL, so a name of exactly PATH_MAX characters is already too
  // long.
  if (name.size() >= PATH_MAX) throw Error(err::kBadFileName, where);
  std::size_t component = 0;
  for (const char c : name) {
    if (c == '\0' || c == '*' || c == '?') throw Error(err::kBadFileName, where);
    // The count restarts at each slash, so NAME_MAX applies per component: "a/bc" counts 1, 0, 1,
    // 2.
    component = (c == '/') ? 0 : component + 1;
    if (component > NAME_MAX) throw Error(err::kBadFileName, where);
  }
  // A trailing slash would leave an empty last component to match.
  if (name.back() == '/') throw Error(err::kBadFileName, where);
}

std::vector<std::string> case_variants(std::string_view name) {
  const std::string_view dir = directory_part(name);
  const std::string_view base = name.substr(dir.size());
  std::vector<std::string> entries;
  // A directory that cannot be read, or not to its end, offers the entries it gave.
  (void)sys::list_directory(dir.empty() ? std::string(".") : std::string(dir), entries);
  std::vector<std::string> matches;
  for (const std::string& entry : entries) {
    // The directory prefix is kept, so each match is a path such as "data/t.dat".
    if (equal_ignoring_ascii_case(entry, base)) matches.push_back(std::string(dir) + entry);
  }
  return matches;
}

std::string resolve_name(std::string_view name) {
  std::string exact(name);
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link under the exact name still counts as
  // existing and no case variant replaces it.
  if (sys::lstat(exact, st) == 0) return exact;
  const std::vector<std::string> matches = case_variants(name);
  // With no match, or with several, the exact name is returned; its open then fails, and refuse
  // can report the ambiguity.
  return matches.size() == 1 ? matches.front() : exact;
}

std::vector<std::string> ambiguous_matches(std::string_view name) {
  struct stat st {};
  if (sys::lstat(std::string(name), st) == 0) return {};
  std::vector<std::string> matches = case_variants(name);
  if (matches.size() < 2) return {};
  // Sorted so that the report does not depend on the order readdir gave.
  std::sort(matches.begin(), matches.end());
  return matches;
}

bool parent_directory_missing(const std::string& path) {
  const std::string_view dir = directory_part(path);
  // A bare name lives in the current directory, which is not checked.
  if (dir.empty()) return false;
  struct stat st {};
  // stat follows links, so a link to a directory counts as a directory; any refusal counts as
  // missing.
  if (sys::stat(std::string(dir), st) != 0) return true;
  return !S_ISDIR(st.st_mode);
}

}  // namespace kestrand
