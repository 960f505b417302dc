// Terminfo files for the terminal tests: a temporary directory removed
// with its contents, descriptions compiled there by `tic` from source text
// the test writes, and hand-made compiled files, valid or not.
#ifndef ZOLT_TESTS_UNIT_TERM_TERMINFO_FILES_HPP_
#define ZOLT_TESTS_UNIT_TERM_TERMINFO_FILES_HPP_

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ncurses_tools.hpp"
#include "platform/panic.hpp"

namespace zolt::test::terminfo_files {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zolt-term-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      panic_here("cannot create a temporary directory");
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path,
                       std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) panic_here("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compiles terminfo `source` with tic into `dir` (letter subdirectories).
inline void tic(const TempDir& dir, std::string_view source) {
  const auto src = dir.path() / "source.ti";
  write_file(src, source);
  const auto r = ncurses_tools::run_program(
      {"tic", "-o", dir.str(), src.string()}, {}, "");
  if (!r || r->status != 0)
    panic_here("tic failed on:\n" + std::string(source));
  std::filesystem::remove(src);
}

// A compiled file laid out field by field. Counts in the header follow the
// fields unless overridden; the padding byte is written when the actual
// names size plus boolean count is odd.
struct RawEntry {
  std::uint16_t magic = 0432;
  std::string names = "zt|zolt test";  // the NUL is added
  std::vector<std::uint8_t> bools;
  std::vector<std::uint32_t> numbers;
  std::vector<std::uint16_t> offsets;
  std::string table;
  std::optional<std::int16_t> names_size, bool_count, number_count,
      offset_count, table_size;

  std::string bytes() const {
    std::string out;
    auto u16 = [&](std::uint32_t v) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    };
    auto count = [&](std::optional<std::int16_t> given, std::size_t actual) {
      u16(given ? static_cast<std::uint16_t>(*given)
                : static_cast<std::uint16_t>(actual));
    };
    u16(magic);
    count(names_size, names.size() + 1);
    count(bool_count, bools.size());
    count(number_count, numbers.size());
    count(offset_count, offsets.size());
    count(table_size, table.size());
    out += names;
    out += '\0';
    for (const std::uint8_t b : bools) out += static_cast<char>(b);
    if ((names.size() + 1 + bools.size()) % 2 != 0) out += '\0';
    for (const std::uint32_t n : numbers) {
      u16(n);
      if (magic == 01036) u16(n >> 16);
    }
    for (const std::uint16_t o : offsets) u16(o);
    out += table;
    return out;
  }
};

}  // namespace zolt::test::terminfo_files

#endif  // ZOLT_TESTS_UNIT_TERM_TERMINFO_FILES_HPP_
