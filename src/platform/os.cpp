/*
 * Answers questions about the process, its memory, descriptors, threads and stack through Linux or
 * glibc calls where they are compiled in. Otherwise it uses the POSIX and C++ versions in
 * namespace portable, or returns an empty result or does nothing where there is no such version.
 * Some Linux paths also fall back to portable at run time, when /proc cannot be read or a call
 * fails. Two pieces of state are shared: the arguments and directory noted by an initialiser
 * before main(), which the portable argument and executable lookups read, and the exit handler,
 * which call_on_exit stores for the trampolines.
 */
#include "platform/os.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

// ZOLT_PORTABLE builds the POSIX versions only, as on a system the harness
// does not know: a check of what a port starts from.
#if defined(__linux__) && !defined(ZOLT_PORTABLE)
#define ZOLT_OS_LINUX 1
#include <dlfcn.h>
#include <linux/futex.h>
#include <link.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#endif
#if defined(__GLIBC__) && !defined(ZOLT_PORTABLE)
// The C library's own headers define __GLIBC__, so this test has to come after the includes above.
#define ZOLT_OS_GLIBC 1
#include <execinfo.h>
#include <malloc.h>
#endif

namespace zolt::test {

namespace {

IoError errno_error() { return IoError::from_errno(errno); }

#if ZOLT_OS_LINUX
// The whole of a small file under /proc.
std::optional<std::string> read_proc_file(const char* path) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buf[4096];
  // Files under /proc do not report a useful size, so it reads until read() returns 0. An error
  // midway gives nullopt, not the part read so far.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}
#endif

// ---- The arguments as main() received them
//
// C libraries that follow the System V ELF convention (glibc, FreeBSD's)
// and macOS's pass the program's argc, argv and environment to the
// initialisers of every object they load. Elsewhere nothing is passed and
// nothing may be read.
int start_argc = 0;
char** start_argv = nullptr;
// Empty means the directory is unknown; own_executable then returns a relative argv[0] as it
// stands.
char start_dir[PATH_MAX] = {};

#if defined(__GLIBC__) || defined(__FreeBSD__) || defined(__APPLE__)
// Runs before main(), so the directory is noted before the program's own code in main() can change
// it. argv is kept as a pointer, not copied.
[[gnu::constructor, gnu::used]] void note_start(int argc, char** argv, char**) {
  start_argc = argc;
  start_argv = argv;
  if (::getcwd(start_dir, sizeof start_dir) == nullptr) start_dir[0] = '\0';
}
#endif

// The trampolines of call_on_exit.
std::atomic<void (*)(int)> exit_handler{nullptr};

#if ZOLT_OS_GLIBC
void on_exit_with_status(int status, void*) {
  if (auto h = exit_handler.load()) h(status);
}
#endif

// atexit passes no status, so the handler gets EXIT_STATUS_UNKNOWN in its place.
void on_exit_without_status() {
  if (auto h = exit_handler.load()) h(EXIT_STATUS_UNKNOWN);
}

}  // namespace

// ---- The POSIX versions

namespace portable {

// Gives an empty list where no initialiser filled start_argc and start_argv.
std::vector<std::string> raw_process_args() {
  std::vector<std::string> args;
  for (int i = 0; i < start_argc && start_argv != nullptr; ++i) {
    if (start_argv[i] == nullptr) break;
    args.emplace_back(start_argv[i]);
  }
  return args;
}

// As exec would find the program the shell started: argv[0] when it is a
// path (from the directory the program started in), else the first match in
// PATH.
std::string own_executable() {
  const std::vector<std::string> args = portable::raw_process_args();
  if (args.empty() || args[0].empty()) return {};
  const std::string& name = args[0];
  if (name.find('/') != std::string::npos) {
    if (name.front() == '/' || start_dir[0] == '\0') return name;
    return std::string(start_dir) + "/" + name;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    // An empty entry in PATH means the current directory: "/a::/b" tries /a, then ".", then /b.
    // Without a further colon, substr takes all that is left, and the loop ends after that entry.
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

std::optional<std::size_t> available_parallelism() noexcept {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<std::size_t>(n);
  return std::nullopt;
}

// The handler is stored before the trampoline is registered, so an exit in between cannot find the
// slot empty. There is one slot: a later call replaces the handler.
void call_on_exit(void (*handler)(int status)) {
  exit_handler.store(handler);
  std::atexit(on_exit_without_status);
}

// A temporary file, removed at once. (shm_open would need librt with
// older C libraries.)
IoResult<Fd> shared_memory_file(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
  path += "/";
  path += name;
  path += ".XXXXXX";
  // mkstemp replaces the six X's in place, hence the writable data(); the unlink below needs the
  // name it chose. The file lives on without a name until its last descriptor or mapping goes.
  Fd fd(::mkstemp(path.data()));
  if (!fd) return Err{errno_error()};
  ::unlink(path.c_str());
  if (::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0) return Err{errno_error()};
  return fd;
}

IoResult<std::pair<Fd, Fd>> open_pipe(bool nonblocking) {
  int fds[2];
  if (::pipe(fds) != 0) return Err{errno_error()};
  // Owned before the flags are set, so that an early return below closes both ends.
  std::pair<Fd, Fd> ends{Fd(fds[0]), Fd(fds[1])};
  for (const int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return Err{errno_error()};
    if (nonblocking) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return Err{errno_error()};
      }
    }
  }
  return ends;
}

mode_t file_mode_mask() {
  // umask tells the old mask only by setting a new one, so the second call puts it back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::uint64_t system_thread_id() noexcept {
  // Numbered on first use, from 1; the static TLS block needs no
  // allocation, even in a signal handler.
  static std::atomic<std::uint64_t> next{1};
  [[gnu::tls_model("initial-exec")]] static thread_local std::uint64_t id = 0;
  // 0 marks a thread without a number yet. Relaxed order is enough, as the numbers need only be
  // distinct.
  if (id == 0) id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

namespace {
struct Unwound {
  void** out;
  int max;
  int count;  // -1 before the frame of stack_addresses itself
};

// Called once per frame, innermost first. The count starts at -1, so the first frame is counted
// but not stored. With max 2, the count goes from -1 to 0, then out[0] and out[1] are filled and
// the count reaches 2, which stops the walk.
_Unwind_Reason_Code add_frame(_Unwind_Context* context, void* arg) {
  auto* u = static_cast<Unwound*>(arg);
  const _Unwind_Ptr ip = _Unwind_GetIP(context);
  if (ip == 0) return _URC_END_OF_STACK;
  if (u->count >= 0) u->out[u->count] = reinterpret_cast<void*>(ip);
  return ++u->count == u->max ? _URC_END_OF_STACK : _URC_NO_REASON;
}
}  // namespace

[[gnu::noinline]] int stack_addresses(void** out, int max) noexcept {
  if (max <= 0) return 0;
  Unwound u{out, max, -1};
  _Unwind_Backtrace(add_frame, &u);
  return u.count < 0 ? 0 : u.count;
}

void wait_on_word(std::atomic<int>& word, int value) noexcept {
  word.wait(value, std::memory_order_seq_cst);
}

void wake_word_waiter(std::atomic<int>& word) noexcept { word.notify_one(); }

}  // namespace portable

// ---- The process

std::vector<std::string> raw_process_args() {
#if ZOLT_OS_LINUX
  // Each argument ends in a NUL, so empty ones survive: "a\0\0b\0" gives "a", "" and "b". A last
  // piece without its NUL is kept too.
  if (const auto all = read_proc_file("/proc/self/cmdline")) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all->size()) {
      std::size_t end = all->find('\0', start);
      if (end == std::string::npos) end = all->size();
      args.push_back(all->substr(start, end - start));
      start = end + 1;
    }
    return args;
  }
#endif
  return portable::raw_process_args();
}

