// The same COUNT trivial tests under GoogleTest, registered at run time.
//   trivial_gtest COUNT [--gtest_* arguments]
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
class Trivial : public testing::Test {
 public:
  void TestBody() override {}
};
}  // namespace

int main(int argc, char** argv) {
  const std::size_t count =
      argc > 1 ? static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10))
               : 0;
  // Leaves COUNT out, so GoogleTest sees only the program name and what follows it: `trivial_gtest
  // 1000 --gtest_brief=1` gives two arguments plus the closing null, and n is 2.
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  int n = static_cast<int>(args.size()) - 1;
  testing::InitGoogleTest(&n, args.data());
  // Registration has to finish before RUN_ALL_TESTS, which runs only what is registered by then.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "test_" + std::to_string(i);
    testing::RegisterTest("trivial", name.c_str(), nullptr, nullptr, __FILE__,
                          __LINE__,
                          []() -> testing::Test* { return new Trivial; });
  }
  return RUN_ALL_TESTS();
}
