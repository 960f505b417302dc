// The public headers included as ordinary headers (-I, as add_subdirectory,
// FetchContent and plain builds include them), not as system headers whose
// warnings the compiler hides, under the project's own warning set and
// -Werror. Comparisons users write every day must compile without a
// warning from the headers. Nor does this file include <ostream>: values
// whose operator<< needs it must print without it. (<ios> is for the
// manipulator streamed into a message, as any stream needs it.)
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <zolt/test.hpp>
#include <zolt/test/capture.hpp>
#include <zolt/test/main.hpp>
#include <zolt/test/matchers.hpp>

namespace header_check {

enum class Level : std::uint8_t { Low, High };

ZOLT_TEST(mixed_comparisons) {
  const std::vector<int> v{1, 2, 3};
  ZOLT_ASSERT_EQ(v.size(), 3);
  ZOLT_CHECK_NE(v.size(), -1);
  ZOLT_CHECK_LT(-1, v.size());
  ZOLT_CHECK_GE(std::int64_t{5}, 2.5);
  ZOLT_CHECK_LE(1.5f, 2.0);
  ZOLT_CHECK_EQ(static_cast<unsigned char>(7), 7);
  ZOLT_CHECK_EQ('a', 97);
  ZOLT_CHECK_EQ(std::uint16_t{9}, 9u);
  ZOLT_CHECK_GT(std::size_t{1}, std::int64_t{-1});
  ZOLT_CHECK_EQ(Level::High, Level::High);
  ZOLT_CHECK_EQ(true, 1 == 1);
  ZOLT_CHECK_NEAR(std::int64_t{10}, 10.5, 1);
  ZOLT_CHECK_NEAR(1.0f, 1.0, 0.1f);
  ZOLT_CHECK_EQ(std::string("a"), "a");
  ZOLT_CHECK_EQ(std::string_view("a"), std::string("a"));
  ZOLT_CHECK_EQ(v, (std::vector<int>{1, 2, 3}));
  ZOLT_CHECK_EQ((std::map<int, std::string>{}), (std::map<int, std::string>{}));
  ZOLT_CHECK_EQ(std::optional<long>(), std::nullopt);
  ZOLT_CHECK_EQ(std::error_code(), std::error_code());
  ZOLT_CHECK_EQ(std::bitset<4>(5), std::bitset<4>(5));
  ZOLT_CHECK(!v.empty(), "a message");
  // One comparison, taken apart, with the same freedom as the _EQ forms.
  ZOLT_CHECK(v.size() == 3);
  ZOLT_CHECK(v.size() != -1);
  ZOLT_CHECK(-1 < v.size());
  ZOLT_CHECK(std::int64_t{5} >= 2.5);
  ZOLT_CHECK('a' == 97);
  ZOLT_CHECK(Level::High == Level::High);
  ZOLT_CHECK(std::string("a") == "a");
  ZOLT_CHECK(v == (std::vector<int>{1, 2, 3}));
  ZOLT_CHECK(std::optional<long>() == std::nullopt);
  ZOLT_CHECK((1 <=> 2) < 0);
  ZOLT_CHECK(v.data() != nullptr && v.size() > 2);
  ZOLT_CHECK(v.size() & 1u);
  ZOLT_CHECK_FALSE(v.empty()) << "streamed " << v.size() << ' ' << v;
  ZOLT_CHECK_EQ(v.size(), 3u, "both") << std::hex << 255 << '\n';
  ZOLT_CHECK_THROWS(v.at(9));
  ZOLT_CHECK_THROWS_WITH(throw std::out_of_range("x"), std::out_of_range, "x");
  {
    using namespace zolt::test::matchers;
    ZOLT_CHECK_THAT(v, elements_are(1, gt(1), 3u));
    ZOLT_CHECK_THAT(v, unordered_elements_are(3, 2, 1));
    ZOLT_CHECK_THAT(std::string("ab"),
                    all_of(starts_with("a"), not_(is_empty())));
    ZOLT_CHECK_THAT(v, each(any_of(lt(4), 7)));
    ZOLT_CHECK_THAT(v, size_is(le(3)));
    ZOLT_CHECK_THAT(0.5f, within_ulps(0.5, 0));
  }
  ZOLT_CHECK_THROWS(v.at(9), std::out_of_range, "vector");
  ZOLT_ASSERT_NO_THROW(v.at(0));
  const int n = 3;
  ZOLT_INFO(n, v.size(), std::string("x"));
  zolt::test::OutputCapture out;
  ZOLT_ASSERT(out.text().empty());
}

const int CASES[] = {1, 2};
ZOLT_TEST_CASES(cases, (int c), CASES) { ZOLT_CHECK_GT(c, 0u); }
ZOLT_TEST_TYPES(types, T, short, std::uint64_t) { ZOLT_CHECK_LT(T{0}, 1); }

ZOLT_TEST_CASE("named by text", zolt::test::ignore) {
  for (int i = 0; i < 2; ++i) {
    ZOLT_SECTION("row") { ZOLT_CHECK_GE(i, 0); }
  }
  ZOLT_SECTION(std::string("made at run time")) {}
}

struct Fixture {
  Fixture() = default;
  explicit Fixture(int v) : value(v) {}
  ~Fixture() noexcept(false) { ZOLT_ASSERT_GE(value, 0); }
  static inline zolt::test::Shared<std::string> shared;
  int value = 1;
};
ZOLT_TEST_F(Fixture, member_in_scope) { ZOLT_CHECK_EQ(value, 1); }
ZOLT_TEST_F_CASES(Fixture, from_cases, (int c), CASES) {
  ZOLT_CHECK_EQ(value, c);
  ZOLT_CHECK(shared->empty());
}
template <class T>
struct Typed {
  T v{};
};
ZOLT_TEST_F_TYPES(Typed, typed, T, short, std::string) {
  ZOLT_CHECK(this->v == T{});
}

ZOLT_TEST(deaths_and_exits, zolt::test::ignore) {
  const int status = 2;
  ZOLT_ASSERT_DEATH(std::abort(), "");
  ZOLT_CHECK_DEATH({ std::abort(); }, "text") << "streamed " << status;
  ZOLT_ASSERT_EXIT(std::exit(status), status, "");
  ZOLT_CHECK_EXIT(std::exit(0), zolt::test::killed_by(9), std::string("x"));
}

}  // namespace header_check
