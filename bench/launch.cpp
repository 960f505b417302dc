// Runs one program and reports what it cost, for bench/measure.py.
//
//   launch STDOUT_PATH PROGRAM [ARGS...]
//
// Starts PROGRAM with its standard output redirected to STDOUT_PATH (or,
// when STDOUT_PATH is `|`, to a pipe that the launcher reads and discards, as
// a reader such as `grep` would), waits for it, and prints one line to
// standard output:
//
//   status WALL_NS CPU_NS MAX_RSS_KIB
//
// WALL_NS runs from just before the spawn to just after the wait; CPU_NS is
// the user and system time of the program. The peak RSS the kernel reports
// for a child includes the memory of the process it was spawned from, so
// this launcher stays small (no iostreams, nothing allocated up front) and
// the programs it measures are the ones that count.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

long long now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long tv_ns(const timeval& tv) {
  return static_cast<long long>(tv.tv_sec) * 1000000000LL +
         static_cast<long long>(tv.tv_usec) * 1000LL;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STDOUT_PATH PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const bool to_pipe = std::strcmp(argv[1], "|") == 0;
  int pipe_ends[2] = {-1, -1};
  if (to_pipe && ::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "launch: pipe: %s\n", std::strerror(errno));
    return 2;
  }
  const int out =
      to_pipe ? pipe_ends[1]
              : ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::fprintf(stderr, "launch: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);

  // Our own result goes out after the child is gone; flush nothing before.
  const long long start = now_ns();
  pid_t pid = 0;
  const int err =
      ::posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ);
  if (err != 0) {
    std::fprintf(stderr, "launch: %s: %s\n", argv[2], std::strerror(err));
    return 2;
  }
  if (to_pipe) {
    // Drain until the program closes its end. 64 KiB at a time: what a pipe
    // holds by default, so the program never waits for a slow reader.
    ::close(out);
    static char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(pipe_ends[0], buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::close(pipe_ends[0]);
  }
  int status = 0;
  rusage ru{};
  while (::wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "launch: wait4: %s\n", std::strerror(errno));
      return 2;
    }
  }
  const long long wall = now_ns() - start;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!to_pipe) ::close(out);

  int code = 0;
  if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    code = 128 + WTERMSIG(status);
  }
  std::printf("%d %lld %lld %ld\n", code, wall, tv_ns(ru.ru_utime) + tv_ns(ru.ru_stime),
              ru.ru_maxrss);
  return 0;
}
