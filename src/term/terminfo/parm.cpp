/*
 * Expands a parameterised capability string by running a small stack machine over it, one byte at
 * a time. expand feeds each byte to Machine::step, which picks the handler for the current State
 * and gets back the next State or an error; the first error ends the expansion and drops the
 * output. Operators pop operands from the stack and push results, and format turns a popped value
 * into text. Parameters are copied into the machine, but Variables is the caller's object, so
 * values stored by %P remain there after the call, even a failed one.
 */
#include "term/terminfo/parm.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace zolt::test {

namespace {

using Expanded = Result<std::string, std::string>;

// The field of a printf-style conversion ("%:-4.2d") being read.
enum class ConversionField { Flags, Width, Precision };

// Where the scanner is. Each byte moves it exactly once; there is no
// look-ahead, so an unfinished construct at the end simply stops.
struct State {
  // The starting state, and the one each finished construct returns to.
  struct Literal {};
  struct AfterPercent {};
  struct SetVariable {};
  struct GetVariable {};
  struct ParamDigit {};
  struct CharValue {};
  struct CharEnd {};
  // Holds the number read so far between the braces: "%{12}" goes from 0 to 1 to 12.
  struct IntLiteral {
    Param value;
  };
  struct Conversion {
    Flags flags;
    ConversionField field;
  };
  // Skipping a then-part or an else-part; depth counts the conditionals
  // opened inside the skipped text, which are skipped whole.
  struct SkipThen {
    std::size_t depth;
  };
  struct SkipThenPercent {
    std::size_t depth;
  };
  struct SkipElse {
    std::size_t depth;
  };
  struct SkipElsePercent {
    std::size_t depth;
  };
  std::variant<Literal, AfterPercent, SetVariable, GetVariable, ParamDigit,
               CharValue, CharEnd, IntLiteral, Conversion, SkipThen,
               SkipThenPercent, SkipElse, SkipElsePercent>
      value;
};

using Step = Result<State, std::string>;

constexpr std::string_view STACK_EMPTY = "stack is empty";

bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
std::size_t digit_value(unsigned char c) noexcept {
  return static_cast<std::size_t>(c - '0');
}

// The operands are reinterpreted as unsigned so that overflow wraps instead
// of being undefined.
Param wrap(std::uint32_t v) noexcept { return static_cast<Param>(v); }
// A negative value keeps its two's-complement pattern, so -1 becomes 0xFFFFFFFF; hexadecimal and
// octal conversions print that pattern.
std::uint32_t bits(Param v) noexcept { return static_cast<std::uint32_t>(v); }

// A zero divisor yields 0 rather than failing the whole expansion, and the
// one overflowing quotient wraps like the other operations.
Param divide(Param x, Param y) noexcept {
  if (y == 0) return 0;
  if (y == -1) return wrap(0u - bits(x));
  return x / y;
}
Param remainder(Param x, Param y) noexcept {
  // Any remainder by -1 is 0, and answering it here avoids the undefined division of the smallest
  // value.
  if (y == 0 || y == -1) return 0;
  return x % y;
}

// A byte shown as the character of its code point, so that an error text
// stays valid UTF-8 whatever the capability holds.
std::string byte_as_char(unsigned char c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // 0xE9 becomes the two bytes C3 A9.
  return {static_cast<char>(0xC0 | (c >> 6)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

std::string digits(std::uint32_t v, int base) {
  // The longest result needed here is a 32-bit value in octal, 11 digits, so the conversion cannot
  // run out of room.
  std::array<char, 16> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, base);
  return std::string(buf.data(), r.ptr);
}

std::string zero_padded(std::string text, std::size_t count) {
  if (text.size() < count) text.insert(0, count - text.size(), '0');
  return text;
}

// Holds what lasts through one expansion: parameters, operand stack and output. The scanner's
// position is kept outside, passed to step and returned from it. The Variables object is held by
// reference and must outlive the machine.
class Machine {
 public:
  Machine(std::size_t capacity, std::span<const Param> params, Variables& vars)
      : vars_(vars) {
    output_.reserve(capacity);
    // Missing parameters read as 0 and those past the ninth are ignored.
    for (std::size_t i = 0; i < params_.size() && i < params.size(); ++i) {
      params_[i] = params[i];
    }
  }

  Step step(const State& state, unsigned char c) {
    // Overload resolution picks the handler, so a new State alternative does not compile until it
    // has its own on().
    return std::visit([&](const auto& s) { return on(s, c); }, state.value);
  }

  std::string take_output() && { return std::move(output_); }

 private:
  static Step literal() { return State{State::Literal{}}; }
  static Step fail(std::string_view text) { return Err{std::string(text)}; }

  bool has(std::size_t n) const noexcept { return stack_.size() >= n; }
  // The stack must not be empty; callers check has() first.
  Param pop() {
    const Param v = stack_.back();
    stack_.pop_back();
    return v;
  }

  template <class Op>
  Step binary(Op op) {
    if (!has(2)) return fail(STACK_EMPTY);
    // The top of the stack is the right-hand operand: "%p1%p2%-" with 7 and 3 pops y = 3, then x =
    // 7, and pushes 4.
    const Param y = pop();
    const Param x = pop();
    stack_.push_back(op(x, y));
    return literal();
  }

  Step convert(FormatOp op, const Flags& flags) {
    if (!has(1)) return fail(STACK_EMPTY);
    // The width and precision limits are checked again inside format, whose error is passed on
    // unchanged.
    auto text = format(pop(), op, flags);
    if (!text) return Err{std::move(text).error()};
    output_ += text.value();
    return literal();
  }

  Step on(const State::Literal&, unsigned char c) {
    if (c == '%') return State{State::AfterPercent{}};
    output_.push_back(static_cast<char>(c));
    return literal();
  }

  Step on(const State::AfterPercent&, unsigned char c) {
    switch (c) {
      case '%':
        output_.push_back('%');
        return literal();
      case 'c': {
        if (!has(1)) return fail(STACK_EMPTY);
        const Param x = pop();
        // A NUL would end the string on a C terminal library's side; 0x80
        // is the conventional stand-in.
        output_.push_back(x == 0 ? '\x80' : static_cast<char>(bits(x) & 0xFF));
        return literal();
      }
      case 'p':
        return State{State::ParamDigit{}};
      case 'P':
        return State{State::SetVariable{}};
      case 'g':
        return State{State::GetVariable{}};
      case '\'':
        return State{State::CharValue{}};
      case '{':
        return State{State::IntLiteral{0}};
      case 'l':
        // Both outcomes are errors: the stack holds numbers only, so there is no string whose
        // length could be taken.
        return fail(has(1) ? "a non-str was used with %l" : STACK_EMPTY);
      case '+':
        return binary([](Param x, Param y) { return wrap(bits(x) + bits(y)); });
      case '-':
        return binary([](Param x, Param y) { return wrap(bits(x) - bits(y)); });
      case '*':
        return binary([](Param x, Param y) { return wrap(bits(x) * bits(y)); });
      case '/':
        return binary(divide);
      case 'm':
        return binary(remainder);
      case '&':
        return binary([](Param x, Param y) { return x & y; });
      case '|':
        return binary([](Param x, Param y) { return x | y; });
      case '^':
        return binary([](Param x, Param y) { return x ^ y; });
      case '=':
        return binary([](Param x, Param y) { return Param{x == y}; });
      case '<':
        return binary([](Param x, Param y) { return Param{x < y}; });
      case '>':
        return binary([](Param x, Param y) { return Param{x > y}; });
      // Logical operators count only positive values as true, unlike %t.
      case 'A':
        return binary([](Param x, Param y) { return Param{x > 0 && y > 0}; });
      case 'O':
        return binary([](Param x, Param y) { return Param{x > 0 || y > 0}; });
      case '!':
        if (!has(1)) return fail(STACK_EMPTY);
        // Follows the rule of %A and %O: -1 is not true, so this pushes 1, although %t would take
        // -1 as true.
        stack_.push_back(Param{pop() <= 0});
        return literal();
      case '~':
        if (!has(1)) return fail(STACK_EMPTY);
        stack_.push_back(~pop());
        return literal();
      case 'i':
        // Changes the machine's copies, not the caller's parameters, and affects only the %p that
        // come later: 0 and 0 are then pushed as 1 and 1. Each further %i adds one more.
        params_[0] = wrap(bits(params_[0]) + 1);
        params_[1] = wrap(bits(params_[1]) + 1);
        return literal();
      case 'd':
      case 'o':
      case 'x':
      case 'X':
      case 's':
        // The dereference relies on these five case labels being letters that format_op_from_char
        // accepts; keep the two lists in step.
        return convert(*format_op_from_char(static_cast<char>(c)), Flags{});
      case ':':
        // The colon makes room for flags that would otherwise be operators: "%-" subtracts, while
        // "%:-4d" aligns to the left.
        return State{State::Conversion{Flags{}, ConversionField::Flags}};
      case '#':
        return State{State::Conversion{Flags{.alternate = true}, ConversionField::Flags}};
      case ' ':
        return State{State::Conversion{Flags{.space = true}, ConversionField::Flags}};
      case '.':
        return State{State::Conversion{Flags{}, ConversionField::Precision}};
      case '?':
      case ';':
        // These do nothing in text that is being run, because the choice is made at %t. They
        // matter only to the skipping states, which use them to track nesting.
        return literal();
      case 't':
        if (!has(1)) return fail(STACK_EMPTY);
        // With "%?%p1%tA%eB%;" and a first parameter of 0, "A" is skipped and the %e returns to
        // literal text, giving "B".
        if (pop() == 0) return State{State::SkipThen{0}};
        return literal();
      case 'e':
        // Reaching %e while running means the then-part was taken, so everything up to the
        // matching %; is skipped.
        return State{State::SkipElse{0}};
      default:
        break;
    }
    if (is_digit(c)) {
      // The digit just read is already the first digit of the width, so the scan goes on in the
      // Width field.
      return State{
          State::Conversion{Flags{.width = digit_value(c)}, ConversionField::Width}};
    }
    return Err{"unrecognized format option " + byte_as_char(c)};
  }

  Step on(const State::ParamDigit&, unsigned char c) {
    // "%p0" names no parameter: an error like any other non-parameter.
    if (c < '1' || c > '9') return fail("bad param number");
    stack_.push_back(params_[digit_value(c) - 1]);
    return literal();
  }

  Step on(const State::SetVariable&, unsigned char c) {
    Param* slot = variable(c);
    if (slot == nullptr) return fail("bad variable name in %P");
    if (!has(1)) return fail(STACK_EMPTY);
    *slot = pop();
    return literal();
  }

  Step on(const State::GetVariable&, unsigned char c) {
    const Param* slot = variable(c);
    if (slot == nullptr) return fail("bad variable name in %g");
    stack_.push_back(*slot);
    return literal();
  }

  Step on(const State::CharValue&, unsigned char c) {
    // Any byte is accepted, even a quote or a percent sign: "%'%'" pushes 37. As c is unsigned,
    // the value is never negative.
    stack_.push_back(Param{c});
    return State{State::CharEnd{}};
  }

  Step on(const State::CharEnd&, unsigned char c) {
    if (c != '\'') return fail("malformed character constant");
    return literal();
  }

  Step on(const State::IntLiteral& s, unsigned char c) {
    if (c == '}') {
      // "%{}" has no digits and pushes 0. A minus sign is refused below, so a negative constant
      // has to be computed, for example by subtraction.
      stack_.push_back(s.value);
      return literal();
    }
    if (!is_digit(c)) return fail("bad int constant");
    // Computed in 64 bits so that a digit taking the number past Param's maximum is seen before
    // the value is narrowed.
    const std::int64_t v = std::int64_t{s.value} * 10 + (c - '0');
    if (v > std::numeric_limits<Param>::max()) {
      return fail("int constant too large");
    }
    return State{State::IntLiteral{static_cast<Param>(v)}};
  }

  // Reads "%:-6.3d" one byte at a time: "-" sets left_align, "6" the width, "." moves to the
  // precision, "3" sets it and "d" converts. The value 42 then gives "042" followed by three
  // spaces.
  Step on(const State::Conversion& s, unsigned char c) {
    if (const auto op = format_op_from_char(static_cast<char>(c))) {
      return convert(*op, s.flags);
    }
    State::Conversion next = s;
    Flags& f = next.flags;
    // Flags are accepted only ahead of the width and precision; a later one falls through to the
    // error at the end.
    if (s.field == ConversionField::Flags) {
      switch (c) {
        case '#':
          f.alternate = true;
          return State{next};
        case '-':
          f.left_align = true;
          return State{next};
        case '+':
          f.plus = true;
          return State{next};
        case ' ':
          f.space = true;
          return State{next};
        default:
          break;
      }
    }
    // A second "." is not accepted and also ends in the error below.
    if (c == '.' && s.field != ConversionField::Precision) {
      next.field = ConversionField::Precision;
      return State{next};
    }
    if (is_digit(c)) {
      // The bound stands in for overflow: well below the wrap, it also
      // keeps one conversion from asking for gigabytes of padding.
      switch (s.field) {
        case ConversionField::Flags:
          f.width = digit_value(c);
          next.field = ConversionField::Width;
          return State{next};
        case ConversionField::Width:
          f.width = f.width * 10 + digit_value(c);
          if (f.width > MAX_FORMAT_WIDTH) return fail("format width overflow");
          return State{next};
        case ConversionField::Precision:
          f.precision = f.precision * 10 + digit_value(c);
          if (f.precision > MAX_FORMAT_WIDTH) {
            return fail("format precision overflow");
          }
          return State{next};
      }
    }
    return fail("invalid format specifier");
  }

  // Bytes other than "%" and the one after it are skipped unseen, so "%%;"
  // inside a skipped part is an escaped percent sign followed by ";".
  Step on(const State::SkipThen& s, unsigned char c) {
    if (c == '%') return State{State::SkipThenPercent{s.depth}};
    return State{s};
  }

  Step on(const State::SkipThenPercent& s, unsigned char c) {
    switch (c) {
      case ';':
        if (s.depth == 0) return literal();
        return State{State::SkipThen{s.depth - 1}};
      case 'e':
        // Only an %e at depth 0 belongs to the conditional being skipped; one further in is part
        // of a nested conditional. What follows it may hold another condition and %t, which is how
        // else-if chains work.
        if (s.depth == 0) return literal();
        return State{State::SkipThen{s.depth}};
      case '?':
        return State{State::SkipThen{s.depth + 1}};
      default:
        return State{State::SkipThen{s.depth}};
    }
  }

  Step on(const State::SkipElse& s, unsigned char c) {
    if (c == '%') return State{State::SkipElsePercent{s.depth}};
    return State{s};
  }

  Step on(const State::SkipElsePercent& s, unsigned char c) {
    // %e has no case of its own: once one branch of an else-if chain has run, the later ones are
    // skipped until the %; at depth 0.
    switch (c) {
      case ';':
        if (s.depth == 0) return literal();
        return State{State::SkipElse{s.depth - 1}};
      case '?':
        return State{State::SkipElse{s.depth + 1}};
      default:
        return State{State::SkipElse{s.depth}};
    }
  }

  // Upper-case letters select from sta and lower-case ones from dyn, each indexed from 0. The
  // pointer leads into the caller's Variables, so writing through it changes that object; any
  // other byte gives null.
  Param* variable(unsigned char c) noexcept {
    if (c >= 'A' && c <= 'Z') return &vars_.sta[c - 'A'];
    if (c >= 'a' && c <= 'z') return &vars_.dyn[c - 'a'];
    return nullptr;
  }

  // Nine entries, matching %p1 to %p9. They start at zero, so %i and %p are valid whatever number
  // of parameters was given.
  std::array<Param, 9> params_{};
  std::vector<Param> stack_;
  std::string output_;
  Variables& vars_;
};

}  // namespace

// An empty result is not an error in itself: the Conversion state uses it to tell a final letter
// from a flag, a dot or a digit.
std::optional<FormatOp> format_op_from_char(char c) noexcept {
  switch (c) {
    case 'd':
      return FormatOp::Digit;
    case 'o':
      return FormatOp::Octal;
    case 'x':
      return FormatOp::LowerHex;
    case 'X':
      return FormatOp::UpperHex;
    case 's':
      return FormatOp::String;
    default:
      return std::nullopt;
  }
}

Expanded expand(std::string_view cap, std::span<const Param> params,
                Variables& vars) {
  Machine machine(cap.size(), params, vars);
  State state{State::Literal{}};
  for (const char ch : cap) {
    auto next = machine.step(state, static_cast<unsigned char>(ch));
    // Output produced before the error is not returned.
    if (!next) return Err{std::move(next).error()};
    state = std::move(next).value();
  }
  return std::move(machine).take_output();
}

// Builds the digits first, then applies the precision as a minimum digit count padded with zeros,
// and last the width as a minimum length padded with spaces.
Expanded format(Param value, FormatOp op, const Flags& flags) {
  // Checked here as well as in the scanner, because format can be called directly with any Flags.
  if (flags.width > MAX_FORMAT_WIDTH) {
    return Err{std::string("format width overflow")};
  }
  if (flags.precision > MAX_FORMAT_WIDTH) {
    return Err{std::string("format precision overflow")};
  }
  const std::size_t precision = flags.precision;
  std::string text;
  switch (op) {
    case FormatOp::Digit: {
      const bool negative = value < 0;
      // Negating as unsigned also handles the smallest value: -2147483648 gives the magnitude
      // 2147483648, which has no positive Param.
      const std::string magnitude =
          digits(negative ? 0u - bits(value) : bits(value), 10);
      // plus takes precedence over space. With precision 3, 5 and plus give "+05", whereas -5
      // without plus gives "-005".
      if (flags.plus) {
        // The sign counts against the precision here, and only here.
        text = (negative ? "-" : "+") +
               zero_padded(magnitude, precision > 0 ? precision - 1 : 0);
      } else if (negative) {
        text = "-" + zero_padded(magnitude, precision);
      } else if (flags.space) {
        text = " " + zero_padded(magnitude, precision);
      } else {
        text = zero_padded(magnitude, precision);
      }
      break;
    }
    case FormatOp::Octal:
      if (flags.alternate) {
        // The leading 0 counts towards the precision: 8 with precision 4 is "10", padded to "010",
        // then "0010".
        text = "0" + zero_padded(digits(bits(value), 8),
                                 precision > 0 ? precision - 1 : 0);
      } else {
        text = zero_padded(digits(bits(value), 8), precision);
      }
      break;
    case FormatOp::LowerHex:
    case FormatOp::UpperHex: {
      text = zero_padded(digits(bits(value), 16), precision);
      // The prefix is added after the zeros and does not count towards the precision: 255 with
      // precision 4 gives "0x00ff". Zero gets no prefix.
      if (flags.alternate && value != 0) text.insert(0, "0x");
      if (op == FormatOp::UpperHex) {
        // Runs after the prefix is in place, so its x is raised too: "0X00FF".
        for (char& ch : text) {
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
      }
      break;
    }
    case FormatOp::String:
      // A Param is always a number, so %s fails for every value.
      return Err{std::string("non-number on stack with %s")};
  }
  // Text longer than the width is kept whole.
  if (flags.width > text.size()) {
    const std::size_t pad = flags.width - text.size();
    if (flags.left_align) {
      text.append(pad, ' ');
    } else {
      text.insert(0, pad, ' ');
    }
  }
  return text;
}

}  // namespace zolt::test
