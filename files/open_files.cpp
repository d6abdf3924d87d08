/*
 * Keeps one slot per file number, indexed directly, with slot 0 never used because valid_number
 * rejects it. The table lock lives apart from the slots so that closing files leaves it held.
 */
#include "files/open_files.h"

#include <utility>

namespace kestrand {

void OpenFiles::check_free(int number, Site where) const {
  if (!valid_number(number)) throw Error(err::kBadFileNameOrNumber, where);
  // A non-empty slot means the number is in use.
  if (slots_[static_cast<std::size_t>(number)]) throw Error(err::kFileAlreadyOpen, where);
}

OpenFile* OpenFiles::find(int number) const noexcept {
  if (!valid_number(number)) return nullptr;
  return slots_[static_cast<std::size_t>(number)].get();
}

void OpenFiles::install(int number, std::unique_ptr<OpenFile> file) noexcept {
  // Unchecked: an occupied slot would have its file destroyed, and its handle closed quietly, by
  // this assignment.
  slots_[static_cast<std::size_t>(number)] = std::move(file);
}

void OpenFiles::forget(int number) noexcept {
  if (valid_number(number)) slots_[static_cast<std::size_t>(number)].reset();
}

void OpenFiles::close_all_or_raise() {
  for (auto& slot : slots_) {
    if (!slot) continue;
    // The slot is moved out before the close, so a throwing close still frees its number.
    std::unique_ptr<OpenFile> file = std::move(slot);  // the number is free now
    file->close();
  }
}

void OpenFiles::close_all_quietly() noexcept {
  // Each pass that throws has already freed the failing slot, so every pass frees at least one,
  // and the loop ends.
  while (any_open()) {
    try {
      close_all_or_raise();
    } catch (const Error&) {
      // A refused close still frees its number; go on with the others.
    }
  }
  release_lock();
}

void OpenFiles::hold_lock(FileHandle holder, const struct stat& file) noexcept {
  // Device and inode identify the file whatever name it was opened under.
  lock_ = HeldLock{std::move(holder), file.st_dev, file.st_ino};
}

bool OpenFiles::holds_lock_on(const struct stat& file) const noexcept {
  // Without a holder, zeroed device and inode never match.
  return lock_.handle && lock_.device == file.st_dev && lock_.inode == file.st_ino;
}

// Assigning an empty HeldLock destroys the old holder, which closes its descriptor quietly.
void OpenFiles::release_lock() noexcept { lock_ = HeldLock{}; }

bool OpenFiles::any_open() const noexcept {
  for (const auto& slot : slots_) {
    if (slot) return true;
  }
  return false;
}

}  // namespace kestrand