std::string own_executable() {
#if ZOLT_OS_LINUX
  // The kernel's link to the running image, which needs neither argv[0] nor PATH.
  return "/proc/self/exe";
#else
  return portable::own_executable();
#endif
}

std::optional<std::size_t> available_parallelism() noexcept {
#if ZOLT_OS_LINUX
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this thread may run on, not those online: bound to 2 of 16, it gives 2.
  // The call fails when the kernel's mask does not fit cpu_set_t, and the portable count is used.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
#endif
  return portable::available_parallelism();
}

std::optional<std::size_t> thread_count() {
#if ZOLT_OS_LINUX
  const auto stat = read_proc_file("/proc/self/stat");
  if (!stat) return std::nullopt;
  // The name in parentheses may hold spaces; the count is the 20th field,
  // the 18th after it.
  std::size_t pos = stat->rfind(')');
  if (pos == std::string::npos) return std::nullopt;
  // The first step finds the space before field 3, the eighteenth the one before field 20. The
  // search starts from the last ')' because the name may hold parentheses as well.
  for (int field = 0; field < 18; ++field) {
    pos = stat->find(' ', pos + 1);
    if (pos == std::string::npos) return std::nullopt;
  }
  std::size_t n = 0;
  bool digits = false;
  for (std::size_t i = pos + 1; i < stat->size() && (*stat)[i] >= '0' &&
                                (*stat)[i] <= '9';
       ++i) {
    n = n * 10 + static_cast<std::size_t>((*stat)[i] - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return n;
#else
  return std::nullopt;
#endif
}

std::optional<Tracer> tracer_attached() {
#if ZOLT_OS_LINUX
  const auto status = read_proc_file("/proc/self/status");
  if (!status) return std::nullopt;
  const std::size_t at = status->find("\nTracerPid:");
  if (at == std::string::npos) return std::nullopt;
  Tracer tracer;
  // 11 is the length of "\nTracerPid:". The tab after it is no digit and is passed over. A pid of
  // 0 means that nothing traces the process.
  for (std::size_t i = at + 11; i < status->size() && (*status)[i] != '\n';
       ++i) {
    const char c = (*status)[i];
    if (c >= '0' && c <= '9') tracer.pid = tracer.pid * 10 + (c - '0');
  }
  if (tracer.pid == 0) return std::nullopt;
  const std::string comm = "/proc/" + std::to_string(tracer.pid) + "/comm";
  // The tracer may be gone or unreadable by now; it is then still reported, with its pid alone.
  if (auto name = read_proc_file(comm.c_str())) {
    while (!name->empty() && name->back() == '\n') name->pop_back();
    tracer.name = std::move(*name);
  }
  return tracer;
#else
  return std::nullopt;
#endif
}

// The kernel sends the signal when the thread that created this process ends, so that thread has
// to live as long as the process should. Does nothing off Linux.
void end_with_parent() noexcept {
#if ZOLT_OS_LINUX
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

Fd process_handle([[maybe_unused]] pid_t pid) noexcept {
#if ZOLT_OS_LINUX && defined(SYS_pidfd_open)
  // A failed call returns -1, which makes an Fd that holds nothing, the same result as where the
  // call does not exist.
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  return Fd();
#endif
}

void call_on_exit(void (*handler)(int status)) {
#if ZOLT_OS_GLIBC
  // on_exit, unlike atexit, hands the exit status to its callback, so the handler gets the real
  // one here.
  exit_handler.store(handler);
  ::on_exit(on_exit_with_status, nullptr);
#else
  portable::call_on_exit(handler);
#endif
}

// ---- Memory

void release_free_memory() noexcept {
#if ZOLT_OS_GLIBC
  ::malloc_trim(0);
#endif
}

// Has the kernel make the pages writable in advance, as if each were written to, with their
// contents unchanged. A kernel that does not know the advice refuses it, and the pages are then
// faulted in on first use as usual.
void own_pages([[maybe_unused]] const void* data,
               [[maybe_unused]] std::size_t size) noexcept {
#if ZOLT_OS_LINUX && defined(MADV_POPULATE_WRITE)
  if (size == 0) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // madvise wants a start on a page boundary, and the mask relies on the page size being a power
  // of two. With 4096-byte pages, 16 bytes at 0x12345 give begin 0x12000 and end 0x12355; the
  // kernel rounds the length up.
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin,
                  MADV_POPULATE_WRITE);
#endif
}

IoResult<Fd> shared_memory_file(const char* name) {
#if ZOLT_OS_LINUX
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0) return Fd(fd);
  // Only a kernel without the call leads to the temporary file; any other failure is returned.
  if (errno != ENOSYS) return Err{errno_error()};
#endif
  return portable::shared_memory_file(name);
}

// ---- Descriptors and files

IoResult<std::pair<Fd, Fd>> open_pipe(bool nonblocking) {
#if ZOLT_OS_LINUX
  int fds[2];
  // Sets the flags as the pipe is made, so a process started meanwhile by another thread cannot
  // inherit the ends.
  if (::pipe2(fds, O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0)) != 0) {
    return Err{errno_error()};
  }
  return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
#else
  return portable::open_pipe(nonblocking);
#endif
}

