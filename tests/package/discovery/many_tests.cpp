// 10,000 trivial tests made at run time: discovery lists them in one run of
// the program; shards run them in a few processes.
#include <string>
#include <utility>
#include <vector>
#include <zolt/test.hpp>
#include <zolt/test/main.hpp>

int main() {
  std::vector<zolt::test::TestDescAndFn> tests;
  tests.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    zolt::test::TestDesc desc;
    desc.name = zolt::test::TestName::dynamic_name(
        "group_" + std::to_string(i / 100) + "::test_" + std::to_string(i));
    desc.source_path = __FILE__;
    desc.start_line = static_cast<std::size_t>(__LINE__);
    desc.start_col = 1;
    desc.end_line = desc.start_line;
    desc.end_col = 2;
    zolt::test::TestFn fn{
        zolt::test::TestFn::DynamicTest{[i] { ZOLT_ASSERT(i >= 0); }}};
    tests.push_back(zolt::test::TestDescAndFn{std::move(desc), std::move(fn)});
  }
  zolt::test::test_main(zolt::test::process_args(), std::move(tests));
  return 0;
}
