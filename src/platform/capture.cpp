#include "platform/capture.hpp"

#include <iostream>
#include <mutex>
#include <streambuf>

#include "platform/io.hpp"

namespace zolt::test {

namespace {

CaptureHandle& thread_capture() {
  thread_local CaptureHandle capture;
  return capture;
}

// Sends what a stream writes to the writing thread's capture buffer, or to
// the stream's original buffer when the thread has none. It keeps no buffer
// of its own, so nothing can be lost or reordered when the capture changes.
class CapturingStreambuf final : public std::streambuf {
 public:
  explicit CapturingStreambuf(std::streambuf* original) : original_(original) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char ch = traits_type::to_char_type(c);
    return put(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return put(s, n);
  }

  int sync() override {
    if (thread_capture()) return 0;
    return original_->pubsync();
  }

 private:
  std::streamsize put(const char* s, std::streamsize n) {
    if (const CaptureHandle& cap = thread_capture()) {
      cap->append(std::string_view(s, static_cast<std::size_t>(n)));
      return n;
    }
    return original_->sputn(s, n);
  }

  std::streambuf* original_;
};

}  // namespace

CaptureHandle set_output_capture(CaptureHandle capture) {
  CaptureHandle previous = std::move(thread_capture());
  thread_capture() = std::move(capture);
  return previous;
}

CaptureHandle current_output_capture() { return thread_capture(); }

void install_stream_capture() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed: streams are used until the very end of the process.
    for (std::ostream* os : {&std::cout, &std::cerr, &std::clog}) {
      os->rdbuf(new CapturingStreambuf(os->rdbuf()));
    }
  });
}

void write_captured_or_stderr(std::string_view text) {
  if (const CaptureHandle& cap = thread_capture()) {
    cap->append(text);
  } else {
    write_stderr(text);
  }
}

}  // namespace zolt::test
