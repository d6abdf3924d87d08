#include "files/open_files.h"

#include <utility>

namespace kestrand {

OpenFiles::~OpenFiles() {
  for (auto& slot : slots_) {
    if (!slot) continue;
    try {
      slot->close();
    } catch (const Error&) {
      // Nothing is left to report to at this point.
    }
    slot.reset();
  }
}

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

bool OpenFiles::any_open() const noexcept {
  for (const auto& slot : slots_) {
    if (slot) return true;
  }
  return false;
}

}  // namespace kestrand
