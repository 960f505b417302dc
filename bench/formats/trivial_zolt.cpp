// COUNT trivial tests under zolttest, made at run time.
//   trivial_zolt COUNT [harness arguments]
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <zolt/test.hpp>
#include <zolt/test/main.hpp>

namespace {
void trivial() {}
}  // namespace

int main(int argc, char** argv) {
  // A missing COUNT, or one that does not start with a number, gives 0 and an empty suite.
  const std::size_t count =
      argc > 1 ? static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10))
               : 0;
  std::vector<std::string> args = zolt::test::process_args();
  // Takes COUNT out so that the harness does not receive it; the size check keeps erase off the
  // end iterator when no argument was given.
  if (args.size() > 1) args.erase(args.begin() + 1);
  std::vector<zolt::test::TestDescAndFn> tests;
  tests.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    zolt::test::TestDesc desc;
    desc.name = zolt::test::TestName::dynamic_name("trivial::test_" +
                                                   std::to_string(i));
    desc.source_path = __FILE__;
    desc.start_line = static_cast<std::size_t>(__LINE__);
    // Every entry points at the same empty function; only the names differ.
    tests.push_back(
        {std::move(desc),
         zolt::test::TestFn{zolt::test::TestFn::StaticTest{trivial}}});
  }
  zolt::test::test_main(args, std::move(tests));
  return 0;
}
