// Sections: one test body, several paths through it.
//
// The body runs once for each innermost section (a leaf), from the top,
// entering the sections on the way to that leaf and passing over the
// others; what comes before and after the sections runs every time.
//
//   ZOLT_TEST(parses) {
//     Parser p;                                  // set up for every path
//     ZOLT_SECTION("with unknown argument") {
//       ZOLT_SECTION("as a flag") { ZOLT_CHECK(!p.parse({"--x"})); }
//       ZOLT_SECTION("as a value") { ZOLT_CHECK(!p.parse({"-x", "1"})); }
//     }
//     ZOLT_SECTION("empty") { ZOLT_CHECK(p.parse({})); }
//   }                                            // three runs of the body
//
// A failure ends its run only: every other path still runs, and the test's
// one report lists each failure with the path it took
// (`in section: "with unknown argument" / "as a flag"`). A section met again
// in the same run (in a loop) is a path of its own (`"row" #2`). Sections
// belong to the thread that runs the body: using one on a thread the test
// started fails the test.
#ifndef ZOLT_TEST_SECTION_HPP_
#define ZOLT_TEST_SECTION_HPP_

#include "zolt/test/location.hpp"
#include "zolt/test/panic.hpp"

namespace zolt::test {

class SectionTree;

namespace detail {

// A section while the body is inside it, or one the run passes over.
class Section {
 public:
  Section(Location where, TextRef name);
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  ~Section();

  explicit operator bool() const noexcept { return tree_ != nullptr; }

 private:
  // Null when the run passes over the section.
  SectionTree* tree_;
  // Exceptions in flight on entry: more on exit means one leaves it.
  int exceptions_;
};

}  // namespace detail

}  // namespace zolt::test

#define ZOLT_DETAIL_SECTION_CAT_(a, b) a##b
#define ZOLT_DETAIL_SECTION_CAT(a, b) ZOLT_DETAIL_SECTION_CAT_(a, b)

// ZOLT_SECTION(name) { ... }: `name` is a C string or any text with data()
// and size(). Object-like for its location (see location.hpp).
#define ZOLT_SECTION                                                  \
  if (const ::zolt::test::detail::Section ZOLT_DETAIL_SECTION_CAT(    \
          zolt_section_, __COUNTER__){ZOLT_DETAIL_LOCATION, ZOLT_DETAIL_SECTION
#define ZOLT_DETAIL_SECTION(name) name})

#endif  // ZOLT_TEST_SECTION_HPP_
