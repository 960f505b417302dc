// Per-thread output capture: while a thread has a capture buffer, what it
// writes through std::cout, std::cerr and std::clog, and the report of a
// panic on it, is appended to the buffer instead of reaching the terminal.
#ifndef ZOLT_PLATFORM_CAPTURE_HPP_
#define ZOLT_PLATFORM_CAPTURE_HPP_

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace zolt::test {

class CaptureBuffer {
 public:
  void append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  std::vector<unsigned char> copy() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::mutex& mutex() const { return mutex_; }
  // The bytes; the caller holds mutex().
  const std::vector<unsigned char>& bytes_locked() const { return bytes_; }

 private:
  mutable std::mutex mutex_;
  std::vector<unsigned char> bytes_;
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// Sets the calling thread's capture (null removes it); returns the previous.
CaptureHandle set_output_capture(CaptureHandle capture);
CaptureHandle current_output_capture();

// Routes std::cout, std::cerr and std::clog through the per-thread capture.
// Idempotent; never undone.
void install_stream_capture();

// Writes to the calling thread's capture, or else to standard error.
void write_captured_or_stderr(std::string_view text);

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_CAPTURE_HPP_
