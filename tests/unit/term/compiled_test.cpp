/*
 * Checks the parser of compiled terminfo descriptions from two sides: source text compiled by
 * ncurses' tic, which shows that capabilities land where the compiler puts them, and entries put
 * together by hand with RawEntry, whose sizes, offsets and flag bytes can be set freely. Both
 * kinds end up as bytes that go through a SpanReader into parse(); parsed() demands success, while
 * parse_error() turns either outcome into text to compare. One test replaces the SpanReader with
 * FailingReader to see how a read error surfaces, and the last one looks at the description that
 * needs no input at all.
 */
#include "term/terminfo/parser/compiled.hpp"

#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <zolt/test.hpp>

#include "platform/text.hpp"
#include "terminfo_files.hpp"

namespace zolt::test::compiled_tests {

namespace {

using terminfo_files::RawEntry;
using terminfo_files::TempDir;

Result<TermInfo, std::string> parse_bytes(std::string_view bytes) {
  SpanReader in(bytes);
  return parse(in);
}

// For input that must parse: a failure goes to panic_here with the parser's own message, so
// callers can use the result without checking it.
TermInfo parsed(std::string_view bytes) {
  auto r = parse_bytes(bytes);
  if (!r) panic_here("parse failed: " + r.error());
  return std::move(r).value();
}

// Success comes back as "<parsed>", so a single string comparison covers both outcomes, and bytes
// that parse unexpectedly show up in the assertion as that word.
std::string parse_error(std::string_view bytes) {
  auto r = parse_bytes(bytes);
  return r ? std::string("<parsed>") : r.error();
}

TermInfo compiled_by_tic(std::string_view name, std::string_view source) {
  const TempDir dir;
  terminfo_files::tic(dir, source);
  // tic files an entry under the first letter of its name, so "zt-basic" is read from z/zt-basic
  // below the temporary directory. The name must therefore match the first alias in the source.
  return parsed(
      terminfo_files::read_file(dir.path() / name.substr(0, 1) / name));
}

// A reader that returns one byte per call and then fails, as a disk can.
class FailingReader final : public ByteReader {
 public:
  // Takes the string by value and keeps it, because the caller passes a temporary substring that
  // is gone before parse() runs.
  explicit FailingReader(std::string bytes) : bytes_(std::move(bytes)) {}
  IoResult<std::size_t> read(std::span<unsigned char> buf) override {
    // Tested before the empty buffer, so once the bytes are used up even a zero-length read fails.
    // Exhaustion is reported as EIO and not as a read of 0 bytes, which would look like an
    // ordinary end of file.
    if (pos_ == bytes_.size()) return Err{IoError::from_errno(EIO)};
    if (buf.empty()) return std::size_t{0};
    buf[0] = static_cast<unsigned char>(bytes_[pos_++]);
    // One byte whatever the buffer's size, so a field of several bytes is filled only if the
    // parser keeps reading after a short read.
    return std::size_t{1};
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

ZOLT_TEST(descriptions_compiled_by_tic_read_back) {
  const TermInfo info =
      compiled_by_tic("zt-basic",
                      "zt-basic|zt|zolt test terminal,\n"
                      "\tam, xenl,\n"
                      "\tcolors#8, cols#80, it#8,\n"
                      "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,"
                      " sgr0=\\E[m, op=\\E[39;49m,\n"
                      "\tel=\\E[K, bel=^G, kf63=\\EOz,"
                      " cbt=\\E[Z,\n");
  ZOLT_ASSERT(info.names == std::vector<std::string>(
                                {"zt-basic", "zt", "zolt test terminal"}));
  // The sizes are checked along with the values: they catch a capability that appears at a
  // position the source never set.
  ZOLT_ASSERT_EQ(info.bools.size(), 2u);
  ZOLT_ASSERT(info.bools.at("am") && info.bools.at("xenl"));
  ZOLT_ASSERT_EQ(info.numbers.size(), 3u);
  ZOLT_ASSERT_EQ(info.numbers.at("colors"), 8u);
  ZOLT_ASSERT_EQ(info.numbers.at("cols"), 80u);
  ZOLT_ASSERT_EQ(info.numbers.at("it"), 8u);
  // Parameter codes such as %p1%d are stored as written; the parser decodes the file and does not
  // expand them.
  ZOLT_ASSERT_EQ(info.strings.at("setaf"), "\x1b[3%p1%dm");
  ZOLT_ASSERT_EQ(info.strings.at("setab"), "\x1b[4%p1%dm");
  ZOLT_ASSERT_EQ(info.strings.at("sgr0"), "\x1b[m");
  ZOLT_ASSERT_EQ(info.strings.at("op"), "\x1b[39;49m");
  ZOLT_ASSERT_EQ(info.strings.at("cbt"), "\x1b[Z", "the first position");
  // These positions are keyed by their long names.
  ZOLT_ASSERT_EQ(info.strings.at("clr_eol"), "\x1b[K");
  ZOLT_ASSERT_EQ(info.strings.at("bell"), "\x07");
  ZOLT_ASSERT_EQ(info.strings.at("key_f63"), "\x1bOz");
  ZOLT_ASSERT(!info.strings.contains("el") && !info.strings.contains("bel"));
  // Eight strings in the source, eight keys: a position is stored under its short or its long
  // name, not under both.
  ZOLT_ASSERT_EQ(info.strings.size(), 8u);
}

// Every short name of the tables, written into a description, comes back
// at the position the compiler gave it: the tables agree with ncurses on
// where each capability lives. tic leaves out the obsolete termcap-derived
// positions, which only hand-made files reach.
ZOLT_TEST(every_named_position_round_trips_through_tic) {
  std::string source = "zt-all|every capability,\n";
  // Left out of the source and again when the strings are compared, so whatever tic stores for
  // these four cannot upset the final count.
  std::set<std::string> bools, skipped{"acsc", "meml", "memu", "box1"};
  for (const std::string_view name : BOOL_NAMES) {
    if (name.starts_with("OT")) continue;
    source += "\t" + std::string(name) + ",\n";
    bools.emplace(name);
  }
  for (std::size_t i = 0; i < NUMBER_NAMES.size(); ++i) {
    if (NUMBER_NAMES[i].starts_with("OT")) continue;
    // The value is derived from the position, so a name in the wrong slot reads back a wrong
    // number: position 0 gets 100, position 5 gets 105. The strings below do the same with "v0",
    // "v5" and so on.
    source += "\t" + std::string(NUMBER_NAMES[i]) + "#" +
              std::to_string(i + 100) + ",\n";
  }
  std::size_t strings = 0;
  for (std::size_t i = 0; i < STRING_NAMES.size(); ++i) {
    const std::string name(STRING_NAMES[i]);
    if (name == "_" || name.starts_with("OT") || skipped.contains(name)) {
      continue;
    }
    source += "\t" + name + "=v" + std::to_string(i) + ",\n";
    ++strings;
  }
  const TermInfo info = compiled_by_tic("zt-all", source);

  // Equal sizes together with the lookups below make the two sets equal: nothing is missing and
  // nothing extra was read.
  ZOLT_ASSERT_EQ(info.bools.size(), bools.size());
  for (const auto& name : bools) ZOLT_ASSERT(info.bools.contains(name), name);
  for (std::size_t i = 0; i < NUMBER_NAMES.size(); ++i) {
    if (NUMBER_NAMES[i].starts_with("OT")) continue;
    const auto n = info.numbers.find(std::string(NUMBER_NAMES[i]));
    ZOLT_ASSERT(n != info.numbers.end(), NUMBER_NAMES[i]);
    ZOLT_ASSERT_EQ(n->second, i + 100, NUMBER_NAMES[i]);
  }
  std::size_t found = 0;
  for (std::size_t i = 0; i < STRING_NAMES.size(); ++i) {
    const auto s = info.strings.find(std::string(STRING_NAMES[i]));
    // A name that is not found is passed over here, which covers the "_" placeholders and the
    // names never written. A written name that got lost is noticed only by the count after the
    // loop.
    if (s == info.strings.end() || skipped.contains(s->first)) continue;
    ZOLT_ASSERT_EQ(s->second, "v" + std::to_string(i), STRING_NAMES[i]);
    ++found;
  }
  ZOLT_ASSERT_EQ(found, strings);
}

ZOLT_TEST(long_names_stand_for_the_placeholder_positions) {
  std::size_t placeholders = 0;
  for (std::size_t i = 0; i < STRING_NAMES.size(); ++i) {
    if (STRING_NAMES[i] == "_") ++placeholders;
  }
  // The count and the last names pin the size and order of the tables; an entry added or dropped
  // in the middle would shift each later capability by one position.
  ZOLT_ASSERT_EQ(placeholders, 124u);
  ZOLT_ASSERT_EQ(STRING_LONG_NAMES[6], "clr_eol");
  ZOLT_ASSERT_EQ(STRING_NAMES.back(), "box1");
  ZOLT_ASSERT_EQ(BOOL_NAMES.back(), "OTxr");
  ZOLT_ASSERT_EQ(NUMBER_NAMES.back(), "OTkn");

  RawEntry e;
  // Seven offsets, positions 0 to 6, absent except for the last, so the one string read back must
  // come from position 6.
  e.offsets.assign(7, 0xFFFF);
  e.offsets[6] = 0;
  // The explicit length keeps the closing NUL in the table; built from the literal alone, the
  // string would stop before it.
  e.table = std::string("\x1b[K\0", 4);
  const TermInfo info = parsed(e.bytes());
  ZOLT_ASSERT_EQ(info.strings.size(), 1u);
  ZOLT_ASSERT_EQ(info.strings.at("clr_eol"), "\x1b[K");
}

ZOLT_TEST(cancelled_and_absent_capabilities) {
  const TermInfo info = compiled_by_tic("zt-cancel",
                                        "zt-cancel|cancelled,\n"
                                        "\tsgr0@, colors@, setaf=\\E[31m,\n");
  ZOLT_ASSERT_EQ(info.strings.at("sgr0"), "", "a cancelled string is empty");
  ZOLT_ASSERT(!info.strings.contains("setab"));
  // A cancelled number (0xFFFE) counts as absent, like 0xFFFF.
  ZOLT_ASSERT(!info.numbers.contains("colors"));

  RawEntry e;
  e.bools = {1, 0, 2};  // only 1 means present
  // Positions 0, 1 and 2 are cols, it and lines. 0xFFFF drops out, while 0 is a real value and
  // must stay, which leaves two numbers.
  e.numbers = {80, 0xFFFF, 0};
  // Cancelled, absent and present in turn: cbt is kept as an empty string, the second position
  // gets no key at all, and cr reads from the start of the table.
  e.offsets = {0xFFFE, 0xFFFF, 0};
  e.table = std::string("\r\0", 2);
  const TermInfo raw = parsed(e.bytes());
  ZOLT_ASSERT_EQ(raw.bools.size(), 1u);
  ZOLT_ASSERT(raw.bools.contains("bw"));
  ZOLT_ASSERT_EQ(raw.numbers.size(), 2u);
  ZOLT_ASSERT_EQ(raw.numbers.at("cols"), 80u);
  ZOLT_ASSERT_EQ(raw.numbers.at("lines"), 0u);
  ZOLT_ASSERT_EQ(raw.strings.size(), 2u);
  ZOLT_ASSERT_EQ(raw.strings.at("cbt"), "");
  ZOLT_ASSERT_EQ(raw.strings.at("cr"), "\r");
}

ZOLT_TEST(numbers_in_the_32_bit_form) {
  // tic switches to 32-bit numbers once a value exceeds 32767, so these colors force that form for
  // the whole entry, including the small lines#24.
  const TermInfo info = compiled_by_tic(
      "zt-wide",
      "zt-wide|wide numbers,\n\tcolors#0x1000000, pairs#0x10000, lines#24,\n");
  ZOLT_ASSERT_EQ(info.numbers.at("colors"), 16777216u);
  ZOLT_ASSERT_EQ(info.numbers.at("pairs"), 65536u);
  ZOLT_ASSERT_EQ(info.numbers.at("lines"), 24u);
  // The compiler writes absent numbers of this form with all bits set.
  ZOLT_ASSERT(!info.numbers.contains("cols"));

  RawEntry e;
  e.magic = 01036;
  // The 16-bit markers keep their meaning in the wide form: 0xFFFF and 0xFFFE are dropped although
  // four bytes could hold them as values. 0x10000 is the first value above them and reads as
  // 65536.
  e.numbers = {0xFFFF, 0xFFFFFFFF, 0x10000, 0xFFFE};
  const TermInfo raw = parsed(e.bytes());
  ZOLT_ASSERT(!raw.numbers.contains("cols"));
  ZOLT_ASSERT(!raw.numbers.contains("it"), "all ones: absent");
  ZOLT_ASSERT_EQ(raw.numbers.at("lines"), 65536u);
  ZOLT_ASSERT(!raw.numbers.contains("lm"), "0xFFFE: cancelled");
}

ZOLT_TEST(a_padding_byte_evens_out_the_names_and_booleans) {
  // Names of 3 or 4 bytes with their NUL, one or two booleans: the numbers
  // are read right only when the padding byte is skipped exactly when the
  // sum is odd.
  for (const std::string_view names : {"ab", "abc"}) {
    // The four sums are 3+1=4 and 4+2=6, with no padding, and 3+2=5 and 4+1=5, with one byte. A
    // parser that got any of them wrong would read the numbers one byte off, and cols would not be
    // 80.
    for (std::size_t bools = 1; bools <= 2; ++bools) {
      RawEntry e;
      e.names = names;
      e.bools.assign(bools, 1);
      e.numbers = {80, 24};
      const TermInfo info = parsed(e.bytes());
      ZOLT_ASSERT_EQ(info.numbers.at("cols"), 80u, names);
      ZOLT_ASSERT_EQ(info.numbers.at("it"), 24u, names);
      ZOLT_ASSERT_EQ(info.bools.size(), bools);
    }
  }
}

ZOLT_TEST(the_position_tables_bound_the_counts) {
  // The largest counts accepted, 44 booleans, 39 numbers and 414 strings; the rows below each go
  // one over. All offsets are 0, since several capabilities may share the same bytes of the table.
  RawEntry full;
  full.bools.assign(44, 1);
  full.numbers.assign(39, 7);
  full.offsets.assign(414, 0);
  full.table = std::string("x\0", 2);
  const TermInfo info = parsed(full.bytes());
  ZOLT_ASSERT_EQ(info.bools.size(), 44u);
  ZOLT_ASSERT(info.bools.contains("OTxr"));
  ZOLT_ASSERT_EQ(info.numbers.at("OTkn"), 7u);
  ZOLT_ASSERT_EQ(info.strings.size(), 414u);
  ZOLT_ASSERT_EQ(info.strings.at("box1"), "x");
  ZOLT_ASSERT_EQ(info.strings.at("user9"), "x");

  struct Case {
    std::size_t bools, numbers, offsets;
    std::string_view message;
  };
  const Case cases[] = {
      {45, 0, 0, "incompatible file: more booleans than expected"},
      {0, 40, 0, "incompatible file: more numbers than expected"},
      {0, 0, 415, "incompatible file: more string offsets than expected"},
  };
  // The loop must bind by reference: the row number comes from the element's address within the
  // array, which a copy would not have.
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    RawEntry e;
    e.bools.assign(c.bools, 1);
    e.numbers.assign(c.numbers, 1);
    e.offsets.assign(c.offsets, 0xFFFF);
    ZOLT_ASSERT_EQ(parse_error(e.bytes()), c.message, row);
  }
}

ZOLT_TEST(minus_one_is_an_empty_section) {
  RawEntry e;
  // These fields replace the counts written into the header. -1 is the one negative size allowed
  // and stands for nothing stored, so the names still read normally.
  e.bool_count = -1;
  e.number_count = -1;
  e.offset_count = -1;
  e.table_size = -1;
  const TermInfo info = parsed(e.bytes());
  ZOLT_ASSERT(info.bools.empty() && info.numbers.empty() &&
              info.strings.empty());
  ZOLT_ASSERT_EQ(info.names, std::vector<std::string>({"zt", "zolt test"}));
}

ZOLT_TEST(malformed_files_fail_with_their_message) {
  // Starts from a small valid entry, applies one change and returns the bytes, so each row differs
  // from a good file only in what it names.
  auto with = [](auto change) {
    RawEntry e;
    e.numbers = {80};
    e.offsets = {0};
    e.table = std::string("\x1b[Z\0", 4);
    change(e);
    return e.bytes();
  };
  const std::string good = with([](RawEntry&) {});
  struct Case {
    std::string bytes;
    // Compared whole, so these rows fix the exact wording, down to the two spaces in "be  >= -1"
    // and the magic number printed in octal: 0x021A appears as 1032.
    std::string_view message;
  };
  const Case cases[] = {
      {"\x7f"
       "ELF\x02\x01\x01",
       "invalid magic number, found 42577"},
      {with([](RawEntry& e) { e.magic = 0x021A; }),
       "invalid magic number, found 1032"},
      {with([](RawEntry& e) { e.table_size = -2; }),
       "incompatible file: length fields must be  >= -1"},
      // All five sizes are read before any is judged.
      {with([](RawEntry& e) {
         e.names_size = 0;
         e.table_size = -32768;
       }),
       "incompatible file: length fields must be  >= -1"},
      {with([](RawEntry& e) {
         // Both sizes are wrong, and the names must be the ones reported: their size is judged
         // before the count of booleans.
         e.names_size = 0;
         e.bool_count = 45;
       }),
       "incompatible file: names field must be at least 1 byte wide"},
      {with([](RawEntry& e) { e.names = "zt|\xff"; }), "input not utf-8"},
      {with([](RawEntry& e) { e.names_size = 2; }),
       "incompatible file: missing null terminator for names section"},
      {with([](RawEntry& e) { e.table = "abc"; }),
       "invalid file: missing NUL in string_table"},
      {with([](RawEntry& e) { e.offsets = {4}; }),
       "invalid file: missing NUL in string_table"},
      // Past the table, and a table shorter than its size says: a lying
      // file, read as malformed rather than past its end.
      {with([](RawEntry& e) { e.offsets = {5}; }),
       "invalid file: string offset past the end of string_table"},
      {with([](RawEntry& e) { e.offsets = {0xFFFD}; }),
       "invalid file: string offset past the end of string_table"},
      {with([](RawEntry& e) { e.table_size = 5; }),
       "invalid file: string_table shorter than declared"},
      {"", "unexpected end of file"},
      {"\x1a", "unexpected end of file"},
      {good.substr(0, 11), "unexpected end of file"},
      {good.substr(0, 12 + 2), "end of file"},              // inside the names
      {good.substr(0, 12 + 14), "unexpected end of file"},  // the number
      {good.substr(0, good.size() - 1),
       "invalid file: string_table shorter than declared"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(parse_error(c.bytes), c.message,
                   zolt::test::quoted(c.bytes));
  }
  // The unchanged entry has to parse; otherwise the rows above could fail for a reason other than
  // their change.
  ZOLT_ASSERT_EQ(parse_error(good), "<parsed>");
}

ZOLT_TEST(truncation_at_a_single_byte_field_is_end_of_file) {
  RawEntry e;
  e.names = "abc";  // 4 bytes with the NUL; one boolean makes it odd
  e.bools = {1};
  e.numbers = {80};
  const std::string bytes = e.bytes();
  // The first cut falls just before the boolean, the second just before the padding byte. Running
  // out at a field of one byte gives "end of file", whereas a missing header field or number gives
  // "unexpected end of file".
  ZOLT_ASSERT_EQ(parse_error(bytes.substr(0, 12 + 4)), "end of file");
  ZOLT_ASSERT_EQ(parse_error(bytes.substr(0, 12 + 5)), "end of file",
                 "the padding byte");
}

ZOLT_TEST(read_errors_end_the_parse_with_their_text) {
  RawEntry e;
  e.numbers = {80};
  // The header takes 12 bytes, so 20 bytes leave the reader failing inside the names, after the
  // sizes were read successfully.
  FailingReader in(e.bytes().substr(0, 20));
  auto r = parse(in);
  ZOLT_ASSERT(!r);
  // The system's error text must come through unchanged, not replaced by one of the parser's
  // end-of-file messages.
  ZOLT_ASSERT_EQ(r.error(), IoError::from_errno(EIO).describe());
}

ZOLT_TEST(the_built_in_description_has_eight_ansi_colours) {
  const TermInfo info = msys_terminfo();
  ZOLT_ASSERT_EQ(info.names, std::vector<std::string>({"cygwin"}));
  ZOLT_ASSERT(info.bools.empty());
  // Exact sizes again, so a capability added to the built-in description has to be added here too.
  // With 8 colours the parameter runs from 0 to 7: setaf with 1 expands to "\x1b[31m".
  ZOLT_ASSERT_EQ(info.numbers.size(), 1u);
  ZOLT_ASSERT_EQ(info.numbers.at("colors"), 8u);
  ZOLT_ASSERT_EQ(info.strings.size(), 4u);
  ZOLT_ASSERT_EQ(info.strings.at("sgr0"), "\x1b[0m");
  ZOLT_ASSERT_EQ(info.strings.at("bold"), "\x1b[1m");
  ZOLT_ASSERT_EQ(info.strings.at("setaf"), "\x1b[3%p1%dm");
  ZOLT_ASSERT_EQ(info.strings.at("setab"), "\x1b[4%p1%dm");
}

}  // namespace zolt::test::compiled_tests
