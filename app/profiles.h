// The three conversions differ only by the constants of their profile: file
// names, widths, lengths, steps, messages and screen rows.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace kestrand {

// Step numbers of a conversion are its first step (200, 500 or 700) plus
// these offsets; each comment names the three steps a phase stands for.
namespace phase {
// clang-format off
inline constexpr int kSelect = 0;       // 200, 500, 700: select the width list (INVOICES: start message)
inline constexpr int kOpenExport = 10;  // 210, 510, 710: open the text export as file 1
inline constexpr int kOpenTable = 15;   // 215, 515, 715: open the table as file 2, read the stored count
inline constexpr int kLoadWidths = 30;  // 230, 530, 730: load the width table
inline constexpr int kSetTrap = 40;     // 240, 540, 740: set the error trap
inline constexpr int kEndTest = 45;     // 245, 545, 745: end of the text export?
inline constexpr int kRecord = 50;      // 250, 550, 750 (to 756): read the record's fields
inline constexpr int kFlag = 60;        // 260, 560, 760: put the deletion flag in front
inline constexpr int kWrite = 62;       // 262, 562, 762: write the record (INVOICES: progress mark)
inline constexpr int kLoop = 70;        // 270, 570, 770: next record
inline constexpr int kReopen = 100;     // 300, 600, 800: open the table again
inline constexpr int kStoreCount = 110; // 310, 610, 810: store the record count
inline constexpr int kFinish = 120;     // 320, 620, 820: close, print the completion message
// clang-format on
}  // namespace phase

// One action of building a record image from the text export, run under step
// first step + phase::kRecord + `step` (250; 550; 750 to 756).
struct LayoutAction {
  enum Kind {
    ReadSlots,  // read slots `first`..`last`, each filled or cut to its width
    BlankSlot,  // slot `first` := as many blanks as its width; no field is read
    CutImage,   // drop the last `first` characters of the record image
  };
  int step;  // offset from the record phase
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

  int step(int offset) const noexcept { return first_step + offset; }
  // The step of layout action `action`.
  int layout_step(const LayoutAction& action) const noexcept { return step(phase::kRecord + action.step); }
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
