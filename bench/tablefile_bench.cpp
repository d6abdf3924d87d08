// Writing an INVOICES-sized table (1,258-byte records after a 2,369-byte
// header) through the table file: one positioned write per byte, as the
// legacy utility wrote its records, against one per record (write_run of a
// whole record). The argument is
// the number of records; per_record is the wall-clock time one record costs,
// which is what the two ways are compared by.
//
// One write per byte for all 65,535 records is some 82 million system calls,
// so that way is also run on fewer records; its per_record time scales.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "files/open_files.h"
#include "tablefile/table_file.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrand;

constexpr std::int64_t kHeaderLength = 2369;
constexpr std::int64_t kRecordLength = 1258;

// A directory for the benchmark's table in the temporary directory
// ($TMPDIR), removed with everything in it when the program ends.
class WorkDirectory {
 public:
  WorkDirectory() {
    std::string pattern = (fs::temp_directory_path() / "kestrand-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& work_directory() {
  static const WorkDirectory dir;
  return dir.path();
}

std::string record_image() {
  std::string image(kRecordLength, ' ');
  for (std::size_t i = 0; i + 50 < image.size(); ++i) image[i] = static_cast<char>('A' + i % 26);
  return image;
}

std::int64_t record_position(std::int64_t record) {
  return kHeaderLength + 1 + record * kRecordLength;
}

template <class WriteRecord>
void write_table(benchmark::State& state, WriteRecord write_record) {
  const std::int64_t records = state.range(0);
  const std::string path = (work_directory() / "INVOICES.DBF").string();
  const std::string image = record_image();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(path);
    OpenFiles files;
    open_for_conversion(files, path, 2);
    state.ResumeTiming();

    for (std::int64_t r = 0; r < records; ++r) write_record(files, record_position(r), image);
    files.close_all_or_raise();
  }
  if (fs::file_size(path) != static_cast<std::uintmax_t>(record_position(records) - 1)) {
    state.SkipWithError("the table has the wrong length");
  }
  state.SetBytesProcessed(state.iterations() * records * kRecordLength);
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(records),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OneWritePerByte(benchmark::State& state) {
  write_table(state, [](OpenFiles& files, std::int64_t position, std::string_view image) {
    for (std::size_t i = 0; i < image.size(); ++i) {
      write_run(files, 2, position + static_cast<std::int64_t>(i), image.substr(i, 1));
    }
  });
}

void BM_OneWritePerRecord(benchmark::State& state) {
  write_table(state, [](OpenFiles& files, std::int64_t position, std::string_view image) {
    write_run(files, 2, position, image);
  });
}

BENCHMARK(BM_OneWritePerByte)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneWritePerRecord)->Arg(2000)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