mode_t file_mode_mask() {
#if ZOLT_OS_LINUX
  // Linux 4.7 and later show it.
  if (const auto status = read_proc_file("/proc/self/status")) {
    const std::size_t at = status->find("\nUmask:");
    if (at != std::string::npos) {
      // 7 is the length of "\nUmask:". strtoul skips the tab, reads octal and stops at the line's
      // end: "0022" gives 18, which is 022. Reading the mask here leaves it untouched for other
      // threads.
      return static_cast<mode_t>(
          std::strtoul(status->c_str() + at + 7, nullptr, 8));
    }
  }
#endif
  return portable::file_mode_mask();
}

// ---- Threads and signals

void set_thread_name([[maybe_unused]] const char* name) noexcept {
#if ZOLT_OS_LINUX
  // The kernel keeps 15 bytes of a name.
  char kernel_name[16];
  // pthread_setname_np refuses a longer name instead of cutting it, so it is cut here, with the
  // 16th byte for the NUL.
  const std::size_t n = ::strnlen(name, 15);
  std::memcpy(kernel_name, name, n);
  kernel_name[n] = '\0';
  ::pthread_setname_np(::pthread_self(), kernel_name);
#endif
}

namespace {

#if ZOLT_OS_LINUX
// The word's address as the kernel's futex calls take it.
int* futex_word(std::atomic<int>& word) noexcept {
  // The kernel compares and waits on a plain 32-bit int at this address, so the atomic must be
  // nothing but that int.
  static_assert(sizeof(std::atomic<int>) == sizeof(int) &&
                std::atomic<int>::is_always_lock_free);
  return reinterpret_cast<int*>(&word);
}
#endif

}  // namespace

