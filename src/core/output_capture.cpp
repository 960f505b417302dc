// OutputCapture: a capture of the calling thread's stream output inside a
// test's own.
#include <memory>
#include <string>

#include "platform/capture.hpp"
#include "zolt/test/capture.hpp"

namespace zolt::test {

struct OutputCapture::State {
  CaptureHandle buffer;
  CaptureHandle previous;
};

OutputCapture::OutputCapture()
    : state_(new State{std::make_shared<CaptureBuffer>(), nullptr}) {
  // Outside the harness's entry the streams are not routed yet.
  install_stream_capture();
  state_->previous = set_output_capture(state_->buffer);
}

OutputCapture::~OutputCapture() {
  set_output_capture(std::move(state_->previous));
  delete state_;
}

std::string OutputCapture::text() const {
  const std::vector<unsigned char> bytes = state_->buffer->copy();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace zolt::test
