// A replacement for the global allocator that fails on demand: the n-th
// request from a given moment, or every request of at least a given size.
// It replaces operator new for the whole test program, so it is included by
// one source file of a program only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kestrand::testing {

struct AllocationFaults {
  long grant_before_failing = -1;  // requests granted before one fails; negative: none fails
  std::size_t fail_from = SIZE_MAX;  // requests of this many bytes or more fail
};
inline AllocationFaults allocation_faults;

// While it lives, `granted` requests succeed and the next one fails (as do
// all after it, until the object goes).
class FailAllocation {
 public:
  explicit FailAllocation(long granted) { allocation_faults.grant_before_failing = granted; }
  ~FailAllocation() { allocation_faults.grant_before_failing = -1; }
  FailAllocation(const FailAllocation&) = delete;
  FailAllocation& operator=(const FailAllocation&) = delete;
};

// While it lives, requests of `size` bytes or more fail.
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t size) { allocation_faults.fail_from = size; }
  ~FailLargeAllocations() { allocation_faults.fail_from = SIZE_MAX; }
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace kestrand::testing

// Kept out of line so that the compiler does not pair an inlined free() with
// the operator new of a caller (GCC then reports a mismatch).
[[gnu::noinline]] void* operator new(std::size_t size) {
  auto& faults = kestrand::testing::allocation_faults;
  if (faults.grant_before_failing == 0 || size >= faults.fail_from) throw std::bad_alloc();
  if (faults.grant_before_failing > 0) --faults.grant_before_failing;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
