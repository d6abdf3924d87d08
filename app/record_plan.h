// Where the text fields of one record land in the record, worked out once
// per conversion from the profile's layout and the loaded width table.
//
// The layout builds an image slot by slot: each slot read is a field cut or
// blank-filled to its width and appended, a blank slot appends blanks, and
// a cut drops the image's last characters again; the deletion flag goes in
// front and blanks fill the record up to its length. A slot that a later cut
// reaches keeps only the characters before the cut (slot 57 of an invoice
// none of its 10, slot 70 the first 10 of its 50), and what comes after the
// cut is written over the place where the dropped characters were. So every
// field read goes straight to its place in a blank record, with the width it
// amounts to, and the bytes come out the same.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "app/profiles.h"

namespace kestrand {

struct FieldPlace {
  std::size_t field;   // which text field of the record it is (1-based)
  int slot;            // the slot the field is read into
  std::size_t offset;  // where its first character goes in the record (the flag is at 0)
  std::size_t width;   // how many of its characters stay
};

struct RecordPlan {
  // By layout action: the fields it reads, in order (none for a blank slot
  // or a cut).
  std::vector<std::vector<FieldPlace>> reads;
  std::size_t fields_per_record = 0;
  // The same fields one after another, as the record reads them, and the
  // layout action reading each (its index in `reads`).
  std::vector<FieldPlace> fields;
  std::vector<std::size_t> action_of;
};

// `widths[s]` is width table entry s (1-based; entry 0 unused).
template <std::size_t N>
RecordPlan plan_record(const Profile& profile, const std::array<int, N>& widths);

RecordPlan plan_record(const Profile& profile, const int* widths, std::size_t entries);

template <std::size_t N>
RecordPlan plan_record(const Profile& profile, const std::array<int, N>& widths) {
  return plan_record(profile, widths.data(), N);
}

// The width table a conversion by `profile` loads: its width list in entries
// 1 to n, the rest 0 (as no other conversion ran before).
std::array<int, 101> loaded_widths(const Profile& profile);

}  // namespace kestrand
