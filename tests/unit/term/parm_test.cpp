#include "term/terminfo/parm.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <zolt/test.hpp>

#include "ncurses_tools.hpp"
#include "platform/text.hpp"

namespace zolt::test::parm_tests {

namespace {

constexpr Param MIN = std::numeric_limits<Param>::min();
constexpr Param MAX = std::numeric_limits<Param>::max();

// One expansion and what it must give: the bytes, or the error text.
struct Case {
  std::string_view cap;
  std::vector<Param> params;
  std::string out;
  std::string error = {};
};

std::string show(const Result<std::string, std::string>& r) {
  return r ? "bytes " + zolt::test::quoted(r.value())
           : "error " + zolt::test::quoted(r.error());
}

void check(const Case& c) {
  Variables vars;
  const auto r = expand(c.cap, c.params, vars);
  const std::string want = c.error.empty()
                               ? "bytes " + zolt::test::quoted(c.out)
                               : "error " + zolt::test::quoted(c.error);
  ZOLT_ASSERT_EQ(show(r), want, "capability " + zolt::test::quoted(c.cap));
}

Case fails(std::string_view cap, std::vector<Param> params, std::string e) {
  return Case{cap, std::move(params), "", std::move(e)};
}

}  // namespace

// "%pN" pushes a parameter and "%{N}" a constant; "%d", "%x", "%o" and
// "%c" pop and print with printf's flags, width and precision ("%:" lets a
// "-" or "+" flag follow); arithmetic pops two and pushes one; "%?...%t...
// %e...%;" branches on a popped value; "%i" adds one to the first two
// parameters. A malformed string fails with its reason.
ZOLT_TEST(expands_parameters_arithmetic_and_conditionals) {
  const Case cases[] = {
      {"%p1%d", {42}, "42"},
      {"%p1%03d", {5}, "  5"},
      {"%p1%.3d", {5}, "005"},
      {"%p1%:-4d", {5}, "5   "},
      {"%p1%:+.3d", {5}, "+05"},
      {"%p1%#x", {255}, "0xff"},
      {"%p1%#o", {8}, "010"},
      {"%p1%c", {0}, "\x80"},
      {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
      {"%p1%p2%+%d", {3, 4}, "7"},
      {"%{7}%{2}%-%d", {}, "5"},
      {"%{7}%{2}%m%d", {}, "1"},
      {"%p1%{2}%<%t1%e2%;", {1}, "1"},
      {"%p1%{2}%<%t1%e2%;", {5}, "2"},
      {"%{0}%{5}%-%!%d", {}, "1"},
      {"%{0}%{5}%-%t1%;", {}, "1"},
      {"%i%p1%d%p2%d", {0, 0}, "11"},
      {"%'x'%c", {}, "x"},
      {"%p1%p2%-5d", {9, 3}, "5d"},
      {"%{12", {}, ""},
      fails("%{-1}", {}, "bad int constant"),
      fails("%Pa", {}, "stack is empty"),
      fails("%P1", {1}, "bad variable name in %P"),
      fails("%'xy", {}, "malformed character constant"),
      fails("%p1%s", {1}, "non-number on stack with %s"),
      fails("%p1%l", {1}, "a non-str was used with %l"),
      fails("%z", {}, "unrecognized format option z"),
      fails("%-5d", {}, "stack is empty"),
  };
  for (const Case& c : cases) check(c);
}

ZOLT_TEST(every_error_text) {
  const Case cases[] = {
      fails("%c", {}, "stack is empty"),
      fails("%p1%+", {1}, "stack is empty"),
      fails("%t", {}, "stack is empty"),
      fails("%!", {}, "stack is empty"),
      fails("%d", {}, "stack is empty"),
      fails("%:5d", {}, "stack is empty"),
      fails("%l", {}, "stack is empty"),
      fails("%gA%s", {}, "non-number on stack with %s"),
      fails("%p1%:-s", {1}, "non-number on stack with %s"),
      fails("%px", {}, "bad param number"),
      fails("%p0", {}, "bad param number"),
      fails("%PA%P!", {}, "stack is empty"),
      fails("%P!", {1}, "bad variable name in %P"),
      fails("%g[", {}, "bad variable name in %g"),
      fails("%{2147483648}", {}, "int constant too large"),
      fails("%{+1}", {}, "bad int constant"),
      fails("%{1 }", {}, "bad int constant"),
      fails("%:5+d", {}, "invalid format specifier"),
      fails("%.1.2d", {}, "invalid format specifier"),
      fails("%p1%:q", {1}, "invalid format specifier"),
      fails("%:65536d", {}, "format width overflow"),
      fails("%.65536d", {}, "format precision overflow"),
      fails("%:99999999999999999999999d", {}, "format width overflow"),
      // The byte is shown as the character of its code point, in UTF-8.
      fails("%\xe9", {}, "unrecognized format option \xc3\xa9"),
      fails(std::string_view("%\0", 2), {},
            std::string("unrecognized format option \0", 28)),
      // An error discards what was already written.
      fails("abc%p1%dxyz%Q", {7}, "unrecognized format option Q"),
  };
  for (const Case& c : cases) check(c);
}

ZOLT_TEST(arithmetic_wraps_and_never_traps) {
  const Case cases[] = {
      {"%p1%p2%+%d", {MAX, 1}, "-2147483648"},
      {"%p1%p2%-%d", {MIN, 1}, "2147483647"},
      {"%p1%p2%*%d", {65536, 65536}, "0"},
      {"%p1%p2%/%d", {-7, 2}, "-3"},
      {"%p1%p2%m%d", {-7, 2}, "-1"},
      {"%p1%p2%m%d", {7, -2}, "1"},
      // Division and remainder by zero give 0; the one overflowing quotient
      // wraps.
      {"%p1%{0}%/%d", {5}, "0"},
      {"%p1%{0}%m%d", {5}, "0"},
      {"%p1%p2%/%d", {MIN, -1}, "-2147483648"},
      {"%p1%p2%m%d", {MIN, -1}, "0"},
      {"%p1%~%d", {0}, "-1"},
      {"%p1%p2%&%d%p1%p2%|%d%p1%p2%^%d", {12, 10}, "8146"},
      {"%i%p1%d", {MAX}, "-2147483648"},
      {"%{2147483647}%d", {}, "2147483647"},
      {"%{0000000000002}%d", {}, "2"},
      {"%'\xff'%d", {}, "255"},
  };
  for (const Case& c : cases) check(c);
}

ZOLT_TEST(comparisons_and_truth) {
  const Case cases[] = {
      {"%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d", {3, 3}, "100"},
      {"%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d", {-1, 3}, "010"},
      // %A, %O and %! count only positive values as true; %t any non-zero.
      {"%p1%p2%A%d", {1, 2}, "1"},
      {"%p1%p2%A%d", {1, -2}, "0"},
      {"%p1%p2%O%d", {-1, 0}, "0"},
      {"%p1%p2%O%d", {-1, 3}, "1"},
      {"%p1%!%d", {-3}, "1"},
      {"%p1%!%d", {3}, "0"},
      {"%p1%tT%eF%;", {-3}, "T"},
      {"%p1%tT%eF%;", {0}, "F"},
  };
  for (const Case& c : cases) check(c);
}

ZOLT_TEST(conditionals_skip_nested_parts_whole) {
  // A "%e" or "%;" inside a nested conditional of a skipped part must not
  // end the skip.
  const std::string_view nested = "%?%p1%t[%?%p2%tA%eB%;]%e{%?%p2%tC%eD%;}%;.";
  const Case cases[] = {
      {nested, {1, 1}, "[A]."},
      {nested, {1, 0}, "[B]."},
      {nested, {0, 1}, "{C}."},
      {nested, {0, 0}, "{D}."},
      // else-if chains: a later "%e" ends a skipped then-part, never an
      // else-part.
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;!", {1}, "one!"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;!", {2}, "two!"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;!", {3}, "other!"},
      // Skipped bytes are not interpreted, errors included.
      {"%?%{0}%t%z%Q%p0%;ok", {}, "ok"},
      {"%?%{1}%tok%e%z%;", {}, "ok"},
      // "%%" in a skipped part is an escaped percent sign.
      {"%?%{0}%t%%;x%;y", {}, "y"},
      // "%?" and "%;" do nothing on their own, and a conditional left open
      // at the end is not an error.
      {"%?%;%;%?x", {}, "x"},
      {"%?%{0}%tnever", {}, ""},
  };
  for (const Case& c : cases) check(c);
}

ZOLT_TEST(parameters_variables_and_constants) {
  const Case cases[] = {
      // Only the first nine parameters count; missing ones are 0.
      {"%p9%d%p2%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "92"},
      {"%p3%d", {1}, "0"},
      {"%i%i%p1%d%p2%d%p3%d", {1, 1, 1}, "331"},
      // Static and dynamic variables are distinct, and start at 0.
      {"%p1%PA%p2%Pa%gA%d%ga%d%gB%d", {4, 5}, "450"},
      {"%'%'%c%'''%c", {}, "%'"},
      {"%{65}%c%{321}%c", {}, "AA"},
      {"%%%%", {}, "%%"},
      // After an operation that leaves the scanner where it was, bytes are
      // literal again.
      {"%p1%p2%+5%d", {1, 2}, "53"},
      {"%?;%;?", {}, ";?"},
      // Every literal byte passes through, NUL and high bytes included.
      {std::string_view("a\0\xff\x1b", 4), {}, std::string("a\0\xff\x1b", 4)},
  };
  for (const Case& c : cases) check(c);

  Variables vars;
  const Param p[] = {7};
  ZOLT_ASSERT(expand("%p1%PZ%{9}%Pz", p, vars));
  ZOLT_ASSERT_EQ(vars.sta[25], 7);
  ZOLT_ASSERT_EQ(vars.dyn[25], 9);
  const auto again = expand("%gZ%gz%+%d", {}, vars);
  ZOLT_ASSERT_EQ(show(again), "bytes \"16\"", "the caller's set persists");
}

ZOLT_TEST(conversions_with_flags) {
  const Case cases[] = {
      {"%p1%d%p2%d", {-5, 0}, "-50"},
      {"%p1%.3d", {-5}, "-005"},
      {"%p1%:+d", {-5}, "-5"},
      {"%p1%:+.3d", {-5}, "-05"},
      {"%p1% d", {5}, " 5"},
      {"%p1% .3d", {5}, " 005"},
      {"%p1% d", {-5}, "-5"},
      {"%p1%:+ d", {5}, "+5"},
      {"%p1%5.2d|", {3}, "   03|"},
      {"%p1%:-5.2d|", {3}, "03   |"},
      {"%p1%:+-6d|", {42}, "+42   |"},
      {"%p1%o", {8}, "10"},
      {"%p1%.4o", {8}, "0010"},
      {"%p1%#.4o", {8}, "0010"},
      {"%p1%#o", {0}, "00"},
      {"%p1%o", {-1}, "37777777777"},
      {"%p1%x%p1%X", {-1}, "ffffffffFFFFFFFF"},
      {"%p1%#X", {255}, "0XFF"},
      {"%p1%#x", {0}, "0"},
      {"%p1%#.4x", {26}, "0x001a"},
      {"%p1%:#8x|", {26}, "    0x1a|"},
      {"%p1%d", {MIN}, "-2147483648"},
      {"%p1%:+d", {MIN}, "-2147483648"},
      {"%p1%00003d", {1}, "  1"},
  };
  for (const Case& c : cases) check(c);
}

ZOLT_TEST(widths_and_precisions_are_bounded) {
  Variables vars;
  const Param one[] = {1};
  const auto wide = expand("%p1%65535d", one, vars);
  ZOLT_ASSERT(wide);
  ZOLT_ASSERT_EQ(wide.value().size(), MAX_FORMAT_WIDTH);
  const auto precise = expand("%p1%.65535d", one, vars);
  ZOLT_ASSERT(precise);
  ZOLT_ASSERT_EQ(precise.value().size(), MAX_FORMAT_WIDTH);

  // Called directly, format refuses before it allocates anything.
  Flags huge;
  huge.width = std::numeric_limits<std::size_t>::max();
  ZOLT_ASSERT_EQ(show(format(1, FormatOp::Digit, huge)),
                 "error \"format width overflow\"");
  huge = Flags{};
  huge.precision = std::size_t{1} << 40;
  ZOLT_ASSERT_EQ(show(format(1, FormatOp::LowerHex, huge)),
                 "error \"format precision overflow\"");
}

ZOLT_TEST(format_op_letters) {
  ZOLT_ASSERT_EQ(format_op_from_char('d'), FormatOp::Digit);
  ZOLT_ASSERT_EQ(format_op_from_char('o'), FormatOp::Octal);
  ZOLT_ASSERT_EQ(format_op_from_char('x'), FormatOp::LowerHex);
  ZOLT_ASSERT_EQ(format_op_from_char('X'), FormatOp::UpperHex);
  ZOLT_ASSERT_EQ(format_op_from_char('s'), FormatOp::String);
  ZOLT_ASSERT(!format_op_from_char('D'));
  ZOLT_ASSERT(!format_op_from_char('c'));
}

// The colour strings of the real descriptions expand as ncurses' tput
// expands them, for colours 0 to 15, in every entry on the machine (about
// 400 with ncurses-term installed). Where this expansion differs from
// ncurses on purpose, no setaf reaches the difference: "%A", "%O" and "%!"
// count negative values as false (colours are never negative); a width with
// a leading zero ("%03d") pads with spaces, not zeros (no setaf has one);
// an empty stack, "%s", "%l" and unknown operations fail instead of giving
// 0 or being ignored (no setaf has them). Should a new entry reach one, the
// test names it.
// The build ignores the test, saying why, when the tools or both databases
// are missing (tests/CMakeLists.txt).
#ifndef ZOLT_TESTS_SETAF_REFERENCE_MISSING
ZOLT_TEST(setaf_expands_as_tput_does) {
#else
ZOLT_TEST(setaf_expands_as_tput_does,
          zolt::test::ignore(ZOLT_TESTS_SETAF_REFERENCE_MISSING)) {
#endif
  namespace nt = ncurses_tools;
  ZOLT_ASSERT(nt::on_path("tput") && nt::on_path("infocmp"));
  struct Entry {
    std::string dir;
    std::string name;
  };
  std::vector<Entry> entries;
  for (const char* dir : {"/lib/terminfo", "/usr/share/terminfo"}) {
    if (!std::filesystem::is_directory(dir)) {
      std::fprintf(stderr, "note: %s not installed; its entries not compared\n",
                   dir);
      continue;
    }
    for (std::string& name : nt::entry_names(dir)) {
      entries.push_back(Entry{dir, std::move(name)});
    }
  }

  // tput refuses an argument for a string that takes no parameter, and
  // prints it unexpanded then: ask without one.
  std::string with_color = "cols\n";
  std::string without = "cols\n";
  for (int color = 0; color < 16; ++color) {
    with_color += "setaf " + std::to_string(color) + "\ncols\n";
    without += "setaf\ncols\n";
  }

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> compared{0};
  std::mutex lock;
  std::vector<std::string> mismatches;
  const auto compare = [&](const Entry& e) -> std::string {
    const std::string terminfo = "TERMINFO=" + e.dir;
    const auto source =
        nt::run_program({"infocmp", "-1", "-x", e.name}, {terminfo}, "");
    if (!source || source->status != 0) return "infocmp failed";
    const auto desc = nt::parse_infocmp(source->out);
    const auto setaf = desc.strings.find("setaf");
    if (setaf == desc.strings.end()) return {};
    // One tput for all sixteen colours; "cols" between them prints a number
    // and a line feed, which marks where one expansion ends.
    const bool takes_color = setaf->second.find("%p") != std::string::npos;
    const auto tput = nt::run_program({"tput", "-T", e.name, "-S"}, {terminfo},
                                      takes_color ? with_color : without);
    if (!tput || tput->status != 0) return "tput failed";
    const std::size_t eol = tput->out.find('\n');
    if (eol == std::string::npos) return "tput printed no cols";
    const std::string separator = tput->out.substr(0, eol + 1);
    std::string_view rest = std::string_view(tput->out).substr(eol + 1);
    for (Param color = 0; color < 16; ++color) {
      Variables vars;
      const Param p[] = {color};
      const auto bytes = expand(setaf->second, p, vars);
      if (!bytes) return "expand failed: " + bytes.error();
      const std::string want = bytes.value() + separator;
      if (!rest.starts_with(want)) {
        const std::string_view got = rest.substr(0, rest.find(separator));
        return "setaf " + zolt::test::quoted(setaf->second) + " for colour " +
               std::to_string(color) + " gives " +
               zolt::test::quoted(bytes.value()) + ", tput " +
               zolt::test::quoted(got);
      }
      rest.remove_prefix(want.size());
    }
    ++compared;
    if (!rest.empty()) return "tput printed more: " + zolt::test::quoted(rest);
    return {};
  };
  const auto work = [&] {
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      std::string problem = compare(entries[i]);
      if (problem.empty()) continue;
      const std::lock_guard<std::mutex> guard(lock);
      mismatches.push_back(entries[i].dir + "/" + entries[i].name + ": " +
                           std::move(problem));
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(work);
  for (std::thread& t : workers) t.join();

  std::string report;
  for (std::size_t i = 0; i < mismatches.size() && i < 20; ++i) {
    report += "\n  " + mismatches[i];
  }
  ZOLT_ASSERT(mismatches.empty(),
              std::to_string(mismatches.size()) + " entries differ:" + report);
  ZOLT_ASSERT(compared.load() >= 10, "too few entries with setaf compared");
}

}  // namespace zolt::test::parm_tests
