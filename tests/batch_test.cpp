// Records are written many at a time; what ends up in the table must be what
// writing them one by one gives: exactly the complete records when the export
// ends inside one, the bytes up to the point the disk was full, the records
// before a refused 65,536th, and fields read across the reader's blocks.

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kestrand {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::kCustomerShape;
using testing::kProductsHeader;
using testing::kProductsRecord;
using testing::products_export;
using testing::products_header;
using testing::table_header;
using testing::products_record;
using testing::read_file;
using testing::record_of;
using testing::run_program;
using testing::stored_count;
using testing::write_file;

using testing::kBell;
using testing::kMenu;

// Records of 83 bytes, written about 64 KiB at a time.
constexpr int kPerBatch = (64 * 1024 + kProductsRecord - 1) / kProductsRecord;

std::string products_records(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += products_record(i);
  return out;
}

TEST(Batches, ExportEndingInsideARecordStoresExactlyTheCompleteOnes) {
  const std::vector<int> customer_widths{7, 40, 30, 30, 15, 2, 10};
  struct Case {
    const char* name;
    const char* key;
    const char* export_name;
    std::string export_bytes;
    const char* table_name;
    std::string table;
    std::string out;
    unsigned count;
    std::string records;  // what follows the header
  };
  std::string customers;
  std::string customer_records;
  for (int i = 0; i < 2 * 486 + 2; ++i) {
    const std::vector<std::string> values{"C" + std::to_string(i), "Name " + std::to_string(i), "a", "b", "c",
                                          "ST", "z"};
    for (std::size_t k = 0; k < values.size(); ++k) customers += values[k] + (k + 1 < values.size() ? "," : "\r\n");
    customer_records += record_of(values, customer_widths);
  }
  const std::string customer_header = table_header(kCustomerShape, 0, '\0');
  const Case cases[] = {
      {"PRODUCTS: inside the 3rd record of the second batch", "2", "PRODUCTS.TXT",
       products_export(kPerBatch + 2) + "PX,only two", "PRODUCTS.DBF", products_header(0),
       kMenu + kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu, static_cast<unsigned>(kPerBatch + 2),
       products_records(kPerBatch + 2)},
      {"PRODUCTS: a blank line after the 3rd record", "2", "PRODUCTS.TXT", products_export(3) + "\r\n",
       "PRODUCTS.DBF", products_header(0), kMenu + kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu, 3,
       products_records(3)},
      // CUSTOMER writes the records but stores no count after the bell.
      {"CUSTOMER: inside a record of the third batch", "1", "CUSTOMER.TXT", customers + "CX,n,a\r\n",
       "CUSTOMER.DBF", customer_header, kMenu + kBell + kMenu, 0, customer_records},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / c.export_name, c.export_bytes);
    write_file(dir / c.table_name, c.table);
    const RunResult r = run_program(dir.path(), std::string(c.key) + "\x1b");
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.exit_code, 3) << c.name;
    const std::string table = read_file(dir / c.table_name);
    EXPECT_EQ(stored_count(table), c.count) << c.name;
    EXPECT_TRUE(table.substr(c.table.size()) == c.records) << c.name << ": the records after the header differ";
  }
}

