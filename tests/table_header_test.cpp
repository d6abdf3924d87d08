// The header a conversion writes for a missing table: byte for byte the
// bundled empty table of examples/ (which tools/make-tables writes, checked
// by examples_test.sh) but for the date, and in agreement with the lengths
// and widths the conversion writes records by.

#include <filesystem>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "app/profiles.h"
#include "app/record_plan.h"
#include "tablefile/table_header.h"
#include "tests/test_support.h"

namespace kestrand {
namespace {

TEST(TableHeader, EmptyHeaderIsTheBundledEmptyTableDatedAsAsked) {
  for (const Profile* p : kProfiles) {
    SCOPED_TRACE(std::string(p->table_file));
    const std::string bundled =
        testing::read_file(std::filesystem::path(KESTRAND_SOURCE_DIR) / "examples" / std::string(p->table_file));
    const std::string header = empty_table_header(p->fields, {2031, 12, 9});
    ASSERT_EQ(header.size(), bundled.size());
    EXPECT_EQ(header.substr(4), bundled.substr(4));
    EXPECT_EQ(header.substr(0, 4), std::string("\x03\x83\x0C\x09", 4));  // dBASE III; 2031-12-09
    EXPECT_EQ(static_cast<int>(header.size()), p->header_length);
    // The header's own lengths are the ones a conversion checks it by.
    const TableHeader read = parse_table_header(header);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(read.header_length, p->header_length);
    EXPECT_EQ(read.record_length, p->record_length);
  }
}

// The table's fields are where the record plan puts the export's fields:
// each field read lands at the start of a table field, cut to its width.
TEST(TableHeader, FieldsAgreeWithTheRecordPlan) {
  for (const Profile* p : kProfiles) {
    SCOPED_TRACE(std::string(p->table_file));
    std::vector<std::size_t> starts;
    std::size_t offset = 1;  // after the deletion flag
    for (const TableField& f : p->fields) {
      starts.push_back(offset);
      offset += static_cast<std::size_t>(f.width);
    }
    EXPECT_EQ(static_cast<int>(offset), p->record_length);
    const RecordPlan plan = plan_record(*p, loaded_widths(*p));
    for (const auto& action : plan.reads) {
      for (const FieldPlace& place : action) {
        if (place.width == 0) continue;  // read and dropped
        const auto at = std::find(starts.begin(), starts.end(), place.offset);
        ASSERT_NE(at, starts.end()) << "field " << place.field;
        EXPECT_EQ(static_cast<std::size_t>(p->fields[static_cast<std::size_t>(at - starts.begin())].width),
                  place.width)
            << "field " << place.field;
      }
    }
  }
}

TEST(TableHeader, LengthsFollowTheFields) {
  const TableField fields[] = {{"A", 3}, {"LONGERNAME", 50}};
  const std::string header = empty_table_header(fields, {1999, 1, 31});
  ASSERT_EQ(header.size(), 32u + 2 * 32 + 1);
  EXPECT_EQ(static_cast<unsigned char>(header[1]), 99);
  EXPECT_EQ(header[8], 32 + 64 + 1);
  EXPECT_EQ(header[10], 1 + 3 + 50);
  EXPECT_EQ(header.substr(32, 12), std::string("A\0\0\0\0\0\0\0\0\0\0C", 12));
  EXPECT_EQ(header.substr(64, 12), std::string("LONGERNAME\0C", 12));
  EXPECT_EQ(header[32 + 16], 3);
  EXPECT_EQ(header[64 + 16], 50);
  EXPECT_EQ(header.back(), '\x0D');
}

}  // namespace
}  // namespace kestrand
