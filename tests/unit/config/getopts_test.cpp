#include "config/getopts.hpp"

#include <string>
#include <utility>
#include <vector>

#include "zolt/test.hpp"

namespace config::getopts_tests {

using zolt::test::format_option_rows;
using zolt::test::getopts;
using zolt::test::OptGroup;
using zolt::test::OptionTable;
using zolt::test::OptKind;

namespace {

// The repetition check visits options in this order: "quiet" comes before
// "list" and "exact".
OptionTable table() {
  return {
      {"h", "help", "", "", OptKind::Flag},
      {"q", "quiet", "", "", OptKind::Flag},
      {"", "format", "FMT", "", OptKind::Option},
      {"", "skip", "FILTER", "", OptKind::Multi},
      {"Z", "", "unstable-options", "", OptKind::Option},
      {"", "list", "", "", OptKind::Flag},
      {"", "exact", "", "", OptKind::Flag},
      {"\xC3\xA9", "accent", "", "", OptKind::Flag},  // é
  };
}

using Values = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct Case {
  std::vector<std::string> args;
  std::string error;  // the expected message; empty when the parse succeeds
  std::vector<std::string> free;
  // The options that occur: flags with no values, others with theirs.
  Values present;
};

std::string show(const std::vector<std::string>& v) {
  std::string s = "[";
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0) s += ", ";
    s += "\"" + v[k] + "\"";
  }
  return s + "]";
}

const Case CASES[] = {
    {{}, "", {}, {}},
    {{"a", "", "-", "b"}, "", {"a", "", "-", "b"}, {}},
    {{"--list"}, "", {}, {{"list", {}}}},
    {{"--format", "json"}, "", {}, {{"format", {"json"}}}},
    {{"--format=json"}, "", {}, {{"format", {"json"}}}},
    {{"--format="}, "", {}, {{"format", {""}}}},
    {{"--format=a=b"}, "", {}, {{"format", {"a=b"}}}},
    {{"--format", "--list"}, "", {}, {{"format", {"--list"}}}},
    {{"--format", "--"}, "", {}, {{"format", {"--"}}}},
    {{"--format"}, "Argument to option 'format' missing", {}, {}},
    {{"--h"}, "", {}, {{"help", {}}}},
    {{"--Z=unstable-options"}, "", {}, {{"Z", {"unstable-options"}}}},
    {{"--Z", "x"}, "", {}, {{"Z", {"x"}}}},
    {{"--Z"}, "Argument to option 'Z' missing", {}, {}},
    {{"-Zunstable-options"}, "", {}, {{"Z", {"unstable-options"}}}},
    {{"-Z", "-q"}, "", {}, {{"Z", {"-q"}}}},
    {{"-Z"}, "Argument to option 'Z' missing", {}, {}},
    {{"-qZ", "x"}, "", {}, {{"quiet", {}}, {"Z", {"x"}}}},
    {{"-qZ"}, "Argument to option 'Z' missing", {}, {}},
    {{"-qZhq"}, "", {}, {{"quiet", {}}, {"Z", {"hq"}}}},
    {{"-qh", "x"}, "", {"x"}, {{"help", {}}, {"quiet", {}}}},
    {{"-qx"}, "Unrecognized option: 'x'", {}, {}},
    {{"-xq"}, "Unrecognized option: 'x'", {}, {}},
    {{"-5"}, "Unrecognized option: '5'", {}, {}},
    {{"-q="}, "Unrecognized option: '='", {}, {}},
    {{"--frobnicate"}, "Unrecognized option: 'frobnicate'", {}, {}},
    {{"--frobnicate=1"}, "Unrecognized option: 'frobnicate'", {}, {}},
    {{"--Quiet"}, "Unrecognized option: 'Quiet'", {}, {}},
    {{"--qui"}, "Unrecognized option: 'qui'", {}, {}},
    {{"--=x"}, "Unrecognized option: ''", {}, {}},
    {{"---"}, "Unrecognized option: '-'", {}, {}},
    {{"--quiet=x"}, "Option 'quiet' does not take an argument", {}, {}},
    {{"--q=1"}, "Option 'q' does not take an argument", {}, {}},
    {{"--help=1"}, "Option 'help' does not take an argument", {}, {}},
    {{"--list="}, "Option 'list' does not take an argument", {}, {}},
    {{"a", "--", "--list", "b"}, "", {"a", "--list", "b"}, {}},
    {{"--", "--", "-q"}, "", {"--", "-q"}, {}},
    {{"--skip", "a", "--skip=b", "--skip", "c"},
     "",
     {},
     {{"skip", {"a", "b", "c"}}}},
    {{"x", "--list", "y", "-q", "z"},
     "",
     {"x", "y", "z"},
     {{"quiet", {}}, {"list", {}}}},
    // Characters, not bytes: é is two bytes and one short name.
    {{"-\xC3\xA9q"}, "", {}, {{"quiet", {}}, {"accent", {}}}},
    {{"--\xC3\xA9"}, "", {}, {{"accent", {}}}},
    {{"-q\xC3\xBC"}, "Unrecognized option: '\xC3\xBC'", {}, {}},
    {{"-Z\xC3\xA9"}, "", {}, {{"Z", {"\xC3\xA9"}}}},
    // Repetitions are looked for after every argument was read, in table
    // order, and by the option's own name.
    {{"--exact", "--exact"}, "Option 'exact' given more than once", {}, {}},
    {{"-h", "--help"}, "Option 'help' given more than once", {}, {}},
    {{"-q", "--quiet"}, "Option 'quiet' given more than once", {}, {}},
    {{"-qq"}, "Option 'quiet' given more than once", {}, {}},
    {{"-Za", "-Zb"}, "Option 'Z' given more than once", {}, {}},
    {{"--format", "a", "--format=b"},
     "Option 'format' given more than once",
     {},
     {}},
    {{"--list", "--list", "-q", "-q"},
     "Option 'quiet' given more than once",
     {},
     {}},
    {{"--exact", "--exact", "--bogus"}, "Unrecognized option: 'bogus'", {}, {}},
    {{"--exact", "--exact", "--format"},
     "Argument to option 'format' missing",
     {},
     {}},
};

}  // namespace

