/*
 * Finds the file that describes a terminal by name. TermEnv::from_process() takes a snapshot of
 * the environment, terminfo_dirs() turns it into an ordered list of directories, and
 * get_dbpath_for_term() looks in each for a matching path. The first hit wins, so the order of
 * that list is the priority. Paths are only tested for existence, and no file is opened here.
 */
#include "term/terminfo/searcher.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/env.hpp"

namespace zolt::test {

namespace {

constexpr std::string_view SHARED_DIR = "/usr/share/terminfo";

// Unset gives no value, while a variable set to nothing gives an empty string.
std::optional<std::string> raw_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// HOME first, as shells do; the password database covers processes started
// without it. An empty HOME names no directory.
std::optional<std::string> home_dir() {
  if (auto home = raw_env("HOME"); home && !home->empty()) return home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is no error for getpwuid_r(): it returns 0 and leaves `found` null.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  // The entry's strings live in `buf`, so the path is copied before that goes away.
  return std::string(found->pw_dir);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string join(std::string dir, std::string_view part) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += part;
  return dir;
}

struct FirstChar {
  std::string_view text;
  char32_t code_point;
};

// TERM is valid UTF-8 when it comes from the environment; any other name
// still gets a directory: a byte that starts no valid sequence stands for
// the code point of the same value.
FirstChar first_char(std::string_view term) {
  // Needs a non-empty name, which get_dbpath_for_term() checks first.
  const auto lead = static_cast<unsigned char>(term[0]);
  std::size_t len = 1;
  char32_t cp = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07u;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1Fu;
  }
  if (len == 1 || term.size() < len) return {term.substr(0, 1), lead};
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(term[i]);
    if ((c & 0xC0u) != 0x80u) return {term.substr(0, 1), lead};
    // Each continuation byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 41 = 0xE9.
    cp = (cp << 6) | (c & 0x3Fu);
  }
  return {term.substr(0, len), cp};
}

std::string lower_hex(char32_t cp) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), DIGITS[cp & 0xFu]);
    cp >>= 4;
  } while (cp != 0);
  return out;
}

}  // namespace

TermEnv TermEnv::from_process() {
  TermEnv env;
  env.term = env_var("TERM");
  env.terminfo = raw_env("TERMINFO");
  env.terminfo_dirs = env_var("TERMINFO_DIRS");
  env.home = home_dir();
  env.msyscon = raw_env("MSYSCON");
  return env;
}

std::vector<std::string> terminfo_dirs(const TermEnv& env) {
  std::vector<std::string> dirs;
  if (env.terminfo) dirs.push_back(*env.terminfo);
  if (env.terminfo_dirs) {
    // An empty piece (leading, trailing or doubled colon, or the whole
    // value empty) stands for the shared system directory.
    std::string_view rest = *env.terminfo_dirs;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view piece = rest.substr(0, colon);
      dirs.emplace_back(piece.empty() ? SHARED_DIR : piece);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // A set TERMINFO_DIRS replaces the home and system directories below; TERMINFO stays in front
    // either way.
    return dirs;
  }
  if (env.home) dirs.push_back(join(*env.home, ".terminfo"));
  for (const std::string_view dir :
       {std::string_view("/etc/terminfo"), std::string_view("/lib/terminfo"),
        SHARED_DIR, std::string_view("/boot/system/data/terminfo")}) {
    dirs.emplace_back(dir);
  }
  return dirs;
}

std::optional<std::string> get_dbpath_for_term(std::string_view term,
                                               const TermEnv& env) {
  if (term.empty()) return std::nullopt;
  const FirstChar first = first_char(term);
  const std::string hex = lower_hex(first.code_point);
  for (const std::string& dir : terminfo_dirs(env)) {
    if (!exists(dir)) continue;
    // Two layouts are tried in each directory: "xterm" is looked up as x/xterm, then as 78/xterm,
    // 0x78 being the code of "x".
    for (const std::string_view sub : {first.text, std::string_view(hex)}) {
      std::string path = join(join(dir, sub), term);
      if (exists(path)) return path;
    }
  }
  return std::nullopt;
}

// Reads the environment anew on each call, so later changes to it are seen.
std::optional<std::string> get_dbpath_for_term(std::string_view term) {
  return get_dbpath_for_term(term, TermEnv::from_process());
}

}  // namespace zolt::test
