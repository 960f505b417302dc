// The machine's terminfo database as the reference: every entry the parser
// reads must hold what ncurses' own tools read from the same file, and the
// colours it selects must be the bytes `tput setaf N` sends.
//
// Compared: the names, "colors", and every string capability, by position
// and value ("setaf", "setab", "sgr0" and "op" among them); short names
// where the parser keys by them, long names where it keys by those.
// Differences on purpose, left out:
// - A cancelled string is kept, empty; for ncurses it is absent. tput is
//   not asked about such a "setaf".
// - Padding ("$<5>") is sent as written; tput turns it into a delay.
// - infocmp sorts the pairs of "acsc"; they are compared sorted.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <zolt/test.hpp>

#include "ncurses_tools.hpp"
#include "platform/text.hpp"
#include "term/terminfo/parm.hpp"
#include "term/terminfo/parser/compiled.hpp"
#include "term/terminfo/terminfo.hpp"

namespace zolt::test::corpus_tests {

namespace {

namespace tools = ncurses_tools;

std::string text(std::string_view bytes) { return zolt::test::quoted(bytes); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names,
            std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One string capability: its name and bytes ("" when cancelled).
struct StringCap {
  std::string name;
  std::string value;
  bool operator==(const StringCap&) const = default;
};

// What `infocmp -1 -x -s d` shows: capabilities in file order.
struct Reference {
  std::string file;
  std::vector<std::string> names;
  std::optional<long> colors;
  std::vector<StringCap> strings;
};

Reference read_infocmp(std::string_view out) {
  Reference ref;
  bool names_seen = false;
  while (!out.empty()) {
    const std::size_t eol = out.find('\n');
    std::string_view line = out.substr(0, eol);
    out.remove_prefix(eol == std::string_view::npos ? out.size() : eol + 1);
    if (line.starts_with("#\tReconstructed via infocmp from file: ")) {
      ref.file = line.substr(line.find(": ") + 2);
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    if (line.back() == ',') line.remove_suffix(1);
    if (!names_seen) {
      names_seen = true;
      ref.names = tools::parse_infocmp(std::string(line) + ",\n").names;
      continue;
    }
    line.remove_prefix(1);  // the tab
    const std::size_t mark = line.find_first_of("=#@");
    if (mark == std::string_view::npos) continue;  // a boolean
    const std::string name(line.substr(0, mark));
    std::string value(line.substr(mark + 1));
    if (line[mark] == '#') {
      if (name == "colors") ref.colors = std::strtol(value.c_str(), nullptr, 0);
    } else if (line[mark] == '@') {
      // Every boolean and number name is known; an unknown one is a string.
      if (!listed(BOOL_NAMES, name) && !listed(NUMBER_NAMES, name)) {
        ref.strings.push_back({name, ""});
      }
    } else {
      // tic reads "^" after "%" as the operator, never a control character.
      for (std::size_t at = value.find("%^"); at != std::string::npos;
           at = value.find("%^", at + 3)) {
        value.insert(at + 1, "\\");
      }
      ref.strings.push_back({name, tools::unescape(value)});
    }
  }
  return ref;
}

std::string sorted_pairs(std::string acsc) {
  if (acsc.size() % 2 != 0) return acsc;
  std::vector<std::string> pairs;
  for (std::size_t i = 0; i < acsc.size(); i += 2) {
    pairs.push_back(acsc.substr(i, 2));
  }
  std::sort(pairs.begin(), pairs.end());
  acsc.clear();
  for (const auto& p : pairs) acsc += p;
  return acsc;
}

std::string without_padding(std::string bytes) {
  for (std::size_t at = bytes.find("$<"); at != std::string::npos;
       at = bytes.find("$<", at)) {
    const std::size_t end = bytes.find('>', at);
    if (end == std::string::npos) break;
    bytes.erase(at, end + 1 - at);
  }
  return bytes;
}

// The parser's strings in file order, with their positions.
std::vector<std::pair<std::size_t, std::string>> strings_in_order(
    const TermInfo& info) {
  std::vector<std::pair<std::size_t, std::string>> out;
  for (std::size_t i = 0; i < STRING_NAMES.size(); ++i) {
    const std::string key(STRING_NAMES[i] == "_" ? STRING_LONG_NAMES[i]
                                                 : STRING_NAMES[i]);
    if (const auto s = info.strings.find(key); s != info.strings.end()) {
      out.emplace_back(i, s->second);
    }
  }
  return out;
}

class Corpus {
 public:
  explicit Corpus(std::string dir) : dir_(std::move(dir)) {
    env_.terminfo_dirs = dir_;
  }

  // Checks every entry, then one entry per distinct "setaf" against tput;
  // with `long_names`, also the long name of every string position.
  std::size_t check(bool long_names) {
    const auto names = tools::entry_names(dir_);
    for (const std::string& name : names) check_entry(name, long_names);
    for (const auto& [setaf, name] : setaf_entries_) check_setaf(setaf, name);
    return names.size();
  }

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void problem(std::string_view name, std::string what) {
    problems_.push_back(std::string(name) + ": " + what);
  }

  std::optional<std::string> infocmp(const std::string& name,
                                     std::vector<std::string> flags) {
    flags.insert(flags.begin(), "infocmp");
    flags.push_back(name);
    const auto out = tools::run_program(flags, {"TERMINFO=" + dir_}, "");
    if (!out || out->status != 0) return std::nullopt;
    return out->out;
  }

  void check_entry(const std::string& name, bool long_names) {
    const auto path = get_dbpath_for_term(name, env_);
    if (!path) return problem(name, "not found");
    const auto loaded = TermInfo::from_path(*path);
    if (!loaded) return problem(name, "does not parse");
    const TermInfo& info = loaded.value();
    const auto out = infocmp(name, {"-1", "-x", "-s", "d"});
    if (!out) return problem(name, "infocmp failed");
    const Reference ref = read_infocmp(*out);
    if (ref.file != *path) return problem(name, "infocmp read " + ref.file);

    if (info.names != ref.names) problem(name, "names differ");
    const auto colors = info.numbers.find("colors");
    const bool ours = colors != info.numbers.end();
    if (ref.colors ? !ours || colors->second != *ref.colors : ours) {
      problem(name, "colors differ");
    }
    compare_strings(name, strings_in_order(info), ref.strings);
    if (long_names) check_long_names(name, strings_in_order(info));
    if (const auto setaf = info.strings.find("setaf");
        setaf != info.strings.end() && !setaf->second.empty()) {
      setaf_entries_.emplace(setaf->second, name);
    }
  }

  // infocmp lists the strings in file order and then the extended ones,
  // which the parser does not read.
  void compare_strings(
      const std::string& name,
      const std::vector<std::pair<std::size_t, std::string>>& ours,
      const std::vector<StringCap>& ref) {
    if (ours.size() > ref.size()) {
      return problem(name, std::to_string(ours.size()) + " strings, infocmp " +
                               std::to_string(ref.size()));
    }
    for (std::size_t k = 0; k < ours.size(); ++k) {
      const auto& [position, value] = ours[k];
      const std::string_view short_name = STRING_NAMES[position];
      // A placeholder position keeps its short name out of the tables.
      const bool named_right = short_name == "_"
                                   ? !listed(STRING_NAMES, ref[k].name)
                                   : short_name == ref[k].name;
      const bool same = short_name == "acsc"
                            ? sorted_pairs(value) == sorted_pairs(ref[k].value)
                            : value == ref[k].value;
      if (!named_right || !same) {
        problem(name, "position " + std::to_string(position) + " " +
                          std::string(short_name) + " " + text(value) +
                          ", infocmp " + ref[k].name + " " +
                          text(ref[k].value));
      }
    }
    for (std::size_t k = ours.size(); k < ref.size(); ++k) {
      if (listed(STRING_NAMES, ref[k].name)) {
        problem(name, ref[k].name + " only in infocmp");
      }
    }
  }

  // infocmp sorts long names alphabetically: the sets must agree.
  void check_long_names(
      const std::string& name,
      const std::vector<std::pair<std::size_t, std::string>>& ours) {
    const auto out = infocmp(name, {"-1", "-L"});
    if (!out) return problem(name, "infocmp -L failed");
    std::set<std::string> expected, shown;
    for (const auto& [position, value] : ours) {
      if (!value.empty()) expected.emplace(STRING_LONG_NAMES[position]);
    }
    for (const StringCap& cap : read_infocmp(*out).strings) {
      if (!cap.value.empty()) shown.insert(cap.name);
    }
    if (expected != shown) problem(name, "long names differ");
  }

  void check_setaf(const std::string& setaf, const std::string& name) {
    for (Param color = 0; color < 16; ++color) {
      Variables vars;
      const Param params[] = {color};
      const auto ours = expand(setaf, params, vars);
      const auto ref = tools::run_program(
          {"tput", "-T", name, "setaf", std::to_string(color)},
          {"TERMINFO=" + dir_}, "");
      const std::string what = "setaf " + std::to_string(color) + " ";
      // A string without parameters leaves tput the colour as one more
      // capability name, which it rejects (status 4) after the string.
      const bool takes_colour = setaf.find("%p") != std::string::npos;
      if (!ref || (ref->status != 0 && (takes_colour || ref->status != 4))) {
        return problem(name, what + "tput failed");
      }
      if (!ours) return problem(name, what + "fails: " + ours.error());
      if (without_padding(ours.value()) != ref->out) {
        return problem(name,
                       what + text(ours.value()) + ", tput " + text(ref->out));
      }
    }
  }

  std::string dir_;
  TermEnv env_;
  std::vector<std::string> problems_;
  std::map<std::string, std::string> setaf_entries_;
};

// The build checks that the tools and the database are there, and ignores
// the test, saying what is missing, when they are not (tests/CMakeLists.txt).
void check_corpus(const std::string& dir, bool long_names) {
  ZOLT_ASSERT(std::filesystem::is_directory(dir), dir);
  ZOLT_ASSERT(tools::on_path("infocmp") && tools::on_path("tput"));
  Corpus corpus(dir);
  const std::size_t checked = corpus.check(long_names);
  ZOLT_ASSERT(checked > 0, dir);
  std::string report;
  for (std::size_t i = 0; i < corpus.problems().size() && i < 30; ++i) {
    report += "\n  " + corpus.problems()[i];
  }
  ZOLT_ASSERT(corpus.problems().empty(),
              std::to_string(corpus.problems().size()) + " problems in " +
                  std::to_string(checked) + " entries of " + dir + report);
}

}  // namespace

// The base database comes with every system that has one at all
// (ncurses-base), the extra one with ncurses-term.
#ifndef ZOLT_TESTS_BASE_TERMINFO_MISSING
ZOLT_TEST(the_base_database_reads_as_ncurses_reads_it) {
#else
ZOLT_TEST(the_base_database_reads_as_ncurses_reads_it,
          zolt::test::ignore(ZOLT_TESTS_BASE_TERMINFO_MISSING)) {
#endif
  check_corpus("/lib/terminfo", true);
}

#ifndef ZOLT_TESTS_EXTRA_TERMINFO_MISSING
ZOLT_TEST(the_extra_database_reads_as_ncurses_reads_it) {
#else
ZOLT_TEST(the_extra_database_reads_as_ncurses_reads_it,
          zolt::test::ignore(ZOLT_TESTS_EXTRA_TERMINFO_MISSING)) {
#endif
  check_corpus("/usr/share/terminfo", false);
}

}  // namespace zolt::test::corpus_tests
