// The same generated suite under doctest, registered at run time.
//   doctest_suite KIND COUNT [doctest options]
// doctest registers tests as plain function pointers: every test calls the
// one body, which takes its index from a counter (doctest runs its tests one
// after another, in the order of their names, which is the order they are
// made in).
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <deque>
#include <string>
#include <vector>

#include "work.hpp"

namespace {

bench::Kind suite_kind = bench::Kind::Trivial;
std::size_t next_index = 0;

void generated_test() { CHECK(bench::run_body(suite_kind, next_index++)); }

}  // namespace

int main(int argc, char** argv) {
  const bench::SuiteArgs suite = bench::parse_suite_args(argc, argv);
  suite_kind = suite.kind;

  // doctest keeps the names' addresses.
  std::deque<std::string> names;
  for (std::size_t i = 0; i < suite.count; ++i) {
    names.push_back(bench::test_name(i));
    doctest::detail::regTest(
        doctest::detail::TestCase(&generated_test, __FILE__, __LINE__,
                                  doctest::detail::TestSuite() *
                                      bench::kind_name(suite.kind)) *
        names.back().c_str());
  }

  // doctest sees the program name and whatever follows KIND and COUNT.
  std::vector<char*> args;
  args.push_back(argv[0]);
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  doctest::Context context(static_cast<int>(args.size()), args.data());
  return context.run();
}
