/*
 * Puts the end of a process into words and a failure kind. One death_words() works from a reported
 * Death, with the exit status if it is known, and the other from the status alone; both append to
 * the fixed buffer in DeathWords. The kind starts as Crash, and only the exit cases change it.
 */
#include "driver/death.hpp"

#include <string>
#include <variant>

namespace zolt::test {

namespace {

void crashed(FixedText& out, int sig) {
  out << "crashed: " << signal_name(sig) << " (signal " << sig << ")";
}

}  // namespace

DeathWords death_words(const Death& death,
                       const std::optional<ExitStatus>& status) {
  // Null both when no status is known and when the process ended by a signal, so the cases below
  // then fall back on death.code or leave the status out.
  const ExitStatus::Code* code =
      status ? std::get_if<ExitStatus::Code>(&status->value) : nullptr;
  DeathWords words;
  switch (death.kind) {
    case Death::Kind::Signal:
      crashed(words.text, death.code);
      break;
    case Death::Kind::Exit:
      words.kind = FailureKind::Exit;
      // The final status wins over the one recorded in the death: with a death.code of 0 and a
      // final code of 1, it reads "called exit(1)".
      words.text << "called exit(" << (code ? code->code : death.code) << ")";
      break;
    case Death::Kind::QuickExit:
      words.kind = FailureKind::Exit;
      // Its status is known only once the process has ended.
      if (status) {
        words.text << "called exit(" << (code ? code->code : death.code)
                   << ")";
      } else {
        words.text << "called quick_exit";
      }
      break;
    case Death::Kind::Sanitizer:
    case Death::Kind::Leaks:
      words.text << "crashed: sanitizer error";
      if (code) words.text << " (exit status " << code->code << ")";
      break;
  }
  return words;
}

DeathWords death_words(const ExitStatus& status) {
  DeathWords words;
  if (const auto* code = std::get_if<ExitStatus::Code>(&status.value)) {
    words.kind = FailureKind::Exit;
    words.text << "called exit(" << code->code << ")";
  } else {
    crashed(words.text, std::get<ExitStatus::Signal>(status.value).signal);
  }
  return words;
}

std::string leaks_error(std::optional<std::string_view> only_test) {
  if (only_test) {
    return "LeakSanitizer found memory leaked by " + std::string(*only_test) +
           " (its report is above)";
  }
  return "LeakSanitizer found memory leaks after the tests ended (its report "
         "is above)";
}

}  // namespace zolt::test
