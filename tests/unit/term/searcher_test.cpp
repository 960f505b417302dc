/*
 * Checks how a terminal's name is turned into the path of its compiled description. The tests
 * first fix the list of directories that terminfo_dirs derives from an environment, then the
 * subdirectory names tried inside a directory, then which directory wins when several hold the
 * entry. Lookups run against temporary directories through a hand-built TermEnv, so the result
 * does not depend on the machine's own database. The last test compares a TermEnv taken from the
 * process with getenv.
 */
#include "term/terminfo/searcher.hpp"

#include <optional>
#include <string>
#include <vector>
#include <zolt/test.hpp>

#include "platform/text.hpp"
#include "terminfo_files.hpp"

namespace zolt::test::searcher_tests {

namespace {

using terminfo_files::TempDir;
using terminfo_files::write_file;

// An environment naming only the directories of the test.
TermEnv only(std::string terminfo_dirs) {
  TermEnv env;
  // With the list set, the home and standard directories drop out of the search, so an entry
  // installed on the machine cannot satisfy a lookup by accident.
  env.terminfo_dirs = std::move(terminfo_dirs);
  return env;
}

}  // namespace

ZOLT_TEST(directories_in_search_order) {
  const std::vector<std::string> standard = {"/etc/terminfo", "/lib/terminfo",
                                             "/usr/share/terminfo",
                                             "/boot/system/data/terminfo"};
  auto with_standard = [&](std::vector<std::string> first) {
    first.insert(first.end(), standard.begin(), standard.end());
    return first;
  };
  struct Case {
    std::optional<std::string> terminfo, terminfo_dirs, home;
    std::vector<std::string> expected;
  };
  // A set but empty variable differs from an unset one: the empty TERMINFO of the last row still
  // yields a first directory, the empty string. In "/a::/b:" the middle and the trailing piece are
  // both empty, so the shared directory appears twice; duplicates are kept.
  const Case cases[] = {
      {{}, {}, {}, standard},
      {{}, {}, "/home/u", with_standard({"/home/u/.terminfo"})},
      {{}, {}, "/home/u/", with_standard({"/home/u/.terminfo"})},
      {"/t", {}, "/home/u", with_standard({"/t", "/home/u/.terminfo"})},
      // TERMINFO_DIRS replaces the home directory and the standard ones;
      // an empty piece stands for the shared directory.
      {{}, "", "/home/u", {"/usr/share/terminfo"}},
      {{},
       "/a::/b:",
       {},
       {"/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"}},
      {"/t", ":/a", "/home/u", {"/t", "/usr/share/terminfo", "/a"}},
      {"", "/a", {}, {"", "/a"}},
  };
  for (const Case& c : cases) {
    TermEnv env;
    env.terminfo = c.terminfo;
    env.terminfo_dirs = c.terminfo_dirs;
    env.home = c.home;
    ZOLT_ASSERT(terminfo_dirs(env) == c.expected,
                c.terminfo_dirs.value_or("<unset>"));
  }
}

ZOLT_TEST(entries_under_letter_or_hexadecimal_subdirectories) {
  // The code of 'x' is 0x78, so xterm may lie under "x" or "78". With both present, the letter
  // form is expected.
  const TempDir letter, hex, both;
  write_file(letter.path() / "x" / "xterm", "l");
  write_file(hex.path() / "78" / "xterm", "h");
  write_file(both.path() / "78" / "xterm", "h");
  write_file(both.path() / "x" / "xterm", "l");
  // A first character of two bytes: its text, or its code point U+E9.
  write_file(letter.path() / "\xc3\xa9" / "\xc3\xa9toile", "l");
  write_file(hex.path() / "e9" / "\xc3\xa9toile", "h");

  struct Case {
    // A reference, because TempDir cannot be copied and its destructor removes the directory.
    const TempDir& dir;
    std::string term, expected;
  };
  const Case cases[] = {
      {letter, "xterm", letter.str() + "/x/xterm"},
      {hex, "xterm", hex.str() + "/78/xterm"},
      {both, "xterm", both.str() + "/x/xterm"},
      {letter, "\xc3\xa9toile", letter.str() + "/\xc3\xa9/\xc3\xa9toile"},
      {hex, "\xc3\xa9toile", hex.str() + "/e9/\xc3\xa9toile"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT_EQ(get_dbpath_for_term(c.term, only(c.dir.str())).value_or(""),
                   c.expected, row);
  }
}

ZOLT_TEST(the_first_directory_holding_the_entry_wins) {
  const TempDir a, b;
  write_file(b.path() / "v" / "vt100", "b");
  write_file(b.path() / "v" / "vt220", "b");
  write_file(a.path() / "v" / "vt220", "a");
  // This directory is not created: the search has to pass over it and go on to the next one.
  const std::string missing = a.str() + "/missing";

  TermEnv env = only(missing + ":" + a.str() + ":" + b.str());
  ZOLT_ASSERT_EQ(get_dbpath_for_term("vt100", env).value_or(""),
                 b.str() + "/v/vt100");
  ZOLT_ASSERT_EQ(get_dbpath_for_term("vt220", env).value_or(""),
                 a.str() + "/v/vt220");

  // The list is left as it was, so directory a still holds vt220 but now comes second to b.
  env.terminfo = b.str();
  ZOLT_ASSERT_EQ(get_dbpath_for_term("vt220", env).value_or(""),
                 b.str() + "/v/vt220", "TERMINFO comes first");

  ZOLT_ASSERT(!get_dbpath_for_term("vt52", env));
  ZOLT_ASSERT(!get_dbpath_for_term("", env));
}

ZOLT_TEST(the_process_environment_is_read_as_set_or_not) {
  // Only reads: tests never change the process's environment.
  const TermEnv env = TermEnv::from_process();
  const char* term = std::getenv("TERM");
  // A TERM that is set but is not valid UTF-8 counts as unset.
  ZOLT_ASSERT_EQ(env.term.has_value(), term != nullptr && is_valid_utf8(term));
  const char* home = std::getenv("HOME");
  // For an unset or empty HOME the test makes no claim.
  if (home != nullptr && *home != '\0') ZOLT_ASSERT_EQ(*env.home, home);
}

}  // namespace zolt::test::searcher_tests
