// The out-of-line half of panics, skips, assertions and checks.
//
// A failed assertion or check is described in two steps (see check.hpp):
// the macro's check pushes what failed, with the values, onto this thread's
// stack of pending failures; assert_failed or check_failed then pops it and
// adds the message. A stack, because the message may itself run checks.
#include <cxxabi.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/foreign.hpp"
#include "core/test_context.hpp"
#include "core/value_text.hpp"
#include "platform/backtrace.hpp"
#include "platform/panic.hpp"
#include "zolt/test/check.hpp"
#include "zolt/test/matchers.hpp"
#include "zolt/test/panic.hpp"

namespace zolt::test {

// A null pointer becomes a text of size 0; strlen runs only on a real string, because calling it
// on null is undefined.
TextRef::TextRef(const char* s) noexcept
    : data_(s), size_(s != nullptr ? std::strlen(s) : 0) {}

namespace detail {

namespace {

// One failure between the macro's check and the message. left and right exist only while values
// are being shown; once the body is built from them they are released.
struct Pending {
  Location where;
  std::string head;  // "assertion `a == b` failed"; the message follows it
  std::string body;  // the values, each on a line of its own
  // The values while they are being shown.
  std::unique_ptr<ValueTextImpl> left;
  // Stays null for begin_near and begin_match, which put all their values into left.
  std::unique_ptr<ValueTextImpl> right;
};

// References to entries die when a nested check pushes and the vector grows. The value texts are
// heap objects behind unique_ptr, so a ValueText& handed to a caller survives such a push.
std::vector<Pending>& pending() {
  thread_local std::vector<Pending> stack;
  return stack;
}

// An empty stack yields a generic head and a default location, since back() on an empty vector is
// undefined.
Pending take_pending() {
  std::vector<Pending>& stack = pending();
  if (stack.empty()) return Pending{Location{}, "assertion failed", {}, {}, {}};
  Pending p = std::move(stack.back());
  stack.pop_back();
  return p;
}

// Head of a linked list that runs through the InfoScope objects themselves, from the innermost
// scope to the outermost.
thread_local const InfoScope* innermost_info = nullptr;

// A line for each ZOLT_INFO in force on this thread, outermost first.
std::string info_lines() {
  // The links lead outwards only, so the scopes are collected first and then walked in reverse.
  std::vector<const InfoScope*> scopes;
  for (const InfoScope* s = innermost_info; s != nullptr; s = s->outer) {
    scopes.push_back(s);
  }
  std::string out;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    // The values are turned into text here, when a failure is reported; entering a scope only
    // links it in.
    ValueTextImpl values;
    (*it)->show_values(**it, values);
    out += "\n  info: ";
    out += values.text();
  }
  return out;
}

// Joins the parts in the order head, message, values, info lines. Head "assertion `a == b` failed"
// with message "sizes differ" starts the report as "assertion `a == b` failed: sizes differ", and
// the values follow on their own lines.
std::string failure_report(const Pending& p, TextRef message) {
  std::string text = p.head;
  if (message.present()) {
    text += ": ";
    text.append(message.data(), message.size());
  }
  return text + p.body + info_lines();
}

// Has to run inside a catch handler: with no exception being handled the runtime returns null, and
// the result is "<unknown>".
std::string type_of_current_exception() {
  const std::type_info* t = abi::__cxa_current_exception_type();
  return t != nullptr ? demangle(t->name()) : std::string("<unknown>");
}

}  // namespace

// An absent text sorts before a present one, and two absent texts are equal. Otherwise bytes
// decide, then length: "ab" against "abc" agrees on the first 2 bytes and gives -1.
int compare_text(TextRef a, TextRef b) noexcept {
  if (!a.present() || !b.present()) {
    return static_cast<int>(a.present()) - static_cast<int>(b.present());
  }
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void condition_failed(const char* expr, Location where) {
  pending().push_back(
      Pending{where, std::string("assertion failed: ") + expr, {}, {}, {}});
}

// The counterpart of condition_failed for a condition that had to be false, hence the "!(...)"
// around the expression.
void condition_held(const char* expr, Location where) {
  pending().push_back(Pending{
      where, std::string("assertion failed: !(") + expr + ")", {}, {}, {}});
}

// The entry is pushed before the values are shown, because show writes into the texts that the
// entry owns. With negated set, `a == b` is reported as `!(a == b)`.
void decomposed_failed(const Decomposed& d, const char* expr, bool negated,
                       Location where) {
  std::string head = "assertion `";
  head += negated ? std::string("!(") + expr + ")" : std::string(expr);
  head += "` failed";
  pending().push_back(Pending{where,
                              std::move(head),
                              {},
                              std::make_unique<ValueTextImpl>(),
                              std::make_unique<ValueTextImpl>()});
  Pending& p = pending().back();
  d.show(d.left, d.right, *p.left, *p.right);
  end_comparison();
}

// Opens a comparison and returns the text for the left value. The right value goes into
// comparison_right(), and end_comparison() must come last, since it releases both texts.
ValueText& begin_comparison(const char* op, const char* left, const char* right,
                            Location where) {
  std::string head = "assertion `";
  head += left;
  head += ' ';
  head += op;
  head += ' ';
  head += right;
  head += "` failed";
  pending().push_back(Pending{where,
                              std::move(head),
                              {},
                              std::make_unique<ValueTextImpl>(),
                              std::make_unique<ValueTextImpl>()});
  return *pending().back().left;
}

ValueText& comparison_right() { return *pending().back().right; }

void end_comparison() {
  Pending& p = pending().back();
  p.body = "\n  left: " + p.left->text() + "\n right: " + p.right->text();
  const auto& a = p.left->only_text();
  const auto& b = p.right->only_text();
  // A diff is added only when each side consists of one text and at least one of them spans
  // several lines; short values are readable from the left and right lines alone.
  if (a && b &&
      (a->find('\n') != std::string::npos ||
       b->find('\n') != std::string::npos)) {
    std::string diff = line_diff(*a, *b);
    // Drops the last character of the diff; pop_back needs a non-empty string, so line_diff has to
    // return at least one character.
    diff.pop_back();
    p.body += "\n  diff:\n" + diff;
  }
  // Comes last because a and b may refer into these texts.
  p.left.reset();
  p.right.reset();
}

// Opens a tolerance failure such as "assertion `|x - y| <= eps` failed". The labels and values all
// go into one text: near_next starts each further line, and end_near turns the whole into the
// body.
ValueText& begin_near(const char* left, const char* right,
                      const char* tolerance, Location where) {
  std::string head = "assertion `|";
  head += left;
  head += " - ";
  head += right;
  head += "| <= ";
  head += tolerance;
  head += "` failed";
  pending().push_back(Pending{
      where, std::move(head), {}, std::make_unique<ValueTextImpl>(), nullptr});
  ValueText& values = *pending().back().left;
  values.put_raw("\n  left: ");
  return values;
}

// Uses the same single-text layout as begin_near, so near_next and end_near work on this entry
// too.
ValueText& begin_match(const char* value, const char* matcher, Location where) {
  std::string head = "assertion `";
  head += value;
  head += "` matches `";
  head += matcher;
  head += "` failed";
  pending().push_back(Pending{
      where, std::move(head), {}, std::make_unique<ValueTextImpl>(), nullptr});
  ValueText& values = *pending().back().left;
  values.put_raw("\n value: ");
  return values;
}

ValueText& near_next(const char* label) {
  ValueText& values = *pending().back().left;
  values.put_raw("\n");
  values.put_raw(label);
  return values;
}

void end_near() {
  Pending& p = pending().back();
  p.body = p.left->text();
  p.left.reset();
}

// Records a failure whose head and body are already written. Both are copied, so the entry does
// not depend on the caller's buffers.
void failure_noted(Location where, TextRef head, TextRef body) {
  pending().push_back(Pending{where,
                              std::string(head.data(), head.size()),
                              std::string(body.data(), body.size()),
                              {},
                              {}});
}

namespace {

// The failure's text as a report of several lists it: with the backtrace
// of where it happened, when backtraces are on.
std::string with_backtrace(std::string text) {
  if (const BacktraceStyle style = backtrace_style();
      style != BacktraceStyle::Off) {
    text += '\n';
    text += capture_backtrace(style);
    text.pop_back();
  }
  return text;
}

// A fatal failure: a panic, unless it happened on a thread that runs no
// test while tests run (see foreign.hpp). It then counts for its test and
// ends its thread.
[[noreturn]] void fatal_failure(std::string text, Location where) {
  // with_backtrace receives a copy, so text is still whole for whichever call ends the function.
  // The backtrace is added only to the copy offered to take_foreign_failure.
  if (current_test_context() == nullptr &&
      take_foreign_failure(where, with_backtrace(text))) {
    unwind_or_end_thread(std::move(text));
  }
  panic_at(std::move(text), where);
}

}  // namespace

// Never returns, despite the bool. The entry is popped before the panic unwinds, so it cannot be
// mistaken for a later failure's.
bool assert_failed(TextRef message) {
  const Pending p = take_pending();
  fatal_failure(failure_report(p, message), p.where);
}

// Returns false whenever it returns, so that the caller can go on after a recorded failure.
bool check_failed(TextRef message) {
  const Pending p = take_pending();
  std::string text = failure_report(p, message);
  TestContext* context = current_test_context();
  if (context == nullptr) {
    // A thread of no test while tests run: the failure is taken for its
    // test. Outside a run there is nobody to collect it: it fails like an
    // assertion.
    if (take_foreign_failure(p.where, with_backtrace(text))) return false;
    panic_at(std::move(text), p.where);
  }
  context->add_failure(p.where, with_backtrace(std::move(text)));
  return false;
}

// Compares the whole message or searches for a part: "full" is found in "disk full" but is not an
// exact match. An empty expected part is found in every message. On a mismatch the head is only a
// fragment, which finish_throws completes.
void ThrowCheck::check_what(const char* what, TextRef expected, bool exact) {
  const std::string_view text(what != nullptr ? what : "");
  const std::string_view part(expected.data() != nullptr ? expected.data() : "",
                              expected.size());
  if (exact ? text == part : text.find(part) != std::string_view::npos) {
    return;
  }
  pending().push_back(
      Pending{where_,
              (exact ? " with message " : " containing ") + quote_value(part),
              "\n  what: " + quote_value(text),
              {},
              {}});
  noted_ = true;
}

// Must be called from a catch handler, because the bare throw below rethrows the current exception
// to sort it by type.
void ThrowCheck::caught_other(bool any, TextRef exact) {
  std::string body = "\n threw: " + type_of_current_exception();
  try {
    throw;
  } catch (const PanicException&) {
    // Panics and skips pass through even when any exception is accepted, so a check cannot swallow
    // them. Their handlers stand before the general ones for that reason.
    throw;
  } catch (const SkipException&) {
    throw;
  } catch (const std::exception& e) {
    if (any) {
      caught_ = true;
      if (exact.present()) check_what(e.what(), exact, true);
      return;
    }
    body += "\n  what: " + quote_value(e.what());
  } catch (...) {
    // Something not derived from std::exception has no what(), so it is accepted only when no
    // message is demanded.
    if (any && !exact.present()) {
      caught_ = true;
      return;
    }
  }
  // The head says what was expected, and with which message.
  std::string head;
  if (exact.present()) {
    head = " with message " +
           quote_value(std::string_view(
               exact.data() != nullptr ? exact.data() : "", exact.size()));
  }
  pending().push_back(
      Pending{where_, std::move(head), std::move(body), {}, {}});
  noted_ = true;
}

bool ThrowCheck::finish_throws(const char* statement, const char* type) {
  // Neither flag set means the statement ended without an exception reaching this check. A wrong
  // message can set both flags, and then noted_ decides.
  if (!caught_ && !noted_) {
    pending().push_back(Pending{where_, {}, "\n  nothing was thrown", {}, {}});
    noted_ = true;
  }
  if (!noted_) return true;
  std::string& head = pending().back().head;
  const std::vector<std::string_view> args = split_list(type, true);
  std::string expected = " an exception";
  if (!args.empty() && !args.front().empty()) {
    expected = " `";
    expected += args.front();
    expected += '`';
  }
  // Wraps the fragment left by the earlier step: statement f(), type E and fragment " with message
  // M" give "assertion `f()` throws `E` with message M failed".
  head = std::string("assertion `") + statement + "` throws" + expected + head +
         " failed";
  return false;
}

bool ThrowCheck::finish_no_throw(const char* statement) {
  if (!noted_) return true;
  // Replaces the head entirely; the body, which describes what was thrown, stays.
  pending().back().head =
      std::string("assertion `") + statement + "` throws nothing failed";
  return false;
}

// Created on first use, so a failure with nothing streamed allocates none of this. The joined
// message is stored here because message() returns a reference to it.
struct FailureMessage::Streamed {
  ValueTextImpl text;
  std::string message;
};

void FailureMessage::append(TextRef text) {
  streamed();
  streamed_->text.append(
      std::string_view(text.data() != nullptr ? text.data() : "", text.size()));
}

ValueText& FailureMessage::streamed() {
  if (streamed_ == nullptr) streamed_ = new Streamed();
  return streamed_->text;
}

// Dereferences streamed_ unchecked, so streamed() must have been called before.
void FailureMessage::shown() { streamed_->text.notice_format(); }

void FailureMessage::manipulate(std::ostream& (*manipulator)(std::ostream&)) {
  streamed();
  streamed_->text.manipulate(manipulator);
}

void FailureMessage::manipulate(std::ios_base& (*manipulator)(std::ios_base&)) {
  streamed();
  streamed_->text.manipulate(manipulator);
}

// Joins the fixed and the streamed part: "size" and "n = 3" give "size, n = 3". The buffer is
// cleared first, so repeated calls do not pile up, but each call overwrites the text returned
// before.
TextRef FailureMessage::message() {
  if (streamed_ == nullptr) return message_;
  std::string& m = streamed_->message;
  m.clear();
  if (message_.present()) {
    m.assign(message_.data() != nullptr ? message_.data() : "",
             message_.size());
    m += ", ";
  }
  m += streamed_->text.text();
  return TextRef(m);
}

// Deleting null is harmless when nothing was streamed. The pointer is not reset, so nothing may
// use the streamed part afterwards.
void FailureMessage::release() noexcept { delete streamed_; }

InfoScope::InfoScope(const char* text, ShowFn show) noexcept
    : expressions(text), show_values(show), outer(innermost_info) {
  // outer has already saved the previous head in the initialiser list, so the list stays linked.
  innermost_info = this;
}

// Correct only if scopes end in reverse order on the thread that opened them, as block-scoped
// objects do.
InfoScope::~InfoScope() { innermost_info = outer; }

// Writes the label before one value: for the names a and b, index 1 gives ", b = ". An index past
// the names still writes the separator and " = ".
void InfoScope::name_value(ValueText& out, const char* text,
                           std::size_t index) {
  const std::vector<std::string_view> names = split_list(text, false);
  std::string prefix = index == 0 ? "" : ", ";
  if (index < names.size()) prefix += names[index];
  prefix += " = ";
  out.put_raw(prefix.c_str());
}

}  // namespace detail

void panic(detail::PanicText message, detail::CallSite call) {
  panic(message.text, detail::panic_location(call, message.message_at));
}

void panic(TextRef message, Location where) {
  std::string text(message.data() != nullptr ? message.data() : "",
                   message.size());
  // Info lines are added here because a direct panic does not pass through failure_report.
  detail::fatal_failure(text + detail::info_lines(), where);
}

// Leaves by exception; ThrowCheck::caught_other rethrows this type, so a skip inside a checked
// statement still gets out.
void skip(TextRef reason) {
  throw SkipException(std::string(reason.data() != nullptr ? reason.data() : "",
                                  reason.size()));
}

}  // namespace zolt::test
