// The example suite: run it with --help to see what the harness can do.
#include <zolt/test.hpp>

#include <iostream>
#include <string>

#include "ring_buffer.hpp"

namespace ring::tests {

ZOLT_TEST(starts_empty) {
  RingBuffer<int> rb(4);
  ZOLT_ASSERT(rb.empty());
  ZOLT_ASSERT_EQ(rb.capacity(), 4u);
}

ZOLT_TEST(pops_in_fifo_order) {
  RingBuffer<std::string> rb(3);
  rb.push("a");
  rb.push("b");
  ZOLT_ASSERT_EQ(*rb.pop(), "a");
  ZOLT_ASSERT_EQ(*rb.pop(), "b");
  ZOLT_ASSERT(!rb.pop().has_value(), "an empty buffer pops nothing");
}

ZOLT_TEST(overwrites_oldest_when_full) {
  RingBuffer<int> rb(2);
  for (int i = 1; i <= 3; ++i) rb.push(i);
  // Printed output is captured and shown only if the test fails.
  std::cout << "size after three pushes: " << rb.size() << '\n';
  ZOLT_ASSERT_EQ(rb.size(), 2u);
  ZOLT_ASSERT_EQ(*rb.pop(), 2);
}

ZOLT_TEST(rejects_zero_capacity, zolt::test::should_panic("capacity")) {
  RingBuffer<int> rb(0);
}

ZOLT_TEST(survives_a_million_pushes,
          zolt::test::ignore("slow: run with --include-ignored")) {
  RingBuffer<long> rb(1024);
  for (long i = 0; i < 1'000'000; ++i) rb.push(i);
  ZOLT_ASSERT_EQ(*rb.pop(), 1'000'000 - 1024);
}

ZOLT_BENCH(push_pop, b) {
  RingBuffer<int> rb(64);
  b.bytes = sizeof(int);
  b.iter([&] {
    rb.push(1);
    return rb.pop();
  });
}

}  // namespace ring::tests
