/*
 * Starts a child process, gathers what it writes to its pipes and turns its wait status into a
 * value or a phrase. Both ways of running a child build an argument list and a merged environment,
 * then go through the same spawn routine. That routine opens the pipes, spawns, closes its own
 * write ends, reads until end of file and only then reaps the child; the order matters, because a
 * different one can leave parent and child waiting for each other.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/crash.hpp"
#include "platform/fd.hpp"
#include "platform/os.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace zolt::test {

namespace {

// Reads each pipe into its sink until every one reaches end of file.
IoResult<> drain(std::span<const std::pair<int, std::string*>> pipes) {
  std::vector<pollfd> fds;
  for (const auto& [fd, sink] : pipes) fds.push_back({fd, POLLIN, 0});
  std::size_t open = fds.size();
  char buf[65536];
  // One loop serves all the pipes, so a child filling one of them is not stuck while the parent
  // waits on another. End of file needs every copy of a write end closed, so a grandchild that
  // inherited one keeps this loop going after the child itself has ended.
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::from_errno(errno)};
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Tests for any event, not just POLLIN, since a closed write end may show up as POLLHUP
      // alone.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        pipes[i].second->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the entry stays in place and index i still matches
        // pipes[i]. A read error other than EINTR ends that pipe like an end of file, keeping what
        // was read so far.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return {};
}

}  // namespace

namespace {

// Starts `path` with `args` and the environment `env` (each "NAME=value"),
// its note on CHILD_NOTE_FD and, with `capture`, its standard output and
// error collected; waits until it has ended and every copy of its
// descriptors is closed.
IoResult<ChildOutput> spawn_and_collect(const std::string& path,
                                        std::vector<std::string> args,
                                        std::vector<std::string> env,
                                        bool search_path, bool capture) {
  // These arrays point into the strings of `env` and `args`, which must stay unchanged until the
  // spawn call returns.
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto note = open_pipe();
  if (!note) return Err{std::move(note).error()};
  std::optional<std::pair<Fd, Fd>> out, err;
  if (capture) {
    auto o = open_pipe();
    if (!o) return Err{std::move(o).error()};
    auto e = open_pipe();
    if (!e) return Err{std::move(e).error()};
    out = std::move(o).value();
    err = std::move(e).value();
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  // The pipe ends close on exec; the duplicates made here do not, so they are what the child
  // keeps.
  if (capture) {
    ::posix_spawn_file_actions_adddup2(&actions, out->second.get(),
                                       STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err->second.get(),
                                       STDERR_FILENO);
  }
  ::posix_spawn_file_actions_adddup2(&actions, note.value().second.get(),
                                     CHILD_NOTE_FD);
  pid_t pid = 0;
  const int rc = search_path ? ::posix_spawnp(&pid, path.c_str(), &actions,
                                              nullptr, argv.data(), envp.data())
                             : ::posix_spawn(&pid, path.c_str(), &actions,
                                             nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  // The spawn functions return the error number instead of setting errno.
  if (rc != 0) return Err{IoError::from_errno(rc)};

  ChildOutput result{};
  // While the parent still holds a write end, its own read end never reaches end of file and drain
  // would not return.
  note.value().second.reset();
  std::vector<std::pair<int, std::string*>> pipes = {
      {note.value().first.get(), &result.note}};
  if (capture) {
    out->second.reset();
    err->second.reset();
    pipes.emplace_back(out->first.get(), &result.stdout_bytes);
    pipes.emplace_back(err->first.get(), &result.stderr_bytes);
  }
  // Reading comes before waitpid because a child blocked on a full pipe cannot exit. A failure is
  // held back until after the wait, so that the child is still reaped.
  const IoResult<> drained = drain(pipes);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err{IoError::from_errno(errno)};
  }
  if (!drained) return Err{std::move(drained).error()};
  result.status = exit_status_from_wait(status);
  return result;
}

// This process's environment less the variables named in `drop` and those
// `extra` sets, then `extra`.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra,
    const std::vector<std::string>& drop) {
  // Matches the whole name: "PATH" fits "PATH=/bin" but not "PATHS=/bin". The size test comes
  // first and keeps the index of '=' within the entry.
  const auto named = [](std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
           entry[name.size()] == '=';
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool left_out = false;
    // Inherited entries that `extra` sets are left out, so the child does not see both the old and
    // the new value.
    for (const auto& [k, v] : extra) left_out = left_out || named(entry, k);
    for (const auto& k : drop) left_out = left_out || named(entry, k);
    if (!left_out) env.emplace_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

}  // namespace

IoResult<ChildOutput> run_child(
    const std::string& program,
    const std::vector<std::pair<std::string, std::string>>& extra_env,
    bool capture) {
  return spawn_and_collect(program, {program}, child_environment(extra_env, {}),
                           true, capture);
}

IoResult<ChildOutput> run_self(
    const std::vector<std::pair<std::string, std::string>>& extra_env,
    const std::vector<std::string>& drop_env, bool capture) {
  const std::string program = own_executable();
  if (program.empty()) {
    return Err{IoError::with_message(std::errc::no_such_file_or_directory,
                                     "cannot find this program's executable")};
  }
  std::vector<std::string> args = raw_process_args();
  // The first argument need not equal the path being executed; the path stands in only when the
  // system yields no arguments.
  if (args.empty()) args.push_back(program);
  return spawn_and_collect(program, std::move(args),
                           child_environment(extra_env, drop_env), false,
                           capture);
}

ExitStatus exit_status_from_wait(int status) noexcept {
  // waitpid was called without options, so a status means either an exit or a death by signal, not
  // a stop. An exit code keeps only its low 8 bits: exit(259) is seen as 3.
  if (WIFSIGNALED(status)) return ExitStatus{ExitStatus::Signal{WTERMSIG(status)}};
  return ExitStatus{ExitStatus::Code{WEXITSTATUS(status)}};
}

std::string host_name() {
  // Zeroed and passed one byte short, so the name ends in a null even if gethostname truncates it
  // without one.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  return name;
}

std::string describe_status(const ExitStatus& status) {
  if (const auto* s = std::get_if<ExitStatus::Signal>(&status.value)) {
    return "was killed by " + signal_name(s->signal) + " (signal " +
           std::to_string(s->signal) + ")";
  }
  return "exited with status " +
         std::to_string(std::get<ExitStatus::Code>(status.value).code);
}

}  // namespace zolt::test