// The bytes a full disk leaves: every record before the failing one, and the
// failing one up to where the room ended; only the whole ones are counted.
std::string check_disk_full(const std::filesystem::path& dir, std::size_t room) {
  testing::Checks c;
  write_file(dir / "PRODUCTS.TXT", products_export(3 * kPerBatch));
  write_file(dir / "PRODUCTS.DBF", products_header(0));
  const RunResult r = run_program(dir, "2\x1b", [room] {
    const rlimit limit{room, room};
    if (room != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  c.expect(r.out == kMenu + kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu, "bell, then the count stored");
  c.expect(r.exit_code == 3, "exit status 3");
  const std::string table = read_file(dir / "PRODUCTS.DBF");
  const std::size_t whole = (table.size() - kProductsHeader) / kProductsRecord;
  c.expect(whole > static_cast<std::size_t>(kPerBatch) && whole < static_cast<std::size_t>(2 * kPerBatch),
           "the disk filled inside the second batch");
  c.expect(stored_count(table) == whole, "the whole records are counted");
  const std::string all = products_header(whole) + products_records(3 * kPerBatch);
  c.expect(table == all.substr(0, table.size()), "the bytes of the records, up to where the room ended");
  return c.failures;
}

TEST(Batches, DiskFillingInsideABatchKeepsTheBytesThatFit) {
  // A file-size limit a record and a half into the second batch.
  TempDir dir;
  const std::size_t room = kProductsHeader + (kPerBatch + 7) * kProductsRecord + 40;
  EXPECT_EQ(check_disk_full(dir.path(), room), "");
  EXPECT_EQ(std::filesystem::file_size(dir / "PRODUCTS.DBF"), room);
}

TEST(Batches, FullFileSystemInsideABatchKeepsTheBytesThatFit) {
  TempDir dir;
  std::filesystem::create_directory(dir / "m");
  EXPECT_CHILD_PASSED(testing::in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0) return testing::skip("no private mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return testing::skip("cannot make mounts private");
    // Room for the export, the header and a bit over one batch of records.
    const std::string size = "size=" + std::to_string(products_export(3 * kPerBatch).size() + 100 * 1024);
    if (::mount("tmpfs", (dir / "m").c_str(), "tmpfs", 0, size.c_str()) != 0)
      return testing::skip("cannot mount a tmpfs");
    return check_disk_full(dir / "m", RLIM_INFINITY);
  }));
}

TEST(Batches, The65536thRecordIsRefusedAfterTheRecordsBeforeItAreStored) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", products_export(10));
  // A table that counts 65,530 records, its slots a hole in the file.
  write_file(dir / "PRODUCTS.DBF", products_header(65530));
  std::filesystem::resize_file(dir / "PRODUCTS.DBF", kProductsHeader + 65530u * kProductsRecord);
  const RunResult r = run_program(dir.path(), "2\x1b");
  EXPECT_EQ(r.out, kMenu + kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(r.exit_code, 3);
  const std::string table = read_file(dir / "PRODUCTS.DBF");
  EXPECT_EQ(stored_count(table), 65535u);
  EXPECT_EQ(table.substr(kProductsHeader + 65530u * kProductsRecord), products_records(5));
}

TEST(Batches, FieldsAcrossReadBlocksAndAMarkInsideABlock) {
  const std::vector<int> widths{15, 40, 10, 10, 7};
  struct Case {
    const char* name;
    std::string export_bytes;
    std::vector<std::vector<std::string>> records;
  };
  // Three records whose long descriptions carry later fields across the
  // 64 KiB boundary of the reader's blocks, quoted and not.
  std::string across;
  std::vector<std::vector<std::string>> across_records;
  for (int i = 0; i < 6; ++i) {
    const std::string description(static_cast<std::size_t>(20000 + 7 * i), static_cast<char>('a' + i));
    const std::string written = i % 2 ? "\"" + description + ", quoted\"" : description;
    across += "P" + std::to_string(i) + "," + written + ",1.00,0.50,EACH\r\n";
    across_records.push_back({"P" + std::to_string(i), description, "1.00", "0.50", "EACH"});
  }
  // An end-of-file mark well inside the first block: what follows is never read.
  std::vector<std::vector<std::string>> marked_records;
  for (int i = 0; i < 100; ++i)
    marked_records.push_back({"P" + std::to_string(i), "A item " + std::to_string(i), "1.00", "0.50", "EACH"});
  const Case cases[] = {
      {"fields across the block boundary", across, across_records},
      {"an end-of-file mark inside a block", products_export(100) + "\x1A" + products_export(50, 'Z'),
       marked_records},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "PRODUCTS.TXT", c.export_bytes);
    write_file(dir / "PRODUCTS.DBF", products_header(0));
    const RunResult r = run_program(dir.path(), "2\x1b");
    EXPECT_EQ(r.out, kMenu + "PRODUCTS FILE CONVERTED\r\n" + kMenu) << c.name;
    EXPECT_EQ(r.exit_code, 0) << c.name;
    std::string expected = products_header(c.records.size());
    for (const auto& values : c.records) expected += record_of(values, widths);
    EXPECT_TRUE(read_file(dir / "PRODUCTS.DBF") == expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrand
