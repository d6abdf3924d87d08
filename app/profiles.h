// The three conversions differ only by the constants of their profile: file
// names, widths, lengths, steps, messages and screen rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "app/steps.h"
#include "tablefile/table_header.h"

namespace kestrand {

// One action of building a record image from the text export. The actions
// of a layout run in order, action i under step first step + phase::kRecord
// + i (250; 550; 750 to 756).
struct LayoutAction {
  enum Kind {
    ReadSlots,  // read slots `first`..`last`, each filled or cut to its width
    BlankSlot,  // slot `first` := as many blanks as its width; no field is read
    CutImage,   // drop the last `first` characters of the record image
  };
  Kind kind;
  int first;
  int last = 0;
};

struct Profile {
  std::string_view key;  // the menu key that starts it
  int first_step;
  std::string_view text_export;  // file 1
  std::string_view table_file;   // file 2
  std::span<const int> widths;   // loaded into width table entries 1..n
  // The table's fields as its descriptors name them: the header a missing
  // table is created with (empty_table_header), and the one the bundled
  // empty table in examples/ holds.
  std::span<const TableField> fields;
  int header_length;
  int record_length;
  std::span<const LayoutAction> layout;
  int handler_step;                // the error trap's handler (490, 590, 790): sounds the bell, continues
  int resume_point;                // where the trap's handler continues after a record error
  bool close_at_end_test;          // close all files when the export ends (else at the reopen)
  std::string_view start_message;  // printed at step first_step, row message_row
  std::string_view progress_mark;  // printed after every record
  std::string_view completion_message;
  int message_row;

  // The table's name as lines and reports call it: "PRODUCTS".
  std::string_view name() const noexcept { return table_file.substr(0, table_file.find('.')); }
  // True when an error of the records leads to the finishing steps, which
  // store the records written (PRODUCTS, INVOICES); CUSTOMER's trap resumes
  // at the menu and stores nothing.
  bool stores_after_record_error() const noexcept { return resume_point != menu_step::kDrawMenu; }
  int step(int offset) const noexcept { return first_step + offset; }
  // The step of layout action `action` (its index in the layout).
  int layout_step(std::size_t action) const noexcept { return step(phase::kRecord + static_cast<int>(action)); }
  // True for the steps of this conversion: from its first step to its last
  // finishing step or its handler, whichever comes later.
  bool owns_step(int s) const noexcept {
    return s >= first_step && s <= std::max(step(phase::kFinish), handler_step);
  }
};

extern const Profile kCustomer;
extern const Profile kProducts;
extern const Profile kInvoices;

inline constexpr const Profile* kProfiles[] = {&kCustomer, &kProducts, &kInvoices};

// The profile a step number belongs to, or nullptr for the menu's steps.
const Profile* profile_of_step(int step) noexcept;

}  // namespace kestrand
