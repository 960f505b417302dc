/*
 * Parses arguments against a table of options and lays out the rows of the help text. getopts
 * walks the arguments once and files each value under the index of its option in the table, with
 * everything else going to the free list; Matches then answers lookups by name through that same
 * index. The table is borrowed, not copied, so it must outlive the Matches and keep its order.
 * format_option_rows is independent of parsing and uses the same table to build and wrap one entry
 * per option.
 */
#include "config/getopts.hpp"

#include <cstddef>
#include <utility>

#include "platform/text.hpp"

namespace zolt::test {

namespace {

// Descriptions start after 24 characters and hold up to 54, so a wrapped line ends by column 78.
constexpr std::size_t DESC_COLUMN = 24;
constexpr std::size_t DESC_WIDTH = 54;

// Bytes of the UTF-8 character starting at s[i]. A byte that does not start
// a well-formed sequence counts as a character of its own, so that any
// argument can still be walked and named in a message.
std::size_t char_len(std::string_view s, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and defeat the range
  // tests below.
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
  }
  // A sequence cut off by the end of the text counts as a single byte, which also keeps the loop
  // below inside the view.
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    const auto x = static_cast<unsigned char>(s[i + k]);
    // Continuation bytes have the top bits 10. C3 A9 is thus one character of two bytes, while C3
    // followed by `x` counts C3 alone.
    if ((x & 0xC0) != 0x80) return 1;
  }
  return n;
}

std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  // Ends for any input because char_len is never 0. It counts characters, not bytes, so that
  // padding and wrapping hold for non-ASCII text.
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) ++count;
  return count;
}

// Options without a short (or long) name hold an empty one, which must never
// match: "--=x" names no option.
int find_short(const OptionTable& table, std::string_view name) {
  if (name.empty()) return -1;
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (table[k].short_name == name) return static_cast<int>(k);
  }
  return -1;
}

int find_long(const OptionTable& table, std::string_view name) {
  if (name.empty()) return -1;
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (table[k].long_name == name) return static_cast<int>(k);
  }
  return -1;
}

std::string unrecognized(std::string_view name) {
  return "Unrecognized option: '" + std::string(name) + "'";
}

std::string missing_argument(std::string_view name) {
  return "Argument to option '" + std::string(name) + "' missing";
}

// Greedy filling, one input line at a time: blank input lines vanish and a
// word longer than the width gets a line of its own rather than being cut.
std::vector<std::string> wrap_description(std::string_view desc) {
  constexpr std::string_view SPACE = " \t\n\v\f\r";
  desc = trim_whitespace(desc);
  if (desc.empty()) return {};

  std::vector<std::string> rows;
  std::size_t line_start = 0;
  // For the last line line_end is desc.size(), so line_start becomes size + 1 and the loop stops.
  while (line_start <= desc.size()) {
    std::size_t line_end = desc.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = desc.size();
    const std::string_view line =
        desc.substr(line_start, line_end - line_start);

    std::string row;
    std::size_t row_chars = 0;
    std::size_t pos = 0;
    while (true) {
      // Skipping all leading whitespace drops the indentation inside a description, so `auto   =
      // colorize` comes out with single spaces.
      pos = line.find_first_not_of(SPACE, pos);
      if (pos == std::string_view::npos) break;
      std::size_t end = line.find_first_of(SPACE, pos);
      if (end == std::string_view::npos) end = line.size();
      const std::string_view word = line.substr(pos, end - pos);
      const std::size_t word_chars = char_count(word);
      if (row.empty()) {
        row = word;
        row_chars = word_chars;
      } else if (row_chars + 1 + word_chars <= DESC_WIDTH) {
        row += ' ';
        row += word;
        row_chars += 1 + word_chars;
      } else {
        rows.push_back(std::move(row));
        row = word;
        row_chars = word_chars;
      }
      pos = end;
    }
    if (!row.empty()) rows.push_back(std::move(row));
    line_start = line_end + 1;
  }
  return rows;
}

std::string format_row(const OptGroup& opt) {
  std::string row = "    ";
  if (!opt.short_name.empty()) {
    row += '-';
    row += opt.short_name;
    row += opt.long_name.empty() ? " " : ", ";
  } else {
    // As wide as `-q, `, so that long names line up whether or not there is a short one.
    row += "    ";
  }
  if (!opt.long_name.empty()) {
    row += "--";
    row += opt.long_name;
    row += ' ';
  }
  if (opt.kind != OptKind::Flag) row += opt.hint;

  const std::string separator = "\n" + std::string(DESC_COLUMN, ' ');
  const std::size_t width = char_count(row);
  // A left part that reaches the column moves the description to the next line. `--quiet` with its
  // short name takes 16 characters and gets 8 of padding; `--include-ignored` takes 26 and breaks;
  // `-Z unstable-options` takes 23 and keeps one space.
  if (width >= DESC_COLUMN) {
    row += separator;
  } else {
    row.append(DESC_COLUMN - width, ' ');
  }
  const std::vector<std::string> lines = wrap_description(opt.desc);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) row += separator;
    row += lines[k];
  }
  return row;
}

}  // namespace

