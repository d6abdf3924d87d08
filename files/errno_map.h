// How the system's reasons for refusing a file operation (errno values)
// become the program's error numbers. Every file operation of the text field
// reader and the table file maps its failures here, and only here.
//
//   reason                                   open export  open table  create  read  write  close
//   EIO                                          57           57         57     57    57    57
//   ENXIO, ENODEV (no such device)               68           68         68     68    68    68
//   ENOMEDIUM (drive not ready)                  71           71         71     71    71    71
//   EMEDIUMTYPE (medium not recognised)          72           72         72     72    72    72
//   EAGAIN, EBUSY, ETXTBSY (lock or sharing)     70           70         70     70    70    70
//   ENOENT with the directory missing, ENOTDIR   76           76         76     -     -     -
//   ENOENT                                       53           (create)   76     -     -     -
//   EACCES, EPERM, EISDIR                        75           75         75     75    75    75
//   EROFS                                        75           75         75     75    70    75
//   ENAMETOOLONG                                 64           64         64     -     -     -
//   ENOMEM                                        7            7          7     14    14     -
//   ENOSPC, EDQUOT                               53           75         67     57    61     75
//   EFBIG                                        53           75         75     63    61    75
//   EINVAL, EOVERFLOW                            53           75         75     63    63    75
//   EMFILE, ENFILE (no free handle)              53           75         75     -     -     -
//   anything else                                53           75         75     75    75    75
#pragma once

namespace kestrand {

enum class FsAction {
  OpenInput,   // opening a text export for reading
  OpenTable,   // opening a table file (after every fallback was refused)
  CreateTable, // creating a missing table file
  Read,
  Write,
  Close,
};

// The error number for `errnum` refused during `action`. `directory_missing`
// tells an ENOENT caused by a missing directory from a missing file.
int error_for_errno(int errnum, FsAction action, bool directory_missing = false) noexcept;

}  // namespace kestrand
