// Tests with structure: sections that share their set-up, tests named by a
// sentence, fixtures (with cases, with types, and with set-up shared by all
// their tests), a death check and checks on a thread of the test's own.
#include <string>
#include <thread>
#include <vector>
#include <zolt/test.hpp>

#include "ring_buffer.hpp"

namespace ring::tests {

// The body runs once per innermost section, from the top: three runs here,
// each with a buffer of its own. A failure in one path does not stop the
// others, and the report names the path that failed.
ZOLT_TEST_CASE("a full buffer drops its oldest value") {
  RingBuffer<int> rb(2);
  rb.push(1);
  rb.push(2);
  ZOLT_SECTION("on push") {
    rb.push(3);
    ZOLT_SECTION("and pops the rest in order") {
      ZOLT_CHECK_EQ(rb.pop(), 2);
      ZOLT_CHECK_EQ(rb.pop(), 3);
    }
    ZOLT_SECTION("and stays full") { ZOLT_CHECK_EQ(rb.size(), 2); }
  }
  ZOLT_SECTION("not before") { ZOLT_CHECK_EQ(rb.pop(), 1); }
}

// The body is a member of a class derived from the fixture: `rb` is in
// scope. The constructor sets up and the destructor tears down, around
// each test.
struct Filled {
  Filled() {
    for (int i = 0; i < 3; ++i) rb.push(i);
  }
  RingBuffer<int> rb{3};
};

ZOLT_TEST_F(Filled, is_full) { ZOLT_CHECK_EQ(rb.size(), rb.capacity()); }

// With a table of cases, the fixture's constructor receives the case.
struct Sized {
  explicit Sized(std::size_t capacity) : rb(capacity) {}
  RingBuffer<std::string> rb;
};
const std::size_t CAPACITIES[] = {1, 8};
ZOLT_TEST_F_CASES(Sized, starts_empty, (std::size_t capacity), CAPACITIES) {
  ZOLT_CHECK(rb.empty());
  ZOLT_CHECK_EQ(rb.capacity(), capacity);
}

// With types, the fixture is a template; its members need `this->`.
template <class T>
struct OfType {
  RingBuffer<T> rb{4};
};
ZOLT_TEST_F_TYPES(OfType, pops_what_it_pushed, T, int, std::string) {
  this->rb.push(T{});
  ZOLT_CHECK(this->rb.pop() == T{});
}

// Made when a test first needs it, once per process, and shared by the
// tests that run at the same time: it is only read here.
struct Reference {
  std::vector<int> values{7, 8, 9};
};
struct WithReference {
  static inline zolt::test::Shared<Reference> reference;
};
ZOLT_TEST_F(WithReference, holds_the_reference_values) {
  RingBuffer<int> rb(3);
  for (int v : reference->values) rb.push(v);
  ZOLT_CHECK_EQ(rb.pop(), reference->values.front());
}

// A precondition that ends the process is checked in a child process.
ZOLT_TEST(front_of_an_empty_buffer_ends_the_process) {
  const RingBuffer<int> rb(2);
  ZOLT_ASSERT_DEATH((void)rb.front(), "front() of an empty ring buffer");
}

// Checks on a plain std::thread the test starts itself count for the test
// too.
ZOLT_TEST(fills_from_a_std_thread) {
  RingBuffer<int> rb(4);
  std::thread producer([&rb] {
    for (int i = 0; i < 4; ++i) rb.push(i);
    ZOLT_CHECK_EQ(rb.size(), 4u);
  });
  producer.join();
  ZOLT_CHECK_EQ(rb.front(), 0);
}

}  // namespace ring::tests
