// How the system's reasons for refusing a file operation (errno values)
// become the program's error numbers. Every file operation of the program
// maps its failures here, and only here: the table
// in errno_map.cpp has one row per errno and one column per kind of
// operation, and a reason it does not list takes its last row.
#pragma once

#include <cstddef>

#include "errors/error.h"

namespace kestrand {

enum class FsAction {
  OpenInput,    // opening a text export for reading
  OpenTable,    // opening a table file (after every fallback was refused)
  CreateTable,  // creating a missing table file
  Read,
  Write,  // writing, and flushing what was written to the disk
  Close,
};
inline constexpr std::size_t kFsActions = 6;

// The error number for `errnum` refused during `action`. `directory_missing`
// tells an ENOENT caused by a missing directory (read as ENOTDIR: "Path not
// found") from a missing file.
int error_for_errno(int errnum, FsAction action, bool directory_missing = false) noexcept;

// True when `errnum` refused an open because another process holds the
// file locked or shared against it (a lease, a file being executed, ...).
bool held_by_another(int errnum) noexcept;

// The error to raise for `errnum` refused during `action` at `where`: its
// number as error_for_errno gives it, `errnum` kept as its cause, and what
// the reason says of the file: missing, a directory, held by another
// process.
Error system_error(int errnum, FsAction action, Site where, bool directory_missing = false) noexcept;

}  // namespace kestrand
