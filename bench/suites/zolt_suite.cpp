// A generated suite under zolttest, made at run time through test_main.
//   zolt_suite KIND COUNT [harness options and filters]
#include <string>
#include <utility>
#include <vector>

#include <zolt/test.hpp>
#include <zolt/test/main.hpp>

#include "work.hpp"

namespace {

bench::Kind suite_kind = bench::Kind::Trivial;

}  // namespace

int main(int argc, char** argv) {
  const bench::SuiteArgs suite = bench::parse_suite_args(argc, argv);
  suite_kind = suite.kind;

  // The harness sees the program name and whatever follows KIND and COUNT.
  std::vector<std::string> args = zolt::test::process_args();
  args.erase(args.begin() + 1, args.begin() + 3);

  const std::string prefix = std::string(bench::kind_name(suite.kind)) + "::";
  std::vector<zolt::test::TestDescAndFn> tests;
  tests.reserve(suite.count);
  for (std::size_t i = 0; i < suite.count; ++i) {
    zolt::test::TestDesc desc;
    desc.name =
        zolt::test::TestName::dynamic_name(prefix + bench::test_name(i));
    desc.source_path = __FILE__;
    desc.start_line = static_cast<std::size_t>(__LINE__);
    desc.start_col = 1;
    desc.end_line = desc.start_line;
    desc.end_col = 2;
    zolt::test::TestFn fn{zolt::test::TestFn::DynamicTest{[i] {
      ZOLT_ASSERT_EQ(bench::run_body(suite_kind, i), true);
    }}};
    tests.push_back(zolt::test::TestDescAndFn{std::move(desc), std::move(fn)});
  }
  zolt::test::test_main(args, std::move(tests));
  return 0;
}
