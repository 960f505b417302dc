// How the death of a test's process is told: the one place for the words of
// a crash, an exit or a sanitizer's error, and for what kind of failure each
// is. A run in one process tells the death from the dying thread, knowing
// only what that thread knows; a supervisor tells it once its worker has
// ended, knowing also how it ended.
#ifndef ZOLT_DRIVER_DEATH_HPP_
#define ZOLT_DRIVER_DEATH_HPP_

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/test_result.hpp"
#include "platform/crash.hpp"
#include "platform/process.hpp"

namespace zolt::test {

// Text appended to a fixed buffer, cut short when it is full: for a dying
// thread, which may hold the allocator's lock.
class FixedText {
 public:
  FixedText& operator<<(std::string_view s) noexcept {
    const std::size_t n = std::min(s.size(), sizeof data_ - size_);
    std::memcpy(data_ + size_, s.data(), n);
    size_ += n;
    return *this;
  }
  FixedText& operator<<(int v) noexcept {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;
    return *this << std::string_view(digits,
                                     static_cast<std::size_t>(end - digits));
  }
  std::string_view view() const noexcept { return {data_, size_}; }

 private:
  char data_[1024];
  std::size_t size_ = 0;
};

// A death as its test's failure.
struct DeathWords {
  FailureKind kind = FailureKind::Crash;
  // "crashed: SIGSEGV (signal 11)", "called exit(3)", "called quick_exit",
  // "crashed: sanitizer error".
  FixedText text;
};

// The words of `death`. `status`, how the process then ended, is known to
// a supervisor: an exit shows that status (quick_exit's included), and a
// sanitizer's error the status it chose. Without it, as on the dying
// thread, an exit shows the status it was called with.
DeathWords death_words(const Death& death,
                       const std::optional<ExitStatus>& status);

// The words for a process that ended without saying why: "called exit(N)"
// or "crashed: SIGKILL (signal 9)".
DeathWords death_words(const ExitStatus& status);

// The error of a run whose process LeakSanitizer found leaking once its
// tests had ended; `only_test` names the one test the process ran, when it
// ran one.
std::string leaks_error(std::optional<std::string_view> only_test);

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_DEATH_HPP_
