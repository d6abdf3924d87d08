// The step numbers the program runs by: the menu's own, and the phases every
// conversion runs through from its first step. The trap's resume points and
// the fatal report name steps by these numbers.
#pragma once

namespace kestrand {

namespace menu_step {
inline constexpr int kStart = 5;
inline constexpr int kSetUp = 6;        // clear the screen
inline constexpr int kDrawMenu = 10;    // the first menu line: where every conversion continues
inline constexpr int kSecondLine = 20;
inline constexpr int kThirdLine = 30;
inline constexpr int kPoll = 100;
inline constexpr int kTestCustomer = 110;
inline constexpr int kTestProducts = 120;
inline constexpr int kTestInvoices = 130;
inline constexpr int kTestEscape = 140;
inline constexpr int kIgnore = 150;     // back to polling
// Not a step: the run has ended (Escape, the end of the input, a fatal
// error), its files closed and the console given back.
inline constexpr int kEnded = -1;
}  // namespace menu_step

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
inline constexpr int kLastRecord = 56;  //                756: the last step a record layout may have
inline constexpr int kFlag = 60;        // 260, 560, 760: put the deletion flag in front
inline constexpr int kWrite = 62;       // 262, 562, 762: write the record (INVOICES: progress mark)
inline constexpr int kLoop = 70;        // 270, 570, 770: next record
inline constexpr int kReopen = 100;     // 300, 600, 800: open the table again
inline constexpr int kStoreCount = 110; // 310, 610, 810: store the record count
inline constexpr int kFinish = 120;     // 320, 620, 820: close, print the completion message
// clang-format on
}  // namespace phase

}  // namespace kestrand
