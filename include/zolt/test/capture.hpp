// Capturing what code under test writes to the standard streams, per test.
//
// std::cout is one object for all the tests that run at once: swapping its
// buffer (std::cout.rdbuf(&mine)) races with every other thread that
// writes, mixes their text with this test's, and takes the harness's own
// per-thread capture out of the stream. OutputCapture takes only the calling
// thread's writes:
//
//   zolt::test::OutputCapture out;
//   print_report(totals);            // writes to std::cout
//   ZOLT_ASSERT_EQ(out.text(), "total: 3\n");
#ifndef ZOLT_TEST_CAPTURE_HPP_
#define ZOLT_TEST_CAPTURE_HPP_

#include <string>

namespace zolt::test {

// While it lives, what the calling thread writes through std::cout,
// std::cerr and std::clog goes here instead of into the test's output (and
// so does what threads it starts with spawn() meanwhile write). Captures
// nest: the previous one is back when this one ends. printf and write(2)
// are not captured.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far.
  std::string text() const;

 private:
  struct State;
  State* state_;
};

}  // namespace zolt::test

#endif  // ZOLT_TEST_CAPTURE_HPP_
