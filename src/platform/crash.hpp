// Deaths on the threads of tests: fatal signals and calls of exit.
//
// Every thread that runs a test carries the test's number, its tag; threads
// started through Thread inherit the tag of the thread that starts them.
// Once a reporter is installed, a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) on any thread, a call of exit or
// quick_exit, and a sanitizer's fatal report are told to it on the dying
// thread, with that thread's tag. After the reporter returns, a signal ends
// the process as it would have without it (the action it had before is put
// back and the signal raised again), so core dumps and sanitizers behave as
// usual; an exit goes on as called.
//
// Threads started through Thread handle signals on an alternate stack of
// their own, so that a stack overflow is reported too.
#ifndef ZOLT_PLATFORM_CRASH_HPP_
#define ZOLT_PLATFORM_CRASH_HPP_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zolt::test {

// The tag of a thread that runs no test.
inline constexpr std::uint32_t NO_TEST = 0xffffffffu;

// The calling thread's tag.
std::uint32_t current_test_tag() noexcept;
// Sets the calling thread's tag and returns the one it replaces.
std::uint32_t set_test_tag(std::uint32_t tag) noexcept;

// Tags the calling thread for its lifetime, then puts the old tag back.
class ScopedTestTag {
 public:
  explicit ScopedTestTag(std::uint32_t tag) noexcept
      : previous_(set_test_tag(tag)) {}
  ScopedTestTag(const ScopedTestTag&) = delete;
  ScopedTestTag& operator=(const ScopedTestTag&) = delete;
  ~ScopedTestTag() { set_test_tag(previous_); }

 private:
  std::uint32_t previous_;
};

struct Death {
  enum class Kind {
    Signal,     // `code` is the signal number
    Exit,       // exit(code) was called
    QuickExit,  // quick_exit was called, or exit where the C library does
                // not tell its status; the status is not known here
    Sanitizer,  // a sanitizer reported an error and ends the process
    Leaks,      // check_leaks_now found leaks and ends the process
  };
  Kind kind = Kind::Signal;
  int code = 0;
  std::uint32_t test = NO_TEST;  // the dying thread's tag
  // For a signal: the instruction it interrupted, when known (else 0).
  std::uintptr_t pc = 0;
};

// Runs on the dying thread, inside a signal handler or an exit handler. It
// may end the process itself (_exit); when it returns, the death goes on.
using DeathReporter = void (*)(const Death& death);

// Installs the reporter (null stops reporting; the handlers stay) for the
// calling process. The handlers are installed on the first call; later calls
// only swap the reporter.
//
// The handlers act only in the process that installed the reporter: in a
// process forked from it (a child a test makes, by fork, posix_spawn or
// system) a fatal signal, an exit or a sanitizer's death goes on as if no
// handler were there, and its parent sees it only through its status. A
// child that is to report deaths of its own installs a reporter itself.
void set_death_reporter(DeathReporter reporter) noexcept;

// For a forked child that runs on its own: nothing is reported any more,
// whichever process installed the reporter. Safe after fork.
void forget_death_reporter() noexcept;

// Whether the calling process installed the current reporter.
bool reports_deaths() noexcept;
// The reporter installed, whichever process installed it.
DeathReporter death_reporter() noexcept;

// Only the first death of the process is reported: a second thread that
// dies meanwhile waits for the first report to end the process.

// "SIGSEGV", "SIGKILL" and the like; "signal N" for one without a name.
std::string signal_name(int signal);

// Runs LeakSanitizer's end-of-process check now, when it is linked in and
// on (ASAN_OPTIONS, LSAN_OPTIONS): the check
// then does not run again at exit. When it finds leaks it prints its report,
// the reporter hears a death of kind Leaks on the calling thread, and the
// process ends with LeakSanitizer's status (unless the reporter ends it
// first). Returns when there are none.
void check_leaks_now() noexcept;

// Sanitizer reports that do not end the process (ThreadSanitizer's, unless
// halt_on_error is set): each is noted with the reporting thread's tag.
// Whether the thread tagged `tag` made one since the last call for it; the
// note goes.
bool take_sanitizer_report(std::uint32_t tag) noexcept;
// Whether any such report was made in this process.
bool sanitizer_reported() noexcept;
// Whether such reports can come at all (ThreadSanitizer is linked in).
bool sanitizer_reports_possible() noexcept;
// Whether one was made on a thread of no test (a plain std::thread a test
// started) while no single test was running: no test can be blamed.
bool sanitizer_report_unassigned() noexcept;
// The test that runs alone, whose the reports of threads of no test are
// (NO_TEST while none or several run).
void set_sole_running_test(std::uint32_t tag) noexcept;

// Gives the calling thread an alternate signal stack for as long as the
// object lives. The stacks come from a pool and go back to it: a thread
// costs no allocation, and the pages of a stack are touched only when a
// signal arrives.
class AltSignalStack {
 public:
  AltSignalStack() noexcept;
  AltSignalStack(const AltSignalStack&) = delete;
  AltSignalStack& operator=(const AltSignalStack&) = delete;
  ~AltSignalStack();

 private:
  void* memory_ = nullptr;
};

// Gives the calling thread (the main thread) an alternate signal stack of
// its own, kept for the process.
void set_up_main_alt_stack() noexcept;

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_CRASH_HPP_
