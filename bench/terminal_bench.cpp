// What finding and reading the terminal's description costs, for
// bench/terminal.sh.
//
//   terminal_bench runs APP COUNT [ARGS...]
//     Runs APP COUNT times with TERM=xterm-256color and COUNT times with
//     TERM unset, alternating so that drift of the machine hits both alike,
//     standard output to /dev/null; prints "unset MEDIAN_NS" and
//     "xterm-256color MEDIAN_NS", wall time from spawn to exit.
//   terminal_bench corpus PASSES DIR...
//     Loads every entry under the DIRs (aliases included) PASSES times;
//     prints "entries N", "failed N" and "pass MEDIAN_NS".
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "term/terminfo/terminfo.hpp"

extern char** environ;

namespace {

long long now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long median(std::vector<long long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// This process's environment without the variables of the lookup.
std::vector<std::string> base_env() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("TERM=") || entry.starts_with("TERMINFO=") ||
        entry.starts_with("TERMINFO_DIRS=") || entry.starts_with("MSYSCON=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  return env;
}

long long run_once(char** argv, std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
  const long long start = now_ns();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const long long wall = now_ns() - start;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(2);
  }
  return wall;
}

int runs(int argc, char** argv) {
  const long count = std::strtol(argv[3], nullptr, 10);
  std::vector<char*> args = {argv[2]};
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::vector<std::string> unset = base_env();
  std::vector<std::string> xterm = unset;
  xterm.emplace_back("TERM=xterm-256color");
  // One of each first, so that both find the program in the page cache.
  run_once(args.data(), unset);
  run_once(args.data(), xterm);
  std::vector<long long> a, b;
  for (long i = 0; i < count; ++i) {
    a.push_back(run_once(args.data(), unset));
    b.push_back(run_once(args.data(), xterm));
  }
  std::printf("unset %lld\nxterm-256color %lld\n", median(a), median(b));
  return 0;
}

int corpus(int argc, char** argv) {
  const long passes = std::strtol(argv[2], nullptr, 10);
  std::vector<std::string> paths;
  for (int i = 3; i < argc; ++i) {
    std::error_code ec;
    // Entries live one level down (x/xterm); anything else, such as a
    // README at the top, is not one.
    for (const auto& sub : std::filesystem::directory_iterator(argv[i], ec)) {
      if (!sub.is_directory()) continue;
      for (const auto& e : std::filesystem::directory_iterator(sub, ec)) {
        if (e.is_regular_file()) paths.push_back(e.path().string());
      }
    }
  }
  std::vector<long long> times;
  std::size_t failed = 0;
  for (long p = 0; p < passes; ++p) {
    failed = 0;
    const long long start = now_ns();
    for (const std::string& path : paths) {
      if (!zolt::test::TermInfo::from_path(path)) ++failed;
    }
    times.push_back(now_ns() - start);
  }
  std::printf("entries %zu\nfailed %zu\npass %lld\n", paths.size(), failed,
              median(times));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "runs" && argc >= 4) return runs(argc, argv);
  if (mode == "corpus" && argc >= 4) return corpus(argc, argv);
  std::fprintf(stderr,
               "usage: %s runs APP COUNT [ARGS...] | corpus PASSES DIR...\n",
               argv[0]);
  return 2;
}
