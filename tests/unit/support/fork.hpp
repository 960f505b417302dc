// Whether a child forked beside threads that allocate may go on running
// C++ (allocate, run exit handlers). Not under AddressSanitizer: its runtime
// (g++ 12's and clang 14's) does not hold its allocator's locks across fork,
// so such a child can wait forever for a lock that another thread of the
// parent held at the fork. Tests whose children do that skip there.
#ifndef ZOLT_TESTS_UNIT_SUPPORT_FORK_HPP_
#define ZOLT_TESTS_UNIT_SUPPORT_FORK_HPP_

#include <zolt/test.hpp>

namespace zolt::test::testing {

#if defined(__SANITIZE_ADDRESS__)
#define ZOLT_TESTS_HEAP_NOT_FORK_SAFE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOLT_TESTS_HEAP_NOT_FORK_SAFE 1
#endif
#endif

// Skips the calling test where its forked children could hang.
inline void skip_unless_forked_children_may_allocate() {
#ifdef ZOLT_TESTS_HEAP_NOT_FORK_SAFE
  skip("a forked child that allocates may hang under AddressSanitizer");
#endif
}

}  // namespace zolt::test::testing

#endif  // ZOLT_TESTS_UNIT_SUPPORT_FORK_HPP_
