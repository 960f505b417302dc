/*
 * Checks loading of terminal descriptions by TERM, by explicit name and by file path, on success
 * and on failure. Each test builds its own files in a temporary directory, runs one of the
 * TermInfo loaders, and in most cases flattens the result to a string so that one equality check
 * covers both the loaded name and the error text. The last test looks at the parsed strings
 * themselves, to cover an entry bigger than the read buffer.
 */
#include "term/terminfo/terminfo.hpp"

#include <string>
#include <variant>
#include <zolt/test.hpp>

#include "core/test_result.hpp"
#include "term/terminfo/parser/compiled.hpp"
#include "terminfo_files.hpp"

namespace zolt::test::terminfo_tests {

namespace {

using terminfo_files::RawEntry;
using terminfo_files::TempDir;
using terminfo_files::write_file;

// What a load ended with, as text: the primary name, or the error.
std::string outcome(const Result<TermInfo, TermInfo::Error>& r) {
  // A loaded entry must carry at least one name, since front() on an empty list is undefined.
  if (r) return "loaded " + r.value().names.front();
  return std::visit(Overloaded{
                        [](const TermInfo::Error::TermNotSet&) {
                          return std::string("TermNotSet");
                        },
                        [](const TermInfo::Error::MalformedTerminfo& e) {
                          return "MalformedTerminfo: " + e.message;
                        },
                        [](const TermInfo::Error::Io& e) {
                          return "Io: " + e.error.describe();
                        },
                    },
                    r.error().value);
}

const std::string NOT_FOUND =
    "Io: terminfo file not found (No such file or directory)";

// A database with one good entry and one broken one.
struct Database {
  TempDir dir;
  Database() {
    terminfo_files::tic(dir, "zt-good|good,\n\tcolors#8, setaf=\\E[3%p1%dm,\n");
    // The literal is split because a hex escape takes every hex digit that follows, so the E of
    // ELF would otherwise join \x7f.
    write_file(dir.path() / "z" / "zt-bad",
               "\x7f"
               "ELF");
  }
  TermEnv env(std::optional<std::string> term,
              std::optional<std::string> msyscon = {}) const {
    TermEnv e;
    e.term = std::move(term);
    e.terminfo_dirs = dir.str();
    e.msyscon = std::move(msyscon);
    return e;
  }
};

}  // namespace

ZOLT_TEST(from_env_loads_what_term_names) {
  const Database db;
  struct Case {
    std::optional<std::string> term, msyscon;
    std::string expected;
  };
  // An empty TERM counts as set and fails as a lookup, unlike an unset one. The fallback needs the
  // full value "mintty.exe"; "mintty" alone leaves the error in place. The magic number is printed
  // in octal: bytes 7f 45 read little-endian give 0x457F, which is 42577 in octal.
  const Case cases[] = {
      {"zt-good", {}, "loaded zt-good"},
      {"zt-good", "mintty.exe", "loaded zt-good"},
      {{}, {}, "TermNotSet"},
      // The built-in description stands in only for a TERM that fails.
      {{}, "mintty.exe", "TermNotSet"},
      {"zt-missing", {}, NOT_FOUND},
      {"zt-missing", "mintty.exe", "loaded cygwin"},
      {"zt-missing", "mintty", NOT_FOUND},
      {"zt-bad", {}, "MalformedTerminfo: invalid magic number, found 42577"},
      {"zt-bad", "mintty.exe", "loaded cygwin"},
      {"", {}, NOT_FOUND},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(outcome(TermInfo::from_env(db.env(c.term, c.msyscon))),
                   c.expected, c.term.value_or("<unset>"));
  }
  // TERM is unset here, so the name can only come from the argument.
  ZOLT_ASSERT_EQ(outcome(TermInfo::from_name("zt-good", db.env({}))),
                 "loaded zt-good");
}

// The two failures differ in kind: a failed open is reported as Io, a failed read as
// MalformedTerminfo.
ZOLT_TEST(from_path_reports_open_and_read_failures) {
  const TempDir dir;
  ZOLT_ASSERT_EQ(outcome(TermInfo::from_path(dir.str() + "/none")),
                 "Io: No such file or directory (os error 2)");
  // A directory opens but cannot be read.
  ZOLT_ASSERT_EQ(outcome(TermInfo::from_path(dir.str())),
                 "MalformedTerminfo: Is a directory (os error 21)");
}

ZOLT_TEST(files_larger_than_the_read_buffer_load_whole) {
  // Strings spread over a table of 30000 bytes, the last one far past the
  // first 8 KiB the reader holds at a time.
  RawEntry e;
  e.offsets.assign(5, 0xFFFF);
  for (std::size_t i = 0; i < 5; ++i) {
    // The offset is taken before the string is appended, so it marks the string's start: 0, 6000,
    // 12000, 18000, 24000, each step being 5999 letters plus the NUL.
    e.offsets[i] = static_cast<std::uint16_t>(e.table.size());
    e.table += std::string(5999, static_cast<char>('a' + i));
    e.table += '\0';
  }
  const TempDir dir;
  write_file(dir.path() / "big", e.bytes());
  auto r = TermInfo::from_path(dir.str() + "/big");
  ZOLT_ASSERT(static_cast<bool>(r), outcome(r));
  // cbt and tbc are the first and fifth string capabilities, so they match the runs of 'a' and
  // 'e'.
  ZOLT_ASSERT_EQ(r.value().strings.at("cbt"), std::string(5999, 'a'));
  ZOLT_ASSERT_EQ(r.value().strings.at("tbc"), std::string(5999, 'e'));
}

}  // namespace zolt::test::terminfo_tests
