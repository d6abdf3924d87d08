#include "files/open_files.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace kestrand {

void OpenFiles::check_free(int number, Site where) const {
  if (!valid_number(number)) throw Error(err::kBadFileNameOrNumber, where);
  if (slots_[static_cast<std::size_t>(number)]) throw Error(err::kFileAlreadyOpen, where);
}

OpenFile* OpenFiles::find(int number) const noexcept {
  if (!valid_number(number)) return nullptr;
  return slots_[static_cast<std::size_t>(number)].get();
}

void OpenFiles::install(int number, std::unique_ptr<OpenFile> file) noexcept {
  slots_[static_cast<std::size_t>(number)] = std::move(file);
}

void OpenFiles::forget(int number) noexcept {
  if (valid_number(number)) slots_[static_cast<std::size_t>(number)].reset();
}

void OpenFiles::close_all() {
  for (auto& slot : slots_) {
    if (!slot) continue;
    std::unique_ptr<OpenFile> file = std::move(slot);  // the number is free now
    file->close();
  }
}

void OpenFiles::close_everything() noexcept {
  while (any_open()) {
    try {
      close_all();
    } catch (const Error&) {
      // A refused close still frees its number; go on with the others.
    }
  }
  release_lock();
}

void OpenFiles::lock(const FileHandle& handle, bool writable, Site where) {
  const struct stat st = file_status(handle, FsAction::OpenTable, where);
  if (lock_.handle && lock_.device == st.st_dev && lock_.inode == st.st_ino) return;

  // A lock of the open file description: it conflicts with every other
  // open of the file, in this process or another, and with other programs'
  // record locks, and it lasts while any descriptor of the description does.
  int fd;
  do {
    fd = ::fcntl(handle.fd(), F_DUPFD_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error(error_for_errno(errno, FsAction::OpenTable), where);
  FileHandle holder(fd);

  struct flock request {};
  request.l_type = writable ? F_WRLCK : F_RDLCK;
  request.l_whence = SEEK_SET;  // from the first byte, to the end however far it grows
  while (::fcntl(holder.fd(), F_OFD_SETLK, &request) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) throw Error(err::kPermissionDenied, where);
    return;  // no locks here (EINVAL, ENOLCK, EOPNOTSUPP): go on unlocked
  }
  lock_ = HeldLock{std::move(holder), st.st_dev, st.st_ino};
}

void OpenFiles::release_lock() noexcept { lock_ = HeldLock{}; }

bool OpenFiles::any_open() const noexcept {
  for (const auto& slot : slots_) {
    if (slot) return true;
  }
  return false;
}

}  // namespace kestrand
