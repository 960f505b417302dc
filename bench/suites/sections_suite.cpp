// Tests with and without sections, made at run time through test_main, to
// weigh what sections cost.
//   sections_suite SHAPE COUNT [harness options and filters]
// SHAPE is one of
//   flat        ten checks in one body
//   sections    ten leaf sections of one check each: the body runs ten times
//   flat_work   100 us of CPU work, then ten checks
//   sections_work  100 us of CPU work, then ten leaf sections: the work runs
//               ten times, as it must
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <zolt/test.hpp>
#include <zolt/test/main.hpp>

#include "work.hpp"

namespace {

constexpr long long WORK_NS = 100000;

void checks(std::size_t i) {
  for (std::size_t k = 0; k < 10; ++k) ZOLT_CHECK_LT(k, i + 10);
}

void leaves(std::size_t i) {
  for (std::size_t k = 0; k < 10; ++k) {
    ZOLT_SECTION("leaf") { ZOLT_CHECK_LT(k, i + 10); }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shape = argc >= 3 ? argv[1] : "";
  const bool sections = shape == "sections" || shape == "sections_work";
  const bool work = shape == "flat_work" || shape == "sections_work";
  char* end = nullptr;
  const unsigned long long count = argc >= 3 ? std::strtoull(argv[2], &end, 10) : 0;
  if ((!sections && !work && shape != "flat") || end == argv[2] || *end != '\0') {
    std::fprintf(stderr,
                 "usage: %s flat|sections|flat_work|sections_work COUNT [runner args]\n",
                 argc > 0 ? argv[0] : "sections_suite");
    return 2;
  }
  std::vector<std::string> args = zolt::test::process_args();
  args.erase(args.begin() + 1, args.begin() + 3);

  std::vector<zolt::test::TestDescAndFn> tests;
  tests.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    zolt::test::TestDesc desc;
    desc.name = zolt::test::TestName::dynamic_name(shape + "::" + bench::test_name(i));
    desc.source_path = __FILE__;
    desc.start_line = static_cast<std::size_t>(__LINE__);
    desc.start_col = 1;
    desc.end_line = desc.start_line;
    desc.end_col = 2;
    zolt::test::TestFn fn{zolt::test::TestFn::DynamicTest{[i, sections, work] {
      if (work) bench::burn_cpu(WORK_NS);
      if (sections) {
        leaves(i);
      } else {
        checks(i);
      }
    }}};
    tests.push_back(zolt::test::TestDescAndFn{std::move(desc), std::move(fn)});
  }
  zolt::test::test_main(args, std::move(tests));
  return 0;
}
