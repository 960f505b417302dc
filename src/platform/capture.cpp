#include "platform/capture.hpp"

#include <iostream>
#include <mutex>
#include <new>
#include <utility>
#include <streambuf>

#include "platform/io.hpp"

namespace zolt::test {

namespace {

// The calling thread's capture. The slot is trivially destructible, so a
// thread that sets it registers no thread-exit destructor (which would cost
// each test thread an allocation); threads started by Thread clear it before
// they end.
class CaptureSlot {
 public:
  const CaptureHandle& get() const noexcept {
    static const CaptureHandle none;
    return engaged_ ? *std::launder(reinterpret_cast<const CaptureHandle*>(
                          storage_))
                    : none;
  }
  CaptureHandle exchange(CaptureHandle next) noexcept {
    CaptureHandle previous;
    if (engaged_) {
      auto* held = std::launder(reinterpret_cast<CaptureHandle*>(storage_));
      previous = std::move(*held);
      held->~CaptureHandle();
      engaged_ = false;
    }
    if (next) {
      ::new (static_cast<void*>(storage_)) CaptureHandle(std::move(next));
      engaged_ = true;
    }
    return previous;
  }

 private:
  alignas(CaptureHandle) unsigned char storage_[sizeof(CaptureHandle)];
  bool engaged_ = false;
};

CaptureSlot& thread_capture_slot() {
  thread_local CaptureSlot slot;
  return slot;
}

const CaptureHandle& thread_capture() { return thread_capture_slot().get(); }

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
  return thread_capture_slot().exchange(std::move(capture));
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
