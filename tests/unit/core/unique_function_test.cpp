#include <zolt/test.hpp>
#include <zolt/test/types.hpp>

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace zolt::test::unique_function_tests {

using detail::UniqueFunction;

// Counts the live copies of a callable, to see that each is destroyed once.
struct Counted {
  explicit Counted(int& counter, int add = 0) : live(&counter), pad(add) {
    ++counter;
  }
  Counted(Counted&& o) noexcept : live(o.live), pad(o.pad) { ++*live; }
  Counted(const Counted& o) : live(o.live), pad(o.pad) { ++*live; }
  ~Counted() { --*live; }
  int operator()(int x) const { return x + pad; }
  int* live;
  int pad;
};

// Too big to be held inside: it goes to the heap.
struct Big {
  Counted counted;
  std::array<char, 64> bytes{};
  int operator()(int x) const { return counted(x) + bytes[0]; }
};

// Every way a callable moves through a UniqueFunction leaves exactly one live
// copy while it is held and none after, whether it is kept inside or on the
// heap.
ZOLT_TEST(callables_inside_and_on_the_heap_live_once_and_die_once) {
  int live = 0;
  {
    UniqueFunction<int(int)> small(Counted(live, 1));
    UniqueFunction<int(int)> big(Big{Counted(live, 2), {}});
    ZOLT_ASSERT_EQ(live, 2);
    ZOLT_ASSERT_EQ(small(10), 11);
    ZOLT_ASSERT_EQ(big(10), 12);

    UniqueFunction<int(int)> moved_small(std::move(small));
    UniqueFunction<int(int)> moved_big(std::move(big));
    ZOLT_ASSERT(!small && !big, "a moved-from function is empty");
    ZOLT_ASSERT_EQ(live, 2);
    ZOLT_ASSERT_EQ(moved_small(1), 2);
    ZOLT_ASSERT_EQ(moved_big(1), 3);

    // Assignment destroys what the target held.
    moved_small = std::move(moved_big);
    ZOLT_ASSERT_EQ(live, 1);
    ZOLT_ASSERT_EQ(moved_small(1), 3);
    moved_small = UniqueFunction<int(int)>();
    ZOLT_ASSERT(!moved_small);
    ZOLT_ASSERT_EQ(live, 0);

    UniqueFunction<int(int)> again(Counted(live, 5));
    auto& self = again;
    again = std::move(self);
    ZOLT_ASSERT_EQ(again(0), 5, "moving onto itself keeps the callable");
    ZOLT_ASSERT_EQ(live, 1);
  }
  ZOLT_ASSERT_EQ(live, 0);
}

// Move-only captures, references through the call, and the state a body
// keeps between calls.
ZOLT_TEST(move_only_captures_and_reference_arguments_work) {
  auto owned = std::make_unique<std::string>("kept");
  UniqueFunction<std::string(std::string&)> append(
      [p = std::move(owned)](std::string& out) {
        out += *p;
        return out;
      });
  std::string text = "is ";
  ZOLT_ASSERT_EQ(append(text), "is kept");
  ZOLT_ASSERT_EQ(text, "is kept", "the argument is the caller's object");

  UniqueFunction<int()> counter([n = 0]() mutable { return ++n; });
  UniqueFunction<int()> taken(std::move(counter));
  ZOLT_ASSERT_EQ(taken(), 1);
  ZOLT_ASSERT_EQ(taken(), 2);

  // Whether anything happens when the callable goes, inside or on the heap.
  int live = 0;
  ZOLT_ASSERT(taken.destroys_trivially() && UniqueFunction<int()>().destroys_trivially());
  ZOLT_ASSERT(!append.destroys_trivially());
  ZOLT_ASSERT(!UniqueFunction<int(int)>(Counted(live)).destroys_trivially());
  ZOLT_ASSERT(!UniqueFunction<int(int)>(Big{Counted(live), {}}).destroys_trivially());
  ZOLT_ASSERT(UniqueFunction<int()>([bytes = std::array<char, 64>{}] {
                return int{bytes[0]};
              }).destroys_trivially());
}

}  // namespace zolt::test::unique_function_tests
