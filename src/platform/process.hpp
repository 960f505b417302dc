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

// How a process ended, after its name: "exited with status 3", "was killed
// by SIGKILL (signal 9)".
std::string describe_status(const ExitStatus& status);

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

// Runs this program again (own_executable()) with the arguments it was started
// with, `extra_env` added to its environment and the variables `drop_env`
// names left out; otherwise as run_child.
IoResult<ChildOutput> run_self(
    const std::vector<std::pair<std::string, std::string>>& extra_env,
    const std::vector<std::string>& drop_env, bool capture);

// How a process ended, from a status of waitpid.
ExitStatus exit_status_from_wait(int status) noexcept;

// This machine's name, as reports show where they ran; "localhost" when
// the system gives none.
std::string host_name();

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_PROCESS_HPP_
