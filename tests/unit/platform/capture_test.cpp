/*
 * Checks that std::cout, std::cerr and std::clog write into the CaptureBuffer set for the current
 * thread, and that a spawned thread takes over the capture of its starter. Captures are set inside
 * spawned threads, and text is read back only after join, when all writes are done.
 */
#include "platform/capture.hpp"

#include <zolt/test.hpp>

#include <iostream>
#include <string>

namespace zolt::test::capture_tests {

std::string text_of(const CaptureBuffer& b) {
  const auto bytes = b.copy();
  return std::string(bytes.begin(), bytes.end());
}

// Runs on a thread of its own so that the test's capture stays untouched.
ZOLT_TEST(streams_write_into_the_thread_capture) {
  auto buffer = std::make_shared<CaptureBuffer>();
  auto worker = spawn([buffer] {
    set_output_capture(buffer);
    std::cout << "out " << 1 << '\n';
    std::cerr << "err\n";
    std::clog << "log" << std::endl;
    set_output_capture(nullptr);
  });
  ZOLT_ASSERT(worker.join());
  ZOLT_ASSERT_EQ(text_of(*buffer), "out 1\nerr\nlog\n");
}

ZOLT_TEST(spawned_threads_inherit_the_capture) {
  auto buffer = std::make_shared<CaptureBuffer>();
  auto outer = spawn([buffer] {
    set_output_capture(buffer);
    // The inner thread sets no capture itself, so its text can reach the buffer only by
    // inheritance.
    auto inner = spawn([] { std::cout << "from the inner thread\n"; });
    ZOLT_ASSERT(inner.join());
    set_output_capture(nullptr);
  });
  ZOLT_ASSERT(outer.join());
  ZOLT_ASSERT_EQ(text_of(*buffer), "from the inner thread\n");
}

ZOLT_TEST(set_output_capture_returns_the_previous_one) {
  auto a = std::make_shared<CaptureBuffer>();
  auto worker = spawn([a] {
    // The worker may have inherited a capture, which the next call would return instead of null.
    set_output_capture(nullptr);
    ZOLT_ASSERT(set_output_capture(a) == nullptr);
    ZOLT_ASSERT(current_output_capture() == a);
    ZOLT_ASSERT(set_output_capture(nullptr) == a);
  });
  ZOLT_ASSERT(worker.join());
}

}  // namespace zolt::test::capture_tests