int Matches::index_of(std::string_view name) const {
  // Default-constructed Matches have no table, and every lookup on them finds nothing.
  if (table_ == nullptr) return -1;
  const int k = find_short(*table_, name);
  return k >= 0 ? k : find_long(*table_, name);
}

bool Matches::opt_present(std::string_view name) const {
  const int k = index_of(name);
  // Each occurrence stores an entry, an empty string in the case of a flag, so a non-empty list
  // means the option was given.
  return k >= 0 && !values_[static_cast<std::size_t>(k)].empty();
}

std::optional<std::string> Matches::opt_str(std::string_view name) const {
  const int k = index_of(name);
  if (k < 0) return std::nullopt;
  const auto& values = values_[static_cast<std::size_t>(k)];
  if (values.empty()) return std::nullopt;
  // The first value is the only one for kinds other than Multi, since getopts rejects their
  // repeats.
  return values.front();
}

std::vector<std::string> Matches::opt_strs(std::string_view name) const {
  const int k = index_of(name);
  if (k < 0) return {};
  return values_[static_cast<std::size_t>(k)];
}

Result<Matches, std::string> getopts(const OptionTable& table,
                                     const std::vector<std::string>& args) {
  Matches m;
  m.table_ = &table;
  // One list per table row, so values_[k] belongs to table[k].
  m.values_.resize(table.size());

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone `-` are too short to be options and count as free.
    if (arg.size() < 2 || arg[0] != '-') {
      m.free_.push_back(arg);
      continue;
    }
    // Must be tested before the long form, which would take it for an option with an empty name.
    // The marker itself is dropped and all that follows is free, dashes or not.
    if (arg == "--") {
      m.free_.insert(m.free_.end(),
                     args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     args.end());
      break;
    }

    // A value-taking option without an attached value takes the next
    // argument, whatever it looks like.
    const auto take_next = [&](std::size_t id) {
      if (i + 1 >= args.size()) return false;
      // Advancing i makes the outer loop skip the value. `--logfile --list` therefore stores
      // `--list` as the path and does not list.
      m.values_[id].push_back(args[++i]);
      return true;
    };

    if (arg[1] == '-') {
      const std::string_view body = std::string_view(arg).substr(2);
      // Only the first `=` separates: `--skip=a=b` gives the value `a=b`, and `--skip=` gives an
      // empty value rather than taking the next argument.
      const std::size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      // A name of one character is looked up as a short name, so `--q` equals `-q`.
      const int found = char_count(name) == 1 ? find_short(table, name)
                                              : find_long(table, name);
      if (found < 0) return Err{unrecognized(name)};
      const auto id = static_cast<std::size_t>(found);
      if (table[id].kind == OptKind::Flag) {
        if (eq != std::string_view::npos) {
          return Err{"Option '" + std::string(name) +
                     "' does not take an argument"};
        }
        m.values_[id].emplace_back();
      } else if (eq != std::string_view::npos) {
        m.values_[id].emplace_back(body.substr(eq + 1));
      } else if (!take_next(id)) {
        return Err{missing_argument(name)};
      }
      continue;
    }

    const std::string_view group = arg;
    std::size_t j = 1;
    while (j < group.size()) {
      // Steps by whole characters, so an unknown non-ASCII letter is reported intact and not as
      // one broken byte.
      const std::string_view ch = group.substr(j, char_len(group, j));
      const int found = find_short(table, ch);
      if (found < 0) return Err{unrecognized(ch)};
      const auto id = static_cast<std::size_t>(found);
      j += ch.size();
      if (table[id].kind == OptKind::Flag) {
        m.values_[id].emplace_back();
        continue;
      }
      // A value-taking option ends the group: the rest of the argument is its value, or the next
      // argument if nothing is left. `-qZunstable-options` sets q and then gives Z its value.
      if (j < group.size()) {
        m.values_[id].emplace_back(group.substr(j));
      } else if (!take_next(id)) {
        return Err{missing_argument(ch)};
      }
      break;
    }
  }

  // Checked after the walk, so an unknown option anywhere is reported before a repeat. Both
  // spellings share one index, which makes `-q --quiet` a repeat too.
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (table[k].kind != OptKind::Multi && m.values_[k].size() > 1) {
      const std::string& name =
          table[k].long_name.empty() ? table[k].short_name : table[k].long_name;
      return Err{"Option '" + name + "' given more than once"};
    }
  }
  return m;
}

std::string format_option_rows(const OptionTable& table) {
  std::string out;
  for (std::size_t k = 0; k < table.size(); ++k) {
    // Newlines go between rows only, so the text ends without one.
    if (k > 0) out += '\n';
    out += format_row(table[k]);
  }
  return out;
}

}  // namespace zolt::test
