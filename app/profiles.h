// The three conversions differ only by the constants of their profile: file
// names, widths, lengths, steps, messages and screen rows.
#pragma once

#include <span>
#include <string_view>

namespace kestrand {

// One action of building a record image from the text export.
struct LayoutAction {
  enum Kind {
    ReadSlots,  // read slots `first`..`last`, each filled or cut to its width
    BlankSlot,  // slot `first` := as many blanks as its width; no field is read
    CutImage,   // drop the last `first` characters of the record image
  };
  int step;  // the step number the action runs under
  Kind kind;
  int first;
  int last = 0;
};

// Step numbers of a conversion are its first step plus these offsets.
namespace phase {
inline constexpr int kSelect = 0;       // select the width list (and the start message)
inline constexpr int kOpenExport = 10;  // open the text export as file 1
inline constexpr int kOpenTable = 15;   // open the table as file 2, read the stored count
inline constexpr int kLoadWidths = 30;  // load the width table
inline constexpr int kSetTrap = 40;     // set the error trap
inline constexpr int kEndTest = 45;     // end of the text export?
inline constexpr int kRecord = 50;      // read the record's fields (50..56 for invoices)
inline constexpr int kFlag = 60;        // put the deletion flag in front
inline constexpr int kWrite = 62;       // write the record
inline constexpr int kLoop = 70;        // next record
inline constexpr int kReopen = 100;     // open the table again
inline constexpr int kStoreCount = 110; // store the record count
inline constexpr int kFinish = 120;     // close, print the completion message
}  // namespace phase

struct Profile {
  std::string_view key;          // the menu key that starts it
  int first_step;
  std::string_view text_export;  // file 1
  std::string_view table_file;   // file 2
  int width_list_step;           // the label of the width list
  std::span<const int> widths;   // loaded into width table entries 1..n
  int header_length;
  int record_length;
  std::span<const LayoutAction> layout;
  int handler_step;              // the error trap's handler: sounds the bell, continues
  int resume_point;              // where the trap's handler continues after a record error
  bool close_at_end_test;        // close all files when the export ends (else at the reopen)
  std::string_view start_message;  // printed at step first_step, row message_row
  std::string_view progress_mark;  // printed after every record
  std::string_view completion_message;
  int message_row;

  int step(int offset) const noexcept { return first_step + offset; }
};

extern const Profile kCustomer;
extern const Profile kProducts;
extern const Profile kInvoices;

// The profile a step number belongs to, or nullptr for the menu's steps.
const Profile* profile_of_step(int step) noexcept;

}  // namespace kestrand