// Long options as "--name value" or "--name=value" (a value may start with
// "-"); short ones grouped ("-qh"), an option among them taking the rest of
// the group or else the next argument as its value; a short name also as
// "--x". Names are whole characters. "--" ends the options; "-" and "" are
// free arguments, which may come between options. A flag takes no value, and
// only a multi option may be given more than once.
ZOLT_TEST(parses_long_and_short_options_values_and_free_arguments) {
  const OptionTable t = table();
  for (const Case& c : CASES) {
    const std::string label = "args " + show(c.args);
    auto r = getopts(t, c.args);
    if (!c.error.empty()) {
      ZOLT_ASSERT(!r, label);
      ZOLT_ASSERT_EQ(r.error(), c.error, label);
      continue;
    }
    ZOLT_ASSERT(static_cast<bool>(r), label + ": " + (r ? "" : r.error()));
    const auto& m = r.value();
    ZOLT_ASSERT_EQ(show(m.free()), show(c.free), label);
    for (const OptGroup& opt : t) {
      const std::string& name =
          opt.long_name.empty() ? opt.short_name : opt.long_name;
      const std::vector<std::string>* expected = nullptr;
      for (const auto& [n, values] : c.present) {
        if (n == name) expected = &values;
      }
      ZOLT_ASSERT_EQ(m.opt_present(name), expected != nullptr,
                     label + ", option " + name);
      if (opt.kind != OptKind::Flag) {
        const std::vector<std::string> none;
        ZOLT_ASSERT_EQ(show(m.opt_strs(name)),
                       show(expected != nullptr ? *expected : none),
                       label + ", option " + name);
      }
    }
  }
}

ZOLT_TEST(short_and_long_names_reach_the_same_option) {
  const OptionTable t = table();
  auto r = getopts(t, {"-q", "--format", "a"});
  ZOLT_ASSERT(static_cast<bool>(r));
  ZOLT_ASSERT(r.value().opt_present("q"));
  ZOLT_ASSERT(r.value().opt_present("quiet"));
  ZOLT_ASSERT(!r.value().opt_present("h"));
  ZOLT_ASSERT(!r.value().opt_present("help"));
  ZOLT_ASSERT_EQ(r.value().opt_str("format"), std::optional<std::string>("a"));
  ZOLT_ASSERT(!r.value().opt_str("Z").has_value());
  ZOLT_ASSERT(!r.value().opt_present("undeclared"));
  ZOLT_ASSERT(!r.value().opt_present(""));
}

