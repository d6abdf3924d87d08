/*
 * Replays the fuzz target's schedule of end tests and field reads on the literal model, recording
 * each outcome with the position after it, for step-by-step comparison.
 */
#include "tests/fuzz/reference_reader.h"

namespace kestrand::reference {

std::vector<Result> run_script(std::string_view bytes, std::size_t block, std::size_t fail_at,
                               int fail_number, std::size_t max_ops) {
  Reader model(bytes, block, fail_at, fail_number);
  std::vector<Result> results;
  for (std::size_t op = 0; op <= max_ops; ++op) {
    const bool end_test = is_end_test(op);
    results.push_back({end_test ? model.end_test() : model.read_field(), model.position()});
    // Only a field read's error 62 ends the script; an end test never stops it.
    if (!end_test && results.back().outcome.error == 62) break;
  }
  return results;
}

}  // namespace kestrand::reference
