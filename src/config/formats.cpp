/*
 * Derives the lookup of a format by name, and the texts that list the formats, from the FORMATS
 * table, so that a new row appears in each of them in table order.
 */
#include "config/formats.hpp"

#include <algorithm>

namespace zolt::test {

std::optional<OutputFormat> format_named(std::string_view name) {
  for (const FormatTraits& f : FORMATS) {
    if (f.name == name) return f.format;
  }
  return std::nullopt;
}

std::string format_names_in_words() {
  std::string text;
  for (std::size_t i = 0; i < std::size(FORMATS); ++i) {
    // The separator goes before each name but the first: with four rows, i = 1 and 2 get ", " and
    // i = 3 gets " or ".
    if (i > 0) text += i + 1 == std::size(FORMATS) ? " or " : ", ";
    text += FORMATS[i].name;
  }
  return text;
}

std::string format_names_hint() {
  std::string text;
  for (const FormatTraits& f : FORMATS) {
    if (!text.empty()) text += '|';
    text += f.name;
  }
  return text;
}

std::string format_help_lines() {
  std::size_t width = 0;
  for (const FormatTraits& f : FORMATS) width = std::max(width, f.name.size());
  std::string text;
  for (std::size_t i = 0; i < std::size(FORMATS); ++i) {
    const FormatTraits& f = FORMATS[i];
    text += "\n            ";
    text += f.name;
    // Pads to the longest name so the equals signs line up: "json" gets two spaces beside
    // "pretty".
    text.append(width - f.name.size(), ' ');
    text += " = ";
    text += f.help;
    if (i + 1 < std::size(FORMATS)) text += ';';
  }
  return text;
}

}  // namespace zolt::test
