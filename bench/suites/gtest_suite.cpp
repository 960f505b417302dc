// The same generated suite under GoogleTest, registered at run time.
//   gtest_suite KIND COUNT [--gtest_* options]
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "work.hpp"

namespace {

class GeneratedTest : public testing::Test {
 public:
  GeneratedTest(bench::Kind kind, std::size_t index)
      : kind_(kind), index_(index) {}
  void TestBody() override { EXPECT_TRUE(bench::run_body(kind_, index_)); }

 private:
  bench::Kind kind_;
  std::size_t index_;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::SuiteArgs suite = bench::parse_suite_args(argc, argv);

  // GoogleTest sees the program name and whatever follows KIND and COUNT.
  std::vector<char*> args;
  args.push_back(argv[0]);
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  int n = static_cast<int>(args.size()) - 1;
  testing::InitGoogleTest(&n, args.data());

  const char* group = bench::kind_name(suite.kind);
  for (std::size_t i = 0; i < suite.count; ++i) {
    const std::string name = bench::test_name(i);
    testing::RegisterTest(group, name.c_str(), nullptr, nullptr, __FILE__,
                          __LINE__, [kind = suite.kind, i]() -> testing::Test* {
                            return new GeneratedTest(kind, i);
                          });
  }
  return RUN_ALL_TESTS();
}
