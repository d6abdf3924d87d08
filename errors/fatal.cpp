#include "errors/fatal.h"

#include "errors/catalogue.h"

namespace kestrand {

namespace {

void hex4(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xFu];
}

}  // namespace

std::string fatal_report(std::string_view text, int step, Site where) {
  std::string out;
  out += catalogue::kLineEnd;
  out += text;
  out += catalogue::kIn;
  out += catalogue::kLine;
  out += std::to_string(step);
  out += catalogue::kOf;
  out += catalogue::kModule;
  out += catalogue::kModuleName;
  out += catalogue::kAtAddress;
  hex4(out, where.segment);
  out += ':';
  hex4(out, where.offset);
  out += catalogue::kLineEnd;
  return out;
}

}  // namespace kestrand
