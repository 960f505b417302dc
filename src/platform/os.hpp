// What the harness needs of the operating system beyond POSIX and the C++
// library, in one place. Each function has the system's own version where
// the harness has been built for that system (Linux, and glibc where the
// call is the C library's) and otherwise the POSIX version declared in
// `portable` below, which is built and tested everywhere. Porting the
// harness to another system means adding that system's versions here, in
// os.cpp, where the portable ones fall short; docs/architecture.md lists
// what each must do.
#ifndef ZOLT_PLATFORM_OS_HPP_
#define ZOLT_PLATFORM_OS_HPP_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd.hpp"
#include "platform/result.hpp"

namespace zolt::test {

// ---- The process

// The process's arguments as the system holds them, program path first.
std::vector<std::string> raw_process_args();

// A path under which exec starts this program again (the worker of an
// isolated run); empty when it cannot be found.
std::string own_executable();

// Processors this process may run on, or nothing when unknown.
std::optional<std::size_t> available_parallelism() noexcept;

// The number of threads of this process, or nothing when the system does
// not tell (the harness then assumes more than one).
std::optional<std::size_t> thread_count();

// The process tracing this one (a debugger, strace), when one is and the
// system tells: its pid and its command name (empty when it cannot be read).
struct Tracer {
  long pid = 0;
  std::string name;
};
std::optional<Tracer> tracer_attached();

// Asks the system to kill the calling process (a child just forked) with
// SIGKILL when the thread that forked it ends. Where it cannot, the child
// learns of its parent's end only from the pipes it shares with it.
void end_with_parent() noexcept;

// A descriptor that becomes readable once the child `pid` has ended; none
// where the system has no such thing (the caller then polls waitpid).
Fd process_handle(pid_t pid) noexcept;

// The status exit() was called with, when the system does not tell.
inline constexpr int EXIT_STATUS_UNKNOWN = -1;

// Runs `handler` when the process calls exit, before the handlers and
// static destructors registered earlier, with the status exit was called
// with (EXIT_STATUS_UNKNOWN where the C library does not pass it on).
void call_on_exit(void (*handler)(int status));

// ---- Memory

// Hands the heap's free memory back to the system, where the allocator can.
void release_free_memory() noexcept;

// Makes the pages under [data, data + size) this process's own and writable
// now, in one system call. After a fork both processes share their memory
// read-only until one writes it, and then each page first written costs a
// fault, and a copy while the other process lives. Where a large region
// will be written page after page, this is a fraction of the cost. Does
// nothing where the system cannot (Linux before 5.14, other systems).
void own_pages(const void* data, std::size_t size) noexcept;

template <class T>
void own_pages(const std::vector<T>& v) noexcept {
  own_pages(v.data(), v.size() * sizeof(T));
}

// A new file in memory, of size 0, for mapping shared between processes
// (the descriptor is passed on through exec); `name` may show in the
// system's tools. It closes on exec unless its flag is cleared.
IoResult<Fd> shared_memory_file(const char* name);

// ---- Descriptors and files

// A pipe (read end, write end), both ends closing on exec; with
// `nonblocking` neither blocks.
IoResult<std::pair<Fd, Fd>> open_pipe(bool nonblocking = false);

// The process's file mode creation mask, read without changing it where the
// system can (other threads may be creating files).
mode_t file_mode_mask();

// ---- Threads and signals

// Names the calling thread as the system's tools show it (its first 15
// bytes on Linux); does nothing where the system has no such name.
void set_thread_name(const char* name) noexcept;

// A number for the calling thread, unique among the process's live threads:
// the kernel's thread id where there is one. Safe in a signal handler.
std::uint64_t system_thread_id() noexcept;

// Sleeps while `word` holds `value`; may return early (a wake-up, a
// signal), so callers load the word again. The kernel's futex on Linux.
void wait_on_word(std::atomic<int>& word, int value) noexcept;

// Wakes one thread sleeping in wait_on_word on `word`.
void wake_word_waiter(std::atomic<int>& word) noexcept;

// The instruction a signal interrupted, from the handler's context
// argument; 0 when unknown.
std::uintptr_t interrupted_pc(const void* context) noexcept;

// The least size of an alternate signal stack.
std::size_t min_signal_stack() noexcept;

// The name of a signal that is the system's own rather than POSIX's
// ("SIGSTKFLT", "SIGPWR", "SIGRTMIN+3" on Linux), or "".
std::string system_signal_name(int sig);

// ---- Code

// The return addresses of the calling thread's frames, innermost first
// (the caller of stack_addresses first): at most `max`, how many in `out`.
int stack_addresses(void** out, int max) noexcept;

// Calls `f` with the path of each shared library loaded, where the system
// can list them.
void for_each_loaded_library(void (*f)(const char* path));

// The POSIX versions of the above that have more than nothing to do: the
// system's own replace them where it has one. Built on every system so that
// the unit tests check them here too.
namespace portable {
std::vector<std::string> raw_process_args();
std::string own_executable();
std::optional<std::size_t> available_parallelism() noexcept;
void call_on_exit(void (*handler)(int status));
IoResult<Fd> shared_memory_file(const char* name);
IoResult<std::pair<Fd, Fd>> open_pipe(bool nonblocking);
mode_t file_mode_mask();
std::uint64_t system_thread_id() noexcept;
void wait_on_word(std::atomic<int>& word, int value) noexcept;
void wake_word_waiter(std::atomic<int>& word) noexcept;
int stack_addresses(void** out, int max) noexcept;
}  // namespace portable

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_OS_HPP_
