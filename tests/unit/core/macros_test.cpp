// The macros where users put them: in namespaces, in templates, in member
// functions and lambdas, on values that cannot be copied. That this file
// compiles is most of the test.
#include <compare>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>
#include <zolt/test.hpp>

namespace zolt::test::macros_tests::inner {

class NoCopy {
 public:
  explicit NoCopy(int v) : value_(v) {}
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;
  auto operator<=>(const NoCopy&) const = default;
  int value() const { return value_; }

 private:
  int value_;
};
std::ostream& operator<<(std::ostream& os, const NoCopy& n) {
  return os << "NoCopy(" << n.value() << ')';
}

template <class T>
void compare_all(const T& low, const T& high) {
  ZOLT_INFO(low, high);
  ZOLT_ASSERT_EQ(low, low);
  ZOLT_ASSERT_NE(low, high);
  ZOLT_CHECK_LT(low, high);
  ZOLT_CHECK_LE(low, high);
  ZOLT_CHECK_GT(high, low);
  ZOLT_CHECK_GE(high, low);
  ZOLT_CHECK(low < high, "ordered");
}

struct Counter {
  int count = 0;
  void bump() {
    ++count;
    ZOLT_CHECK_GT(count, 0);
    ZOLT_ASSERT_LT(count, 100, "bumped too often");
  }
};

ZOLT_TEST(work_in_namespaces_templates_and_members) {
  compare_all(1, 2);
  compare_all(std::string("a"), std::string("b"));
  compare_all(NoCopy(1), NoCopy(2));
  Counter c;
  c.bump();
  const auto in_lambda = [&c] { ZOLT_CHECK_EQ(c.count, 1); };
  in_lambda();
}

ZOLT_TEST(take_values_that_cannot_be_copied) {
  const NoCopy a(1);
  ZOLT_ASSERT_EQ(a, NoCopy(1));
  ZOLT_INFO(a);
  std::unique_ptr<int> none;
  ZOLT_ASSERT_EQ(none, nullptr);
  // A temporary is moved into the INFO scope and lives as long as it.
  ZOLT_INFO(std::make_unique<int>(3));
  const std::vector<std::unique_ptr<int>> owned(2);
  ZOLT_CHECK_EQ(owned.size(), 2);
  ZOLT_ASSERT_THROWS(throw std::runtime_error("x"), std::runtime_error);
}

ZOLT_TEST_TYPES(typed_bodies_take_any_type, T, int, NoCopy, std::vector<int>) {
  const T* p = nullptr;
  ZOLT_ASSERT_EQ(p, nullptr);
}

}  // namespace zolt::test::macros_tests::inner
