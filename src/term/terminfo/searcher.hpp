// Where the compiled description of a terminal lives: the directories the
// environment names, or the standard ones, each holding the entries under
// a subdirectory named by the entry's first character, or by that
// character's code point in hexadecimal (x/xterm or 78/xterm).
#ifndef ZOLT_TERM_TERMINFO_SEARCHER_HPP_
#define ZOLT_TERM_TERMINFO_SEARCHER_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::test {

// The variables the terminal lookup reads, taken once so that tests can
// describe an environment without touching the process's own.
struct TermEnv {
  std::optional<std::string> term;           // TERM, when valid UTF-8
  std::optional<std::string> terminfo;       // TERMINFO, any bytes
  std::optional<std::string> terminfo_dirs;  // TERMINFO_DIRS, when valid UTF-8
  std::optional<std::string> home;           // the user's home directory
  std::optional<std::string> msyscon;        // MSYSCON, any bytes

  static TermEnv from_process();
};

// The directories searched, in order. A directory listed that does not
// exist stays in the list; the search skips it.
std::vector<std::string> terminfo_dirs(const TermEnv& env);

// The path of the first file found for `term`, if any. The letter
// subdirectory is tried before the hexadecimal one in each directory.
std::optional<std::string> get_dbpath_for_term(std::string_view term,
                                               const TermEnv& env);
std::optional<std::string> get_dbpath_for_term(std::string_view term);

}  // namespace zolt::test

#endif  // ZOLT_TERM_TERMINFO_SEARCHER_HPP_
