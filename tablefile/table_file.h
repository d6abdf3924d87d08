// Table files as open files: a table file is a plain array of bytes, read
// and written at 1-based positions (position p is the byte at offset p - 1),
// a run of bytes at a time. Nothing of the file is cached: every read and
// every write goes to the system at once, and no byte waits in memory
// between calls. Close all files (OpenFiles::close_all_or_raise) closes a
// table file like any other.
//
// Errors common to reading and writing, in the order they are tested:
//   63  position 0 or negative (before the file number is looked up)
//   52  nothing open under the number; 54 a text export open under it
//   63  a position the file cannot reach (above kMaxPosition, EINVAL, ...)
//   75  the access granted at open does not allow the operation; 70 instead
//       for a write when the file was opened read-only because its file
//       system is mounted read-only (a write-protected medium)
//   61  disk full (ENOSPC, EDQUOT, EFBIG, or no byte taken): the open table
//       file is destroyed first, so its number is free when 61 arrives;
//       the bytes written before stay
//   other faults of the transfer as error_for_errno (files/errno_map.h) says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/open_files.h"
#include "tablefile/sites.h"

namespace kestrand {

// The highest position a table file is addressed at: a signed 32-bit value.
inline constexpr std::int64_t kMaxPosition = 2147483647;

// Opens the table `name` (looked up in the current directory, case aside
// when the exact name is missing) for a conversion under `number`, creating
// it empty when it is missing, and locks it. Never truncates. When reading
// and writing is refused (other than by a lock) it falls back to writing
// only, then to reading only, and keeps the access it got.
// Raises, in this order: 52 for an empty name, 64 for an invalid one, 52 for
// a number outside 1-255, 55 for a number in use (its file left as it was),
// all before the file system is asked; then 76 for a missing directory, 70
// for a lock, 75 for any other refusal, and 7 when no memory is left for
// the open file. A refused creation raises at site::kCreateTable: 67 when
// the directory can take no new entry, 75 for any other reason, a symbolic
// link to a missing file included (Why::DanglingLink: it is not followed to
// create its target). A failed open leaves the number free. Besides:
// - anything but a regular file under the name (a directory, a FIFO, a
//   device, a socket) is refused with 75 before it is opened, and again
//   after the open if it took the name meanwhile; no open ever waits;
// - the whole file is locked against every other process with a POSIX
//   record lock (fcntl), asked without waiting: exclusively, or shared when
//   only reading was granted. 70 at site::kOpenTable when another
//   process holds a lock on it (Why::LockHeld); 70 at site::kLockTable when
//   the request fails for any other reason (a file system without locks,
//   Why::NoLocks): a table is never converted unlocked. Locking the file
//   whose lock this program already holds does nothing. The lock is handed
//   to the open-file table (OpenFiles::hold_lock), so it stays after the
//   file is closed, until OpenFiles::release_lock or close_all_quietly.
// Nothing is written: a table file without a byte (just created, or left
// so by a run that ended early) gets its header from give_empty_header,
// once the conversion has checked the table.
void open_for_conversion(OpenFiles& files, std::string_view name, int number);

// Gives the table open under `number` `header` as its first bytes when it
// holds no byte; true when it did. The header is flushed to the disk, and
// so is the directory's entry of a file this run created, before the call
// returns: no record ever lies on the disk under a header of zeros. When
// the header cannot be written and flushed whole, the file is put back as
// it was and the failure raised at site::kWriteHeader (61 for a full disk,
// a file-size limit, ...): a file this run created is removed again
// (Why::HeaderRemoved), a file found without a byte is cut back to none
// (Why::HeaderCutBack), or, when putting it back failed too, Why::HeaderLeft.
bool give_empty_header(OpenFiles& files, int number, std::string_view header);

// Raises, at site::kWriteAccess, what refused writing to the table open
// under `number` when it was opened (70 for a read-only file system, 75
// otherwise); nothing when it may be written.
void require_writable(OpenFiles& files, int number);

// Opens `name` again for a conversion's finishing steps under `number`, for
// reading and writing: it must still be the file whose lock this program
// holds (the same device and inode). Creates nothing and writes nothing. 53
// at site::kReopenTable when no file has the name any more, 75 there when
// another file has it now (one renamed over it, say); other refusals as
// open_for_conversion raises them.
void reopen_for_conversion(OpenFiles& files, std::string_view name, int number);

// The `size` bytes from `position` on, 0 for those past the end of the file
// (which is not changed), read with as few system calls as the file allows.
// Raises at site::kReadTable.
std::string read_bytes(OpenFiles& files, int number, std::int64_t position, std::size_t size);

// Asks the system to put every byte written to the file open under `number`
// on the disk, through any handle, before it returns. A failure is raised as
// a failed write would be (57 for a device fault, 61 for a full disk); a
// file that cannot be flushed at all (a device, say) is left as it is.
void flush_table(OpenFiles& files, int number);

// Stores `bytes` at positions position .. position + size - 1 with as few
// system calls as the file system allows (one, normally); a position beyond
// the end grows the file. A failure is raised for the first byte not
// written, and the bytes before it stay: a run that crosses the last
// position or the room left writes what fits. An empty run checks the
// position and the number and writes nothing. When `written` is given, it tells how
// many of the bytes are on the file, also when a failure is raised.
void write_run(OpenFiles& files, int number, std::int64_t position, std::string_view bytes,
               std::size_t* written = nullptr);

}  // namespace kestrand