// On Linux this may also return on a signal or a stray wake with the word unchanged, so callers
// must read the word again and wait in a loop. The private futex works between threads of one
// process, not across shared memory.
void wait_on_word(std::atomic<int>& word, int value) noexcept {
#if ZOLT_OS_LINUX
  // Returns at once when the word changed meanwhile.
  ::syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
#else
  portable::wait_on_word(word, value);
#endif
}

// Wakes at most one waiter and leaves the word alone: the caller changes the word first, or the
// waiter finds the old value and sleeps again.
void wake_word_waiter(std::atomic<int>& word) noexcept {
#if ZOLT_OS_LINUX
  ::syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
#else
  portable::wake_word_waiter(word);
#endif
}

std::uint64_t system_thread_id() noexcept {
#if ZOLT_OS_LINUX
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#else
  return portable::system_thread_id();
#endif
}

// Takes the third argument of an SA_SIGINFO signal handler. 0 means the address is not known, for
// a null context or a processor not listed here.
std::uintptr_t interrupted_pc([[maybe_unused]] const void* context) noexcept {
#if ZOLT_OS_LINUX
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
#else
  return 0;
#endif
}

std::size_t min_signal_stack() noexcept {
#ifdef _SC_MINSIGSTKSZ
  // Asked at run time, since the registers saved in a signal frame can need more than the constant
  // allows on some processors.
  const long n = ::sysconf(_SC_MINSIGSTKSZ);
  if (n > 0) return static_cast<std::size_t>(n);
#endif
  return static_cast<std::size_t>(MINSIGSTKSZ);
}

std::string system_signal_name([[maybe_unused]] int sig) {
#if ZOLT_OS_LINUX
  if (sig == SIGSTKFLT) return "SIGSTKFLT";
  if (sig == SIGPWR) return "SIGPWR";
  // In glibc, SIGRTMIN and SIGRTMAX are calls and not constants, so they cannot be case labels.
  // The third signal after SIGRTMIN gives "SIGRTMIN+3"; a signal not named here gives an empty
  // string.
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  }
#endif
  return {};
}

// ---- Code

[[gnu::noinline]] int stack_addresses(void** out, int max) noexcept {
#if ZOLT_OS_GLIBC
  // glibc's unwinder also steps over signal frames. Its first address is
  // in this function, or in a sanitizer's wrapper of backtrace and then in
  // this function: the caller's frames begin where this one returns to.
  if (max <= 0) return 0;
  constexpr int MAX_OWN = 4;
  void* all[256 + MAX_OWN];
  // Asks for a few more frames than wanted, to make up for those skipped. With max 10 it asks for
  // 14; skipping 1 leaves up to 13, cut to 10 below.
  const int want = std::min(max, 256) + MAX_OWN;
  const int n = ::backtrace(all, want);
  void* const caller = __builtin_return_address(0);
  // Used when the return address is not among the first frames: just this function's own frame is
  // dropped. With a sanitizer's wrapper in front, the caller is at index 2, and skip becomes 2.
  int skip = 1;
  for (int i = 0; i < std::min(n, MAX_OWN); ++i) {
    if (all[i] == caller) {
      skip = i;
      break;
    }
  }
  const int count = std::min(n - skip, max);
  if (count <= 0) return 0;
  std::memcpy(out, all + skip, static_cast<std::size_t>(count) * sizeof(void*));
  return count;
#else
  return portable::stack_addresses(out, max);
#endif
}

// The callback takes a void*, which need not be able to hold a function pointer, so the address of
// f is passed; f outlives the walk.
void for_each_loaded_library(void (*f)(const char* path)) {
#if ZOLT_OS_LINUX
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* arg) {
        // The main program is listed with an empty name and is left out.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          (*static_cast<void (**)(const char*)>(arg))(info->dlpi_name);
        }
        // Anything but 0 would end the walk.
        return 0;
      },
      static_cast<void*>(&f));
#else
  (void)f;
#endif
}

}  // namespace zolt::test
