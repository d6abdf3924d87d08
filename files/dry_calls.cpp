/*
 * Implements the dry run's system calls on top of the real ones: each call passes to SystemCalls,
 * answers from the overlay, or mixes the two. open records every descriptor in descriptors_ with a
 * file identity, which is the real device and inode, or device 0 with an overlay inode for a
 * created file. The later calls look the descriptor up and act on its flags. Writes and
 * truncations fill written_, keyed by identity, and fstat, stat, lstat and pread lay those sizes
 * and kept bytes over what the disk reports. created_ lets later opens, stat, access and
 * list_directory see created paths, and unlink drops them again.
 */
#include "files/dry_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrand {

namespace {

// The directory a path lies in, as list_directory names it.
std::string directory_of(const std::string& path) {
  // "out/t.dbf" gives "out", "t.dbf" gives ".", and "/t.dbf" gives "/", because a slash at
  // position 0 keeps one character.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Makes a directory argument comparable with directory_of's result: "out//" becomes "out", "/"
// stays "/", and an empty path becomes ".".
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? std::string(".") : path;
}

// The part after the last slash, or the whole path when it has none: "out/t.dbf" gives "t.dbf".
std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes an overlay refusal look like a failed system call: it returns -1 with errno set.
int refused(int reason) noexcept {
  errno = reason;
  return -1;
}

}  // namespace

DryCalls::~DryCalls() {
  for (const auto& [fd, descriptor] : descriptors_) SystemCalls::close(fd);
}

std::vector<std::string> DryCalls::take_left_unread() { return std::exchange(left_unread_, {}); }

DryCalls::Descriptor* DryCalls::find(int fd) noexcept {
  const auto it = descriptors_.find(fd);
  return it == descriptors_.end() ? nullptr : &it->second;
}

const DryCalls::Written* DryCalls::written_of(const Id& id) const noexcept {
  const auto it = written_.find(id);
  return it == written_.end() ? nullptr : &it->second;
}

// Looked up by file identity rather than by descriptor, so a duplicate or a second open of the
// same file shares one record.
DryCalls::Written& DryCalls::written_for(int fd, const Descriptor& d) noexcept {
  const auto it = written_.find(d.id);
  if (it != written_.end()) return it->second;
  // The file's first write: it starts from the size the disk gives it.
  Written w;
  struct stat st {};
  // A created file has no disk size, and a file whose fstat fails also starts at 0.
  if (!d.created && SystemCalls::fstat(fd, &st) == 0) w.size = st.st_size;
  return written_.emplace(d.id, std::move(w)).first->second;
}

struct stat DryCalls::created_status(const Id& id) const noexcept {
  struct stat st {};
  // An invented status for an overlay file: a regular file owned by the effective user, on device
  // 0 with the overlay's inode, sized by what was written.
  st.st_mode = S_IFREG | 0644;
  st.st_nlink = 1;
  st.st_uid = ::geteuid();
  st.st_gid = ::getegid();
  st.st_dev = id.first;
  st.st_ino = id.second;
  st.st_blksize = 4096;
  if (const Written* w = written_of(id)) st.st_size = w->size;
  return st;
}

// A descriptor of its own for a file that only the overlay holds: one of
// /dev/null, so that its number is taken and nothing else gets it.
int DryCalls::stand_in() noexcept { return SystemCalls::open("/dev/null", O_RDONLY | O_CLOEXEC, 0); }

