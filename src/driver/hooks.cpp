#include "driver/hooks.hpp"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/capture.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

void install_panic_hook(bool in_worker) {
  PanicHandler successor = take_panic_handler();
  set_panic_handler([successor = std::move(successor),
                     in_worker](const PanicInfo& info) {
    if (info.can_unwind || in_worker) {
      successor(info);
      return;
    }
    stderr_lock().lock();
    stdout_lock().lock();
    if (CaptureHandle capture = set_output_capture(nullptr)) {
      std::lock_guard lock(capture->mutex());
      const auto& bytes = capture->bytes_locked();
      std::fflush(stdout);
      (void)fd_write_all(STDOUT_FILENO,
                         std::string_view(
                             reinterpret_cast<const char*>(bytes.data()),
                             bytes.size()));
    }
    successor(info);
  });
}

void register_spawn_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    add_spawn_hook([]() -> std::function<void()> {
      CaptureHandle capture = current_output_capture();
      // A new thread starts without a capture: nothing to do then.
      if (!capture) return {};
      return [capture = std::move(capture)] { set_output_capture(capture); };
    });
  });
}

}  // namespace zolt::test
