// ncurses' own tools as references for the terminal tests: running `tput`
// and `infocmp` in child processes, reading infocmp's source form back to
// bytes, and listing the compiled entries of a terminfo directory.
//
// Children get TERMINFO pointing at the directory under test, so that the
// tools read the very file the harness reads and nothing else; the tests'
// own environment is never changed.
#ifndef ZOLT_TESTS_UNIT_TERM_NCURSES_TOOLS_HPP_
#define ZOLT_TESTS_UNIT_TERM_NCURSES_TOOLS_HPP_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace zolt::test::ncurses_tools {

struct ProgramOutput {
  int status = -1;  // the exit code; -1 when killed by a signal
  std::string out;
};

inline bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    const std::string candidate =
        (dir.empty() ? std::string(".") : dir) + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Runs `argv` found through PATH with `extra_env` ("NAME=value") added,
// `input` on its standard input and its standard error discarded. Nothing
// when the program could not be started. The pipes are close-on-exec so
// that children started at the same time by other tests never hold them.
inline std::optional<ProgramOutput> run_program(
    const std::vector<std::string>& argv,
    const std::vector<std::string>& extra_env, std::string_view input) {
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    const bool overridden =
        std::any_of(extra_env.begin(), extra_env.end(),
                    [&](const std::string& x) { return x.starts_with(name); });
    if (!overridden) env_text.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text(argv);
  std::vector<char*> args;
  for (std::string& a : argv_text) args.push_back(a.data());
  args.push_back(nullptr);

  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr,
                                     args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }
  // Inputs are a few hundred bytes, well within a pipe's buffer, so
  // writing all before reading cannot deadlock. A child that exits without
  // reading makes the write fail, which changes nothing here.
  while (!input.empty()) {
    const ssize_t n = ::write(in[1], input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(in[1]);
  ProgramOutput result;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The bytes a string value written in terminfo source form stands for, as
// infocmp writes it: \E and \e escape, ^X control characters, \0 and \NNN
// octal (a zero byte cannot be stored, so it reads as 0x80), and the
// single-letter escapes.
inline std::string unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      const char x = text[++i];
      bytes.push_back(x == '?' ? '\x7f' : static_cast<char>(x & 0x1f));
      continue;
    }
    if (c != '\\' || i + 1 == text.size()) {
      bytes.push_back(c);
      continue;
    }
    const char x = text[++i];
    if (x >= '0' && x <= '7') {
      int value = 0;
      std::size_t n = 0;
      for (; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
           ++n, ++i) {
        value = value * 8 + (text[i] - '0');
      }
      --i;
      bytes.push_back(value == 0 ? '\x80' : static_cast<char>(value));
      continue;
    }
    switch (x) {
      case 'E':
      case 'e':
        bytes.push_back('\x1b');
        break;
      case 'n':
      case 'l':
        bytes.push_back('\n');
        break;
      case 'r':
        bytes.push_back('\r');
        break;
      case 't':
        bytes.push_back('\t');
        break;
      case 'b':
        bytes.push_back('\b');
        break;
      case 'f':
        bytes.push_back('\f');
        break;
      case 's':
        bytes.push_back(' ');
        break;
      case 'a':
        bytes.push_back('\a');
        break;
      default:  // \\ \^ \, \: and anything else: the character itself
        bytes.push_back(x);
        break;
    }
  }
  return bytes;
}

// One description as `infocmp -1 -x` shows it.
struct Description {
  std::vector<std::string> names;  // the aliases, then the long name
  std::vector<std::string> booleans;
  std::map<std::string, long> numbers;
  std::map<std::string, std::string> strings;  // as bytes
  std::vector<std::string> cancelled;
};

inline Description parse_infocmp(std::string_view text) {
  Description d;
  bool names_seen = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;
    const bool cap = line.front() == '\t';
    if (cap) line.remove_prefix(1);
    if (!line.empty() && line.back() == ',') line.remove_suffix(1);
    if (!cap && !names_seen) {
      names_seen = true;
      while (true) {
        const std::size_t bar = line.find('|');
        d.names.emplace_back(line.substr(0, bar));
        if (bar == std::string_view::npos) break;
        line.remove_prefix(bar + 1);
      }
      continue;
    }
    const std::size_t mark = line.find_first_of("=#@");
    const std::string name(line.substr(0, mark));
    if (mark == std::string_view::npos) {
      d.booleans.push_back(name);
    } else if (line[mark] == '=') {
      d.strings[name] = unescape(line.substr(mark + 1));
    } else if (line[mark] == '#') {
      d.numbers[name] =
          std::strtol(std::string(line.substr(mark + 1)).c_str(), nullptr, 0);
    } else {
      d.cancelled.push_back(name);
    }
  }
  return d;
}

// The entry names stored under `dir` (letter or hexadecimal
// subdirectories), sorted. Symbolic links are aliases of a file already
// listed and are left out.
inline std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& sub : std::filesystem::directory_iterator(dir, ec)) {
    if (!sub.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(sub, ec)) {
      if (file.is_symlink() || !file.is_regular_file()) continue;
      names.push_back(file.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace zolt::test::ncurses_tools

#endif  // ZOLT_TESTS_UNIT_TERM_NCURSES_TOOLS_HPP_