int DryCalls::open(const char* path_text, int flags, mode_t mode) noexcept {
  const std::string path(path_text);
  const int access_mode = flags & O_ACCMODE;
  const bool writable = access_mode != O_RDONLY;
  if ((flags & O_CREAT) != 0) {
    struct stat st {};
    // Creation is exclusive here. Any existing entry refuses it with EEXIST, a dangling link
    // included since lstat is used, and so does a path created earlier in the run.
    if (created_.count(path) != 0 || SystemCalls::lstat(path_text, &st) == 0) return refused(EEXIST);
    // What would refuse making the entry: the directory's permissions, a
    // read-only mount, a directory that is not there.
    if (SystemCalls::access(directory_of(path).c_str(), W_OK | X_OK) != 0) return -1;
    const int fd = stand_in();
    if (fd < 0) return -1;
    const Id id{0, next_inode_++};
    created_[path] = id;
    written_[id] = Written{};
    descriptors_[fd] = Descriptor{id, true, false, writable, true};
    return fd;
  }
  if (const auto it = created_.find(path); it != created_.end()) {
    const int fd = stand_in();
    if (fd < 0) return -1;
    descriptors_[fd] = Descriptor{it->second, true, false, writable, true};
    return fd;
  }
  struct stat st {};
  // stat follows links, so a link to a FIFO is caught too. A path that stat cannot reach falls
  // through to the real open, which gives the real refusal.
  if (SystemCalls::stat(path_text, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Opened only to tell what it is: a FIFO waits for its other end, and
    // what a producer writes into it is the conversion's; a device may have
    // a will of its own.
    const int fd = SystemCalls::open(path_text, O_PATH | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    descriptors_[fd] = Descriptor{{st.st_dev, st.st_ino}, false, true, writable, false};
    // Only an open that may read counts as left unread; a write-only open of a device is not
    // reported.
    if (access_mode != O_WRONLY) left_unread_.push_back(path);
    return fd;
  }
  const int fd = SystemCalls::open(path_text, flags, mode);
  if (fd < 0) return -1;
  struct stat opened {};
  // The identity comes from the opened descriptor, so it matches what later fstat and stat report.
  // errno is saved before close can change it.
  if (SystemCalls::fstat(fd, &opened) != 0) {
    const int reason = errno;
    SystemCalls::close(fd);
    return refused(reason);
  }
  descriptors_[fd] = Descriptor{{opened.st_dev, opened.st_ino}, false, false, writable, S_ISREG(opened.st_mode)};
  return fd;
}

int DryCalls::close(int fd) noexcept {
  Descriptor* d = find(fd);
  // Drains only a real regular file that was read but not to its end, and only when a watcher is
  // set. Files never read, created files and FIFOs are skipped.
  if (d != nullptr && d->read_any && !d->drained && d->regular && !d->created && watcher_) {
    // The rest of an export the conversion stopped reading: the watcher
    // sees all of it.
    unsigned char block[64 * 1024];
    for (;;) {
      const ssize_t got = SystemCalls::read(fd, block, sizeof block);
      // An interrupted read is retried. An error or end of file just stops the draining, and the
      // close still goes ahead.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      watcher_(block, static_cast<std::size_t>(got));
    }
  }
  // The record is dropped before the real close, so a number the system reuses never carries stale
  // flags.
  descriptors_.erase(fd);
  return SystemCalls::close(fd);
}

ssize_t DryCalls::read(int fd, void* into, std::size_t size) noexcept {
  Descriptor* d = find(fd);
  // FIFOs, devices and created files read as empty, returning 0 like end of file.
  if (d != nullptr && (d->unread || d->created)) return 0;
  const ssize_t got = SystemCalls::read(fd, into, size);
  if (d != nullptr) {
    d->read_any = true;
    // A zero read marks the file drained, so close does not read it again.
    if (got == 0) d->drained = true;
  }
  if (got > 0 && watcher_) watcher_(static_cast<const unsigned char*>(into), static_cast<std::size_t>(got));
  return got;
}

ssize_t DryCalls::pread(int fd, void* into, std::size_t size, off_t offset) noexcept {
  Descriptor* d = find(fd);
  // A descriptor that open did not record passes straight through.
  if (d == nullptr) return SystemCalls::pread(fd, into, size, offset);
  if (d->unread) return refused(EBADF);
  auto* bytes = static_cast<unsigned char*>(into);
  ssize_t got = 0;
  // A created file has no disk bytes: got stays 0 and everything comes from the overlay.
  if (!d->created) {
    got = SystemCalls::pread(fd, into, size, offset);
    if (got < 0) return got;
  }
  const Written* w = written_of(d->id);
  if (w == nullptr) return got;
  // Example for a created file with written size 100, read at offset 90 for 64 bytes: length is
  // 10, bytes 0 to 9 are zeroed, then each kept byte is copied in, and 10 is returned. A read at
  // offset 100 or past it returns 0.
  if (offset >= w->size) return 0;
  const auto length = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(size), w->size - offset));
  std::fill(bytes + got, bytes + std::max<std::size_t>(length, static_cast<std::size_t>(got)), 0);
  for (std::size_t i = 0; i < length; ++i) {
    const off_t at = offset + static_cast<off_t>(i);
    // Bytes at or past kKeptBytes were never kept, so there the buffer holds the disk's bytes or
    // zeros.
    if (at < kKeptBytes && static_cast<std::size_t>(at) < w->kept_set.size() && w->kept_set[static_cast<std::size_t>(at)]) {
      bytes[i] = static_cast<unsigned char>(w->kept[static_cast<std::size_t>(at)]);
    }
  }
  return static_cast<ssize_t>(length);
}

ssize_t DryCalls::pwrite(int fd, const void* from, std::size_t size, off_t offset) noexcept {
  Descriptor* d = find(fd);
  // Read-only descriptors, FIFOs, devices and unknown descriptors are refused with EBADF.
  if (d == nullptr || d->unread || !d->writable) return refused(EBADF);
  Written& w = written_for(fd, *d);
  const auto* bytes = static_cast<const char*>(from);
  for (std::size_t i = 0; i < size; ++i) {
    const off_t at = offset + static_cast<off_t>(i);
    // Only the first kKeptBytes are stored; bytes past them still count toward the size.
    if (at >= kKeptBytes) break;
    const auto k = static_cast<std::size_t>(at);
    if (w.kept.size() <= k) {
      w.kept.resize(k + 1, '\0');
      w.kept_set.resize(k + 1, '\0');
    }
    w.kept[k] = bytes[i];
    w.kept_set[k] = 1;
  }
  // The size only grows: 10 bytes written at offset 500 of a 100-byte file make it 510, while
  // rewriting a header leaves the size as it is.
  w.size = std::max(w.size, offset + static_cast<off_t>(size));
  return static_cast<ssize_t>(size);
}

