#include "platform/crash.hpp"

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "platform/os.hpp"

extern "C" {
// Present when a sanitizer runtime is linked in.
void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
// Present when LeakSanitizer is (with AddressSanitizer, or alone).
void __lsan_do_leak_check() __attribute__((weak));
// Present when ThreadSanitizer is.
void __tsan_ignore_thread_begin() __attribute__((weak));
}

namespace zolt::test {
void note_sanitizer_report() noexcept;
}  // namespace zolt::test

// ThreadSanitizer calls this after each report it prints, on the reporting
// thread (the runtime's own definition does nothing).
extern "C" [[gnu::visibility("default"), gnu::used]] void __tsan_on_report(
    const void* /*report*/) {
  zolt::test::note_sanitizer_report();
}

namespace zolt::test {

namespace {

// Read in signal handlers: the tag lives in the static TLS block, which
// needs no allocation on first use, even in a shared library.
[[gnu::tls_model("initial-exec")]] thread_local std::uint32_t tag = NO_TEST;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                 SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t FATAL_COUNT = std::size(FATAL_SIGNALS);

struct sigaction previous_actions[FATAL_COUNT];
std::atomic<DeathReporter> reporter{nullptr};
// The process that installed the reporter; 0 when none did.
std::atomic<pid_t> reporting_process{0};
// Set while check_leaks_now runs: a sanitizer's death is then the leaks'.
std::atomic<bool> checking_leaks{false};

bool in_reporting_process() noexcept {
  const pid_t owner = reporting_process.load(std::memory_order_acquire);
  return owner != 0 && owner == ::getpid();
}
// The system's id of the thread whose death is being reported; 0 before.
std::atomic<std::uint64_t> dying_thread{0};

std::uint64_t thread_id() noexcept { return system_thread_id(); }

// True when the calling thread is the one to report; false when another
// thread got there first or this one is already reporting.
bool claim_report() noexcept {
  std::uint64_t none = 0;
  return dying_thread.compare_exchange_strong(none, thread_id());
}

[[noreturn]] void wait_for_the_end() noexcept {
  for (;;) ::pause();
}

void report(const Death& death) noexcept {
  if (DeathReporter r = reporter.load(std::memory_order_acquire)) r(death);
}

std::size_t index_of(int sig) noexcept {
  for (std::size_t i = 0; i < FATAL_COUNT; ++i) {
    if (FATAL_SIGNALS[i] == sig) return i;
  }
  return 0;
}

// Puts back the action `sig` had before ours (the default one when it was
// ignored: a fault must not be ignored into a loop).
void restore_previous_action(int sig) noexcept {
  struct sigaction act = previous_actions[index_of(sig)];
  if (act.sa_handler == SIG_IGN) {
    act.sa_handler = SIG_DFL;
    act.sa_flags = 0;
  }
  ::sigaction(sig, &act, nullptr);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (!in_reporting_process()) {
    // A child of a test: its death is its own, as it would be without us.
  } else if (claim_report()) {
    report(Death{Death::Kind::Signal, sig, tag, interrupted_pc(context)});
  } else if (dying_thread.load() != thread_id()) {
    // Another thread's report ends the process.
    wait_for_the_end();
  }
  restore_previous_action(sig);
  // A fault happens again when the instruction is retried, now under the
  // previous action, with its context intact. Anything else (abort, a kill,
  // a trap that does not repeat) is raised again; it stays pending until
  // this handler returns.
  const bool fault = info != nullptr && info->si_code > 0 &&
                     (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE ||
                      sig == SIGILL);
  if (!fault) ::raise(sig);
  errno = saved_errno;
}

void on_process_exit(int status) {
  if (!in_reporting_process()) return;
  if (!claim_report()) {
    if (dying_thread.load() != thread_id()) wait_for_the_end();
    return;
  }
  // Where the C library does not tell the status, the exit goes on with it
  // as for quick_exit, which ends the process with the status it was given.
  report(status == EXIT_STATUS_UNKNOWN ? Death{Death::Kind::QuickExit, 0, tag}
                                       : Death{Death::Kind::Exit, status, tag});
}

void on_quick_exit() {
  if (!in_reporting_process()) return;
  if (!claim_report()) {
    if (dying_thread.load() != thread_id()) wait_for_the_end();
    return;
  }
  report(Death{Death::Kind::QuickExit, 0, tag});
}

void on_sanitizer_death() {
  // ThreadSanitizer calls this in the middle of its report, holding its
  // locks and no longer seeing the locks we take: what follows must not
  // look to it like a race, or its second report waits for the first
  // forever. When the harness itself is built with it, it stops watching
  // this thread here, which is about to end the process anyway.
  if (__tsan_ignore_thread_begin != nullptr) __tsan_ignore_thread_begin();
  if (!in_reporting_process()) return;
  // A fault that this process already reported can end in a sanitizer's
  // report too: it is the same death.
  if (!claim_report()) return;
  report(Death{checking_leaks.load() ? Death::Kind::Leaks : Death::Kind::Sanitizer,
               0, tag});
}

using SetDeathCallback = void (*)(void (*)());

// Sanitizers linked as shared libraries may each carry their own copy of
// the common runtime, each with its own death callback: every copy is told.
void tell_sanitizer_runtime(const char* path) {
  if (std::string_view(path).find("san") == std::string_view::npos) return;
  void* lib = ::dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (lib == nullptr) return;
  if (void* f = ::dlsym(lib, "__sanitizer_set_death_callback")) {
    reinterpret_cast<SetDeathCallback>(f)(on_sanitizer_death);
  }
  ::dlclose(lib);
}

void register_sanitizer_death_callbacks() {
  if (__sanitizer_set_death_callback == nullptr) return;
  __sanitizer_set_death_callback(on_sanitizer_death);
  for_each_loaded_library(tell_sanitizer_runtime);
}

void install_handlers() {
  for (std::size_t i = 0; i < FATAL_COUNT; ++i) {
    struct sigaction act {};
    act.sa_sigaction = on_fatal_signal;
    act.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&act.sa_mask);
    ::sigaction(FATAL_SIGNALS[i], &act, &previous_actions[i]);
  }
  call_on_exit(on_process_exit);
  ::at_quick_exit(on_quick_exit);
  register_sanitizer_death_callbacks();
}

}  // namespace

