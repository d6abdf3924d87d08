// Reading a 50 MB export field by field, against plain reads of the same
// file and `cat FILE > /dev/null` in the same run. The export is made here:
// invoice records of 74 fields as the accounting exports write them (customer,
// invoice head, up to ten line items, totals, notes), mostly unquoted, quoted
// where a value holds a comma, empty fields for unused items, CR LF line ends.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "files/open_files.h"
#include "textin/field_reader.h"
#include "tests/memory_source.h"
#include "textin/text_reader.h"

namespace {

constexpr std::size_t kExportBytes = 50u * 1000u * 1000u;

class Export {
 public:
  Export() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrand-textin-bench-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    path_ = pattern;

    std::mt19937 random(1996);
    auto pick = [&](const std::vector<std::string>& pool) -> const std::string& {
      return pool[random() % pool.size()];
    };
    auto money = [&](unsigned max_cents) {
      const auto cents = static_cast<unsigned>(random() % max_cents);
      std::string s = std::to_string(cents / 100) + ".";
      if (cents % 100 < 10) s += '0';
      return s + std::to_string(cents % 100);
    };
    const std::vector<std::string> names = {
        "Eastman Plumbing Supply Distributors", "Fenwick Office Products & Sons",
        "\"Lockhart, Gallagher & Calloway Restaurant Equipment\"", "Mountain States Electric Ltd.",
        "Tri-County Hardware Distributors", "Marchetti Heating and Air Conditioning Ltd."};
    const std::vector<std::string> streets = {"28378 Fairgrounds Highway", "11003 Industrial Road",
                                              "1145 North Harbor Industrial Parkway", "21977 South Mill Lane"};
    const std::vector<std::string> cities = {"Salt Lake City,UT,84164", "Tulsa,OK,74128", "Erie,PA,16542",
                                             "Spokane,WA,99252-8390", "Rancho Cucamonga,CA,91722"};
    const std::vector<std::string> items = {
        "HW-1001,Hex bolt 3/8-16 x 2 in grade 5", "HW-1002,Door hinge 3-1/2 in satin nickel",
        "HW-1000-CONTRACTOR,\"Wood screws, flat head, #8 x 1-1/4 in, zinc plated\"",
        "PL-1007,Copper elbow 90 degree 3/4 in", "EL-1013,\"LED shop light 4 ft, 4000 lumens, linkable\"",
        "PT-1004,Roller cover 9 in x 3/8 in nap", "PL-1006,\"PVC pipe schedule 40, 1/2 in x 10 ft\""};
    const std::vector<std::string> terms = {"NET 30,UPS GROUND", "NET 10,OUR TRUCK", "CREDIT CARD,FEDEX OVERNIGHT",
                                            "NET 30,CUSTOMER PICKUP AT DOCK 3"};

    std::string out;
    out.reserve(kExportBytes + 4096);
    unsigned invoice = 100001;
    while (out.size() < kExportBytes) {
      // Customer (7), invoice head (6).
      out += "C1000" + std::to_string(random() % 10) + ",";
      out += pick(names) + ",";
      out += pick(streets) + (random() % 3 == 0 ? ",\" Unit 821\"," : ",,");
      out += pick(cities) + ",";
      out += std::to_string(invoice++) + ",01/0" + std::to_string(1 + random() % 9) + "/2023,PO-";
      out += std::to_string(10000 + random() % 90000) + "," + pick(terms) + ",01/11/2023,";
      // Ten line items of five fields; the unused ones empty.
      const auto used = static_cast<unsigned>(1 + random() % 10);
      for (unsigned i = 0; i < 10; ++i) {
        if (i < used) {
          out += pick(items) + "," + std::to_string(1 + random() % 200) + "," + money(10000) + "," +
                 money(1000000) + ",";
        } else {
          out += ",,,,,";
        }
      }
      // Totals (5), notes (4), salesperson and batch (2).
      for (int i = 0; i < 5; ++i) out += money(2000000) + ",";
      out += random() % 4 == 0 ? "DELIVER TO REAR DOOR,,,," : ",,,,";
      out += "S0" + std::to_string(random() % 10) + ",B20230105-0" + std::to_string(random() % 10) + "\r\n";
    }
    out += '\x1A';
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::abort();
    ::close(fd);
    size_ = out.size();
  }
  ~Export() { ::unlink(path_.c_str()); }

  const std::string& path() const { return path_; }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  std::size_t size_ = 0;
};

const Export& the_export() {
  static const Export e;
  return e;
}

void BM_ReadExportFieldByField(benchmark::State& state) {
  const Export& e = the_export();
  std::size_t fields = 0;
  for (auto _ : state) {
    kestrand::OpenFiles files;
    kestrand::open_for_reading(files, e.path(), 1);
    fields = 0;
    kestrand::FieldReader& reader = kestrand::export_reader(files, 1, kestrand::site::kReadField);
    while (!reader.at_end()) {
      benchmark::DoNotOptimize(reader.next_field());
      ++fields;
    }
    files.close_all_or_raise();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(e.size()));
  state.counters["fields"] = static_cast<double>(fields);
}
BENCHMARK(BM_ReadExportFieldByField)->Unit(benchmark::kMillisecond)->UseRealTime();

// The field syntax alone, over the same bytes held in memory: each field
// copied into a string of its own, or only looked at where it lies.
const std::string& export_bytes() {
  static const std::string bytes = [] {
    const Export& e = the_export();
    std::string b(e.size(), '\0');
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) std::abort();
    ::close(fd);
    return b;
  }();
  return bytes;
}

// The source keeps a copy of its bytes; making and dropping it is left out
// of the timing. Its blocks are as large as the reader asks for.
void fresh_source(benchmark::State& state, std::optional<kestrand::MemorySource>& source) {
  state.PauseTiming();
  source.reset();
  source.emplace(export_bytes(), 0);
  state.ResumeTiming();
}

void BM_FieldSyntaxInMemory(benchmark::State& state) {
  const std::string& bytes = export_bytes();
  std::optional<kestrand::MemorySource> source;
  for (auto _ : state) {
    fresh_source(state, source);
    kestrand::FieldReader reader(*source);
    while (!reader.at_end()) benchmark::DoNotOptimize(kestrand::read_field(reader));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_FieldSyntaxInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FieldViewsInMemory(benchmark::State& state) {
  const std::string& bytes = export_bytes();
  std::size_t fields = 0;
  std::size_t value_bytes = 0;
  std::optional<kestrand::MemorySource> source;
  for (auto _ : state) {
    fresh_source(state, source);
    kestrand::FieldReader reader(*source);
    fields = 0;
    value_bytes = 0;
    while (!reader.at_end()) {
      const std::string_view value = reader.next_field();
      benchmark::DoNotOptimize(value.data());
      value_bytes += value.size();
      ++fields;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["value_bytes"] = static_cast<double>(value_bytes);
}
BENCHMARK(BM_FieldViewsInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Plain read(2) loops over the same file: 512-byte blocks, the reader's
// 64 KiB blocks, and the large blocks cat uses.
void BM_PlainRead(benchmark::State& state) {
  const Export& e = the_export();
  std::vector<char> buffer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    while (::read(fd, buffer.data(), buffer.size()) > 0) benchmark::ClobberMemory();
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(e.size()));
}
BENCHMARK(BM_PlainRead)->Arg(512)->Arg(64 * 1024)->Arg(128 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatToDevNull(benchmark::State& state) {
  const Export& e = the_export();
  const std::string command = "cat '" + e.path() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(e.size()));
}
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