// An overlay descriptor has nothing on disk to flush, so it succeeds.
int DryCalls::fdatasync(int fd) noexcept { return find(fd) != nullptr ? 0 : SystemCalls::fdatasync(fd); }

int DryCalls::fsync(int fd) noexcept { return find(fd) != nullptr ? 0 : SystemCalls::fsync(fd); }

int DryCalls::ftruncate(int fd, off_t length) noexcept {
  Descriptor* d = find(fd);
  if (d == nullptr || d->unread || !d->writable) return refused(EBADF);
  Written& w = written_for(fd, *d);
  // Truncating may also extend the file. Kept bytes past the new end are dropped, so a later
  // extension reads zeros there.
  w.size = length;
  const auto keep = static_cast<std::size_t>(std::min(length, kKeptBytes));
  if (w.kept.size() > keep) {
    w.kept.resize(keep);
    w.kept_set.resize(keep);
  }
  return 0;
}

int DryCalls::fstat(int fd, struct stat* status) noexcept {
  Descriptor* d = find(fd);
  // A created file is answered from the overlay alone; any other file gets its real status with
  // the overlay's size laid over it.
  if (d != nullptr && d->created) {
    *status = created_status(d->id);
    return 0;
  }
  if (SystemCalls::fstat(fd, status) != 0) return -1;
  if (d != nullptr) {
    if (const Written* w = written_of(d->id)) status->st_size = w->size;
  }
  return 0;
}

int DryCalls::path_status(const char* path, struct stat* status, bool follow) noexcept {
  if (const auto it = created_.find(path); it != created_.end()) {
    *status = created_status(it->second);
    return 0;
  }
  // The overlay's size is matched by real device and inode, so it applies whichever path names the
  // file.
  if ((follow ? SystemCalls::stat(path, status) : SystemCalls::lstat(path, status)) != 0) return -1;
  if (const Written* w = written_of({status->st_dev, status->st_ino})) status->st_size = w->size;
  return 0;
}

int DryCalls::stat(const char* path, struct stat* status) noexcept { return path_status(path, status, true); }

int DryCalls::lstat(const char* path, struct stat* status) noexcept { return path_status(path, status, false); }

int DryCalls::unlink(const char* path) noexcept {
  // Only a file the run created is ever removed again.
  const auto it = created_.find(path);
  // Any real file is refused with EPERM, so a dry run's clean-up leaves the disk as it was.
  if (it == created_.end()) return refused(EPERM);
  written_.erase(it->second);
  created_.erase(it);
  return 0;
}

int DryCalls::duplicate(int fd) noexcept {
  const int copy = SystemCalls::duplicate(fd);
  if (copy < 0) return -1;
  // The copy takes the original's record as it stands now, so it reads and writes the same overlay
  // file.
  if (const Descriptor* d = find(fd)) descriptors_[copy] = *d;
  return copy;
}

int DryCalls::lock(int fd, struct flock* request) noexcept {
  const Descriptor* d = find(fd);
  // Unlocks succeed, and so do locks on created files. For any other file a conflicting holder
  // becomes EAGAIN, which the errno map reads as another process's lock.
  if (request->l_type == F_UNLCK || (d != nullptr && d->created)) return 0;
  // Who would stand in the way of this very lock; it is not taken.
  struct flock probe = *request;
  if (SystemCalls::test_lock(fd, &probe) != 0) return -1;
  if (probe.l_type != F_UNLCK) return refused(EAGAIN);
  return 0;
}

int DryCalls::test_lock(int fd, struct flock* request) noexcept {
  const Descriptor* d = find(fd);
  // No other process can hold a lock on an overlay file, so it is reported as free.
  if (d != nullptr && d->created) {
    request->l_type = F_UNLCK;
    return 0;
  }
  return SystemCalls::test_lock(fd, request);
}

bool DryCalls::list_directory(const char* path, std::vector<std::string>& names) {
  // Created names are added even when the real listing fails, and the real result is still
  // returned. The paths are compared as opened, so "out/t.dbf" is listed under "out" or "out/" but
  // not under "./out".
  const bool listed = SystemCalls::list_directory(path, names);
  const std::string directory = without_trailing_slash(path);
  for (const auto& [created, id] : created_) {
    if (directory_of(created) == directory) names.push_back(base_of(created));
  }
  return listed;
}

int DryCalls::access(const char* path, int mode) noexcept {
  // A created path is granted every access mode.
  if (created_.count(path) != 0) return 0;
  return SystemCalls::access(path, mode);
}

}  // namespace kestrand
