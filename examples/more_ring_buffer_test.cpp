// More of what tests can say: checks that go on, every comparison, tables
// of cases, bodies over types, exceptions, extra context, skips, threads,
// captured output and a printer for a type of one's own.
#include <algorithm>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <zolt/test.hpp>
#include <zolt/test/capture.hpp>

#include "ring_buffer.hpp"

namespace ring::tests {

// The contents, oldest first, without changing the buffer.
template <class T>
std::vector<T> drain(RingBuffer<T> rb) {
  std::vector<T> out;
  while (auto v = rb.pop()) out.push_back(*v);
  return out;
}

// Checks record a failure and go on: one run reports every broken claim.
ZOLT_TEST(keeps_the_newest_values) {
  RingBuffer<int> rb(3);
  for (int i = 1; i <= 5; ++i) rb.push(i);
  ZOLT_CHECK_EQ(rb.size(), 3);  // size_t against int: compared by value
  ZOLT_CHECK_LE(rb.size(), rb.capacity());
  ZOLT_CHECK_EQ(drain(rb), (std::vector<int>{3, 4, 5}), "oldest first");
}

// One test per element, each reported, listed and filtered on its own:
// fills[3, 5], fills[1, 1]... (`--exact 'fills[3, 5]'` runs one).
using Fill = std::pair<std::size_t, std::size_t>;  // capacity, pushes
const std::vector<Fill> FILLS = {{3, 5}, {1, 1}, {4, 2}};
ZOLT_TEST_CASES(fills, (const Fill& c), FILLS) {
  const auto [capacity, pushes] = c;
  RingBuffer<std::size_t> rb(capacity);
  for (std::size_t i = 0; i < pushes; ++i) rb.push(i);
  ZOLT_INFO(capacity, pushes);  // shown with any failure below
  ZOLT_CHECK_EQ(rb.size(), std::min(capacity, pushes));
}

// One test per type: holds_any_value<int>, holds_any_value<std::string>...
ZOLT_TEST_TYPES(holds_any_value, T, int, double, std::string) {
  RingBuffer<T> rb(1);
  rb.push(T{});
  ZOLT_ASSERT(rb.pop().has_value());
}

ZOLT_TEST(rejects_a_zero_capacity) {
  ZOLT_ASSERT_THROWS(RingBuffer<int>(0), std::invalid_argument, "capacity");
  ZOLT_ASSERT_NO_THROW(RingBuffer<int>(1));
}

ZOLT_TEST(averages_within_a_tolerance) {
  RingBuffer<double> rb(3);
  for (double v : {0.1, 0.2, 0.3}) rb.push(v);
  double sum = 0;
  for (double v : drain(rb)) sum += v;
  ZOLT_ASSERT_NEAR(sum / 3, 0.2, 1e-12);
}

// Reported as ignored, with the reason, like zolt::test::ignore("...").
ZOLT_TEST(huge_capacity) {
  if (sizeof(void*) < 8) zolt::test::skip("needs a 64-bit address space");
  RingBuffer<char> rb(std::size_t{1} << 20);
  ZOLT_CHECK_EQ(rb.capacity(), std::size_t{1} << 20);
}

// Checks on a thread started with spawn() count for the test; a panic there
// fails it unless join() returns false to a caller who looks.
ZOLT_TEST(fills_from_another_thread) {
  RingBuffer<int> rb(8);
  auto producer = zolt::test::spawn([&rb] {
    for (int i = 0; i < 8; ++i) rb.push(i);
    ZOLT_CHECK_EQ(rb.size(), 8);
  });
  ZOLT_ASSERT(producer.join());
  ZOLT_CHECK_EQ(drain(rb).front(), 0);
}

void print_contents(const RingBuffer<int>& rb) {
  for (int v : drain(rb)) std::cout << v << ' ';
  std::cout << '\n';
}

// What this thread writes to std::cout, safely while other tests print.
ZOLT_TEST(prints_its_contents) {
  RingBuffer<int> rb(2);
  rb.push(7);
  rb.push(8);
  zolt::test::OutputCapture out;
  print_contents(rb);
  ZOLT_ASSERT_EQ(out.text(), "7 8 \n");
}

struct Reading {
  double celsius;
  bool operator==(const Reading&) const = default;
};

}  // namespace ring::tests

// Failure reports show a Reading as "21.5 °C" without touching the type.
template <>
struct zolt::test::Printer<ring::tests::Reading> {
  static void print(std::ostream& os, const ring::tests::Reading& r) {
    os << r.celsius << " \u00b0C";
  }
};

namespace ring::tests {

ZOLT_TEST(stores_readings) {
  RingBuffer<Reading> rb(2);
  rb.push(Reading{21.5});
  ZOLT_ASSERT_EQ(*rb.pop(), Reading{21.5});
}

}  // namespace ring::tests
