// Running out of memory on purpose: while an AllocationLimit lives, the
// thread that made it may allocate through operator new only so many more
// times; the next allocation throws std::bad_alloc, as it would when the
// system has no memory left. Other threads allocate as always.
//
// The unit tests' program replaces the global operator new and delete for
// this (allocation_limit.cpp); the replacements take their memory from
// malloc, which the sanitizers still watch.
#ifndef ZOLT_TESTS_UNIT_SUPPORT_ALLOCATION_LIMIT_HPP_
#define ZOLT_TESTS_UNIT_SUPPORT_ALLOCATION_LIMIT_HPP_

#include <cstddef>

namespace zolt::test::testing {

class AllocationLimit {
 public:
  explicit AllocationLimit(std::size_t allocations);
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
  ~AllocationLimit();

  // Whether an allocation was refused.
  bool refused() const;
};

}  // namespace zolt::test::testing

#endif  // ZOLT_TESTS_UNIT_SUPPORT_ALLOCATION_LIMIT_HPP_
