// Reading a 50 MB export field by field, against plain reads of the same
// file and `cat FILE > /dev/null` in the same run. The export is made here:
// invoice-like records of quoted text, numbers and dates, CR LF line ends.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "files/open_files.h"
#include "textin/field_reader.h"
#include "textin/memory_source.h"
#include "textin/text_reader.h"

namespace {

constexpr std::size_t kExportBytes = 50u * 1000u * 1000u;

class Export {
 public:
  Export() {
    char pattern[] = "/tmp/kestrand-textin-bench-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    path_ = pattern;

    std::mt19937 random(1996);
    const std::vector<std::string> words = {"ACME", "TRADING", "CO", "HIGH", "STREET", "NORTH", "WEST",
                                            "SUPPLIES", "LTD", "HARDWARE", "PAPER", "A4", "BOX", "OF",
                                            "12", "BLUE", "PENS", "SPRINGFIELD", "MAIN", "ROAD"};
    auto text = [&](int max_words) {
      std::string s;
      const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(max_words));
      for (int i = 0; i < n; ++i) {
        if (i != 0) s += ' ';
        s += words[random() % words.size()];
      }
      return s;
    };
    std::string out;
    out.reserve(kExportBytes + 1024);
    unsigned invoice = 1;
    while (out.size() < kExportBytes) {
      // Appending piece by piece: (GCC 12 at -O3 warns falsely about
      // "literal" + std::string temporaries.)
      auto quoted = [&](const std::string& text_value) {
        out += '"';
        out += text_value;
        out += "\",";
      };
      auto number = [&](const std::string& digits) {
        out += digits;
        out += ',';
      };
      quoted("INV" + std::to_string(100000 + invoice++));
      quoted(text(4));
      quoted(text(3));
      quoted(text(2));
      number(std::to_string(19900101 + random() % 100000));
      for (int item = 0; item < 6; ++item) {
        quoted(text(5));
        number(std::to_string(random() % 500));
        out += "  ";
        number(std::to_string(random() % 100000) + "." + std::to_string(10 + random() % 90));
      }
      out += "\"NET 30\"\r\n";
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
    while (!kestrand::end_test(files, 1)) {
      benchmark::DoNotOptimize(kestrand::read_next_field(files, 1));
      ++fields;
    }
    files.close_all();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(e.size()));
  state.counters["fields"] = static_cast<double>(fields);
}
BENCHMARK(BM_ReadExportFieldByField)->Unit(benchmark::kMillisecond)->UseRealTime();

// The field syntax alone, over the same bytes held in memory.
void BM_FieldSyntaxInMemory(benchmark::State& state) {
  const Export& e = the_export();
  std::string bytes(e.size(), '\0');
  const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  for (auto _ : state) {
    kestrand::MemorySource source(bytes);
    kestrand::FieldReader reader(source);
    while (!reader.at_end()) benchmark::DoNotOptimize(reader.read_field());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(e.size()));
}
BENCHMARK(BM_FieldSyntaxInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Plain read(2) loops over the same file: 512-byte blocks as the reader
// uses, and large blocks as cat does.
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
BENCHMARK(BM_PlainRead)->Arg(512)->Arg(128 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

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
