#ifndef ZOLT_CORE_CONCURRENCY_HPP_
#define ZOLT_CORE_CONCURRENCY_HPP_

#include <cstddef>

namespace zolt::test {

// ZOLT_TEST_THREADS when set (panics unless it is a positive integer), else
// the processors available to the process, else 1.
std::size_t get_concurrency();

}  // namespace zolt::test

#endif  // ZOLT_CORE_CONCURRENCY_HPP_
