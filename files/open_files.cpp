#include "files/open_files.h"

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
}

bool OpenFiles::any_open() const noexcept {
  for (const auto& slot : slots_) {
    if (slot) return true;
  }
  return false;
}

}  // namespace kestrand