std::uint32_t current_test_tag() noexcept { return tag; }

std::uint32_t set_test_tag(std::uint32_t t) noexcept {
  const std::uint32_t previous = tag;
  tag = t;
  return previous;
}

void set_death_reporter(DeathReporter r) noexcept {
  static std::once_flag once;
  std::call_once(once, install_handlers);
  // A process forked while another thread was reporting must not wait for
  // that report: it starts afresh.
  if (r != nullptr && reporting_process.load() != ::getpid()) dying_thread.store(0);
  reporter.store(r, std::memory_order_release);
  reporting_process.store(r != nullptr ? ::getpid() : 0, std::memory_order_release);
}

void forget_death_reporter() noexcept {
  reporting_process.store(0, std::memory_order_release);
  reporter.store(nullptr, std::memory_order_release);
}

bool reports_deaths() noexcept { return in_reporting_process(); }

DeathReporter death_reporter() noexcept { return reporter.load(); }

namespace {
// One more than the tags of threads that made a sanitizer report; 0 marks a
// free slot. More reports than slots are noted for no test.
constexpr std::size_t REPORT_SLOTS = 64;
std::atomic<std::uint32_t> reported_tags[REPORT_SLOTS];
std::atomic<bool> any_report{false};
std::atomic<bool> unassigned_report{false};
std::atomic<std::uint32_t> sole_running_test{NO_TEST};
}  // namespace

void note_sanitizer_report() noexcept {
  if (!in_reporting_process()) return;
  any_report.store(true);
  const std::uint32_t t = tag != NO_TEST ? tag : sole_running_test.load();
  if (t == NO_TEST) {
    unassigned_report.store(true);
    return;
  }
  const std::uint32_t mark = t + 1;
  for (auto& slot : reported_tags) {
    std::uint32_t free = 0;
    if (slot.load() == mark || slot.compare_exchange_strong(free, mark)) return;
  }
}

bool take_sanitizer_report(std::uint32_t t) noexcept {
  if (!any_report.load() || t == NO_TEST) return false;
  for (auto& slot : reported_tags) {
    std::uint32_t expected = t + 1;
    if (slot.compare_exchange_strong(expected, 0)) return true;
  }
  return false;
}

bool sanitizer_reported() noexcept { return any_report.load(); }

bool sanitizer_reports_possible() noexcept {
  return __tsan_ignore_thread_begin != nullptr;
}

bool sanitizer_report_unassigned() noexcept { return unassigned_report.load(); }

void set_sole_running_test(std::uint32_t t) noexcept { sole_running_test.store(t); }

void check_leaks_now() noexcept {
  if (__lsan_do_leak_check == nullptr) return;
  checking_leaks.store(true);
  __lsan_do_leak_check();
  checking_leaks.store(false);
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGSYS: return "SIGSYS";
    default: break;
  }
  std::string name = system_signal_name(sig);
  if (!name.empty()) return name;
  return "signal " + std::to_string(sig);
}

namespace {

// Room for the handler's report, and a guard page below it so that a
// handler that overflows dies at once instead of writing over memory.
constexpr std::size_t ALT_STACK_SIZE = 64 * 1024;

std::size_t page_size() noexcept {
  const long n = ::sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<std::size_t>(n) : 4096;
}

// Stacks no thread uses, kept for the next threads; never unmapped.
std::mutex& pool_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<void*>& pool() {
  static auto* p = new std::vector<void*>;
  return *p;
}

void* take_stack() noexcept {
  {
    std::lock_guard lock(pool_mutex());
    if (!pool().empty()) {
      void* s = pool().back();
      pool().pop_back();
      return s;
    }
  }
  const std::size_t guard = page_size();
  void* m = ::mmap(nullptr, ALT_STACK_SIZE + guard, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  ::mprotect(m, guard, PROT_NONE);
  return static_cast<char*>(m) + guard;
}

void give_back(void* stack) noexcept {
  try {
    std::lock_guard lock(pool_mutex());
    pool().push_back(stack);
  } catch (...) {
    // Out of memory for the list: the stack stays unused.
  }
}

bool use_stack(void* memory) noexcept {
  if (memory == nullptr || ALT_STACK_SIZE < min_signal_stack()) return false;
  stack_t st{};
  st.ss_sp = memory;
  st.ss_size = ALT_STACK_SIZE;
  return ::sigaltstack(&st, nullptr) == 0;
}

}  // namespace

AltSignalStack::AltSignalStack() noexcept {
  void* memory = take_stack();
  if (use_stack(memory)) {
    memory_ = memory;
  } else if (memory != nullptr) {
    give_back(memory);
  }
}

AltSignalStack::~AltSignalStack() {
  if (memory_ == nullptr) return;
  stack_t st{};
  st.ss_flags = SS_DISABLE;
  ::sigaltstack(&st, nullptr);
  give_back(memory_);
}

void set_up_main_alt_stack() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept for the process: signals can arrive until its very end. No object
    // holds it (a pointer nothing reads may be optimised away, and the
    // block would then look leaked to LeakSanitizer).
    void* memory = take_stack();
    if (!use_stack(memory) && memory != nullptr) give_back(memory);
  });
}

}  // namespace zolt::test
