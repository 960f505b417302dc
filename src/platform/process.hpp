// Running a child process: the program's own executable for tests that run
// in child processes.
#ifndef ZOLT_PLATFORM_PROCESS_HPP_
#define ZOLT_PLATFORM_PROCESS_HPP_

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace zolt::test {

struct ExitStatus {
  struct Code {
    int code;
  };
  struct Signal {
    int signal;
  };
  std::variant<Code, Signal> value;
};

struct ChildOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
  // What the child wrote to CHILD_NOTE_FD.
  std::string note;
};

// The descriptor on which a child started by run_child can tell its parent
// more than an exit status says.
inline constexpr int CHILD_NOTE_FD = 3;

// Runs `program` without arguments, with `extra_env` added to this
// process's environment. With `capture` its standard output and error are
// collected, else inherited. Waits until it has ended and every copy of its
// descriptors is closed.
IoResult<ChildOutput> run_child(
    const std::string& program,
    const std::vector<std::pair<std::string, std::string>>& extra_env,
    bool capture);

// Runs this program again (/proc/self/exe) with the arguments it was started
// with, `extra_env` added to its environment and the variables `drop_env`
// names left out; otherwise as run_child.
IoResult<ChildOutput> run_self(
    const std::vector<std::pair<std::string, std::string>>& extra_env,
    const std::vector<std::string>& drop_env, bool capture);

// How a process ended, from a status of waitpid.
ExitStatus exit_status_from_wait(int status) noexcept;

// The number of threads of this process, when /proc tells it.
std::optional<std::size_t> thread_count();

// The process tracing this one (a debugger, strace), when one is: its pid
// and its command name (empty when it cannot be read).
struct Tracer {
  long pid = 0;
  std::string name;
};
std::optional<Tracer> tracer_attached();

// This machine's name, as reports show where they ran; "localhost" when
// the system gives none.
std::string host_name();

// Makes the pages under [data, data + size) this process's own and writable
// now, in one system call. After a fork both processes share their memory
// read-only until one writes it, and then each page first written costs a
// fault, and a copy while the other process lives. Where a large region
// will be written page after page, this is a fraction of the cost. Does
// nothing where the kernel cannot (before Linux 5.14).
void own_pages(const void* data, std::size_t size) noexcept;

template <class T>
void own_pages(const std::vector<T>& v) noexcept {
  own_pages(v.data(), v.size() * sizeof(T));
}

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_PROCESS_HPP_
