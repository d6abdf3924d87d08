#include <gtest/gtest.h>

#include <string>

#include "errors/catalogue.h"
#include "errors/error.h"
#include "errors/fatal.h"
#include "errors/trap.h"

namespace kestrand {
namespace {

// The trap's state shows in what it does with an error: unarmed and
// handling, the error is fatal; armed, its handler step takes it.
TEST(Trap, StateTransitions) {
  Trap trap;
  EXPECT_FALSE(trap.take(53, 210));  // unarmed: fatal
  EXPECT_FALSE(trap.take(53, 210));  // ... and it stays unarmed

  trap.set(490, 10);
  EXPECT_EQ(trap.take(53, 510), 490);
  EXPECT_EQ(trap.error_number(), 53);
  EXPECT_EQ(trap.error_step(), 510);
  EXPECT_FALSE(trap.take(55, 490));  // while handling: fatal
  EXPECT_EQ(trap.error_number(), 53);  // the error taken is kept

  EXPECT_EQ(trap.resume(), 10);
  EXPECT_EQ(trap.take(53, 510), 490);  // armed again: taken after a resume
  trap.resume();

  // A later conversion replaces handler and resume point; setting while
  // handling keeps the handling flag.
  trap.set(590, 600);
  EXPECT_EQ(trap.take(62, 550), 590);
  trap.set(790, 800);
  EXPECT_FALSE(trap.take(62, 750));  // still handling
  EXPECT_EQ(trap.resume(), 800);
  EXPECT_EQ(trap.take(62, 750), 790);
}

TEST(FatalReport, ExactBytes) {
  EXPECT_EQ(fatal_report("File not found", 210, Site{0x0002, 0x0010}),
            "\r\nFile not found in line 210 of module KESTRAND at address 0002:0010\r\n");
  EXPECT_EQ(fatal_report("Disk full", 5, Site{0xABCD, 0x00F0}),
            "\r\nDisk full in line 5 of module KESTRAND at address ABCD:00F0\r\n");
}

TEST(Catalogue, TextsAndUnprintable) {
  const std::pair<int, const char*> cases[] = {
      {5, "Illegal function call"}, {7, "Out of memory"},        {14, "Out of string space"},
      {25, "Device fault"},         {52, "Bad file name or number"}, {53, "File not found"},
      {54, "Bad file mode"},        {55, "File already open"},   {57, "Device I/O error"},
      {61, "Disk full"},            {62, "Input past end of file"}, {63, "Bad record number"},
      {64, "Bad file name"},        {67, "Too many files"},      {68, "Device unavailable"},
      {70, "Permission denied"},    {71, "Disk not ready"},      {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"},    {0, "Unprintable error"},
      {200, "Unprintable error"},   {255, "Unprintable error"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(catalogue::message(number), text) << number;
    EXPECT_STREQ(Error(number, Site{}).what(), text) << number;
  }
}

}  // namespace
}  // namespace kestrand