ZOLT_TEST(opt_str_gives_the_first_value_of_a_repeatable_option) {
  const OptionTable t = table();
  auto r = getopts(t, {"--skip", "a", "--skip", "b"});
  ZOLT_ASSERT(static_cast<bool>(r));
  ZOLT_ASSERT_EQ(r.value().opt_str("skip"), std::optional<std::string>("a"));
}

namespace {

struct RowCase {
  OptGroup opt;
  std::string row;
};

const std::string DESC_INDENT(24, ' ');

const RowCase ROWS[] = {
    // Short and long names, flags and options, padding to column 25.
    {{"", "ab", "", "desc", OptKind::Flag}, "        --ab            desc"},
    {{"x", "", "", "desc", OptKind::Flag}, "    -x                  desc"},
    {{"x", "ex", "", "desc", OptKind::Flag}, "    -x, --ex            desc"},
    {{"x", "", "VAL", "desc", OptKind::Option}, "    -x VAL              desc"},
    {{"x", "ex", "VAL", "desc", OptKind::Option},
     "    -x, --ex VAL        desc"},
    {{"", "ex", "V", "desc", OptKind::Multi}, "        --ex V          desc"},
    // A flag shows no hint even when it has one.
    {{"", "ex", "V", "desc", OptKind::Flag}, "        --ex            desc"},
    // 23 characters get one space; 24 and more go to the next line, with
    // the long name's space kept.
    {{"", "abcdefghijkl", "", "d", OptKind::Flag}, "        --abcdefghijkl  d"},
    {{"", "abcdefghijklm", "", "d", OptKind::Flag},
     "        --abcdefghijklm \n" + DESC_INDENT + "d"},
    {{"", "abcdefghijk", "XY", "d", OptKind::Option},
     "        --abcdefghijk XY\n" + DESC_INDENT + "d"},
    // No description: the padding alone.
    {{"", "ab", "", "", OptKind::Flag}, "        --ab            "},
    {{"", "ab", "", " \n  \n ", OptKind::Flag}, "        --ab            "},
    // Wrapping at 54: a line of exactly 54 stays whole, one more breaks.
    {{"", "ab", "", "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee ffff",
      OptKind::Flag},
     "        --ab            "
     "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee ffff"},
    {{"", "ab", "", "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffff",
      OptKind::Flag},
     "        --ab            "
     "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee\n" +
         DESC_INDENT + "fffff"},
    // A word longer than a line gets a line of its own, uncut.
    {{"", "ab", "", "a " + std::string(60, 'b') + " c", OptKind::Flag},
     "        --ab            a\n" + DESC_INDENT + std::string(60, 'b') + "\n" +
         DESC_INDENT + "c"},
    {{"", "ab", "", std::string(60, 'b'), OptKind::Flag},
     "        --ab            " + std::string(60, 'b')},
    // Indentation, repeated blanks, blank lines and CR LF breaks vanish;
    // each input line starts a new output line.
    {{"", "ab", "", "  one   two\n\n\t    three\r\nfour\t\tfive  ",
      OptKind::Flag},
     "        --ab            one two\n" + DESC_INDENT + "three\n" + DESC_INDENT +
         "four five"},
};

}  // namespace

ZOLT_TEST(lays_out_one_row_per_option) {
  for (const RowCase& c : ROWS) {
    ZOLT_ASSERT_EQ(format_option_rows({c.opt}), c.row,
                   "option --" + c.opt.long_name + " -" + c.opt.short_name +
                       " desc \"" + c.opt.desc + "\"");
  }
}

ZOLT_TEST(separates_rows_with_single_line_breaks) {
  const OptionTable t = {
      {"", "ab", "", "one", OptKind::Flag},
      {"", "cd", "", "two", OptKind::Flag},
  };
  ZOLT_ASSERT_EQ(format_option_rows(t),
                 std::string("        --ab            one\n"
                             "        --cd            two"));
  ZOLT_ASSERT_EQ(format_option_rows({}), std::string());
}

ZOLT_TEST(counts_characters_not_bytes_when_laying_out) {
  // "é" is two bytes: the row is 20 characters (22 bytes) and gets four
  // spaces of padding.
  const OptionTable t = {
      {"", "caf\xC3\xA9-caf\xC3\xA9", "", "d", OptKind::Flag},
  };
  ZOLT_ASSERT_EQ(format_option_rows(t),
                 std::string("        --caf\xC3\xA9-caf\xC3\xA9     d"));
}

}  // namespace config::getopts_tests
