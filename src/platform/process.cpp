#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.hpp"

extern char** environ;

namespace zolt::test {

namespace {

IoResult<std::pair<int, int>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err{IoError::from_errno(errno)};
  return std::pair<int, int>{fds[0], fds[1]};
}

// Reads both pipes until both reach end of file.
IoResult<> drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::from_errno(errno)};
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return {};
}

}  // namespace

IoResult<ChildOutput> run_child(
    const std::string& program,
    const std::vector<std::pair<std::string, std::string>>& extra_env,
    bool capture) {
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : extra_env) {
      if (entry.size() > k.size() && entry.substr(0, k.size()) == k &&
          entry[k.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env_storage.emplace_back(entry);
  }
  for (const auto& [k, v] : extra_env) env_storage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_storage) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string prog = program;
  char* argv[] = {prog.data(), nullptr};

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  Fd out_r, out_w, err_r, err_w;
  if (capture) {
    auto o = make_pipe();
    if (!o) return Err{std::move(o).error()};
    auto e = make_pipe();
    if (!e) {
      ::close(o.value().first);
      ::close(o.value().second);
      return Err{std::move(e).error()};
    }
    out_r.reset(o.value().first);
    out_w.reset(o.value().second);
    err_r.reset(e.value().first);
    err_w.reset(e.value().second);
    ::posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err_w.get(), STDERR_FILENO);
  }
  pid_t pid = 0;
  const int rc =
      ::posix_spawnp(&pid, prog.c_str(), &actions, nullptr, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Err{IoError::from_errno(rc)};

  ChildOutput result{};
  IoResult<> drained;
  if (capture) {
    out_w.reset();
    err_w.reset();
    drained = drain(out_r.get(), err_r.get(), result.stdout_bytes,
                    result.stderr_bytes);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err{IoError::from_errno(errno)};
  }
  if (!drained) return Err{std::move(drained).error()};
  result.status = exit_status_from_wait(status);
  return result;
}

ExitStatus exit_status_from_wait(int status) noexcept {
  if (WIFSIGNALED(status)) return ExitStatus{ExitStatus::Signal{WTERMSIG(status)}};
  return ExitStatus{ExitStatus::Code{WEXITSTATUS(status)}};
}

namespace {

// The whole of a small file under /proc.
std::optional<std::string> read_proc_file(const char* path) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::size_t> thread_count() {
  const auto stat = read_proc_file("/proc/self/stat");
  if (!stat) return std::nullopt;
  // The name in parentheses may hold spaces; the count is the 20th field,
  // the 18th after it.
  std::size_t pos = stat->rfind(')');
  if (pos == std::string::npos) return std::nullopt;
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
}

bool debugger_attached() {
  const auto status = read_proc_file("/proc/self/status");
  if (!status) return false;
  const std::size_t at = status->find("\nTracerPid:");
  if (at == std::string::npos) return false;
  for (std::size_t i = at + 11; i < status->size() && (*status)[i] != '\n';
       ++i) {
    const char c = (*status)[i];
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

}  // namespace zolt::test
