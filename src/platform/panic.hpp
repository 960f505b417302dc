// Panics: reporting a failure with a message and unwinding the thread.
//
// A panic calls the process-wide panic handler with the message and the
// location, then throws a PanicException that carries the message. The
// default handler writes "\nthread '{}' ({}) panicked at {}:\n{}\n" to the
// thread's capture buffer or standard error, plus a backtrace or a note on
// how to get one. An exception of any other type that escapes a test body is
// reported the same way when it is caught.
#ifndef ZOLT_PLATFORM_PANIC_HPP_
#define ZOLT_PLATFORM_PANIC_HPP_

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zolt/test/location.hpp"

namespace zolt::test {

struct PanicInfo {
  std::string_view message;
  Location location;
  bool can_unwind = true;
  // Frames to leave out of a backtrace: the handler's own.
  int skip_frames = 0;
  // False when the stack at hand says nothing of where the failure was (a
  // report of checks that failed earlier, each with its own backtrace).
  bool backtrace = true;
};

using PanicHandler = std::function<void(const PanicInfo&)>;

// Installs `handler`, returning the one it replaces.
PanicHandler set_panic_handler(PanicHandler handler);
// Takes the current handler out and leaves the default one installed.
PanicHandler take_panic_handler();
// Calls the installed handler.
void call_panic_handler(const PanicInfo& info);
// The default handler: the report, then a backtrace or the one-time note.
void default_panic_handler(const PanicInfo& info);

// From now on, no panic report of this process ends with the note on how to
// get a backtrace: another process shows it.
void suppress_backtrace_note() noexcept;

// Takes a panic that unwinds (from panic_at, or an exception reported by
// current_exception_payload) before the handler sees it, returning true
// when it keeps the panic to report later with others.
using PanicCollector = bool (*)(const PanicInfo& info);
void set_panic_collector(PanicCollector collector) noexcept;

// What a panic unwinds with. Not a std::exception, so that catching those
// in a test does not swallow a failed assertion.
class PanicException {
 public:
  explicit PanicException(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Reports and throws: the harness's own panics.
[[noreturn]] void panic_at(std::string message, Location where);
[[noreturn]] void panic_here(std::string message,
                             Location where = Location::current());

// Throws a PanicException with `message`, already reported, unless nothing
// on the calling thread would catch it (its function was started as a plain
// std::thread): then the thread ends there instead, its objects destroyed
// as it unwinds, where C++ would end the process (where the system lets a
// thread end so: THREAD_END_UNWINDS). Only for a thread the harness did
// not start, and never the main thread.
[[noreturn]] void unwind_or_end_thread(std::string message);

// What a panic carried: owned text, static text, or something else whose
// type is named for diagnostics.
struct PanicPayload {
  struct Owned {
    std::string text;
  };
  struct Static {
    std::string_view text;
  };
  struct Other {
    std::string type_name;
  };
  std::variant<Owned, Static, Other> value;

  // The text of an Owned or Static payload.
  std::optional<std::string_view> text() const;
};

// Inside a catch block: the payload of the exception being handled. When
// `report` is set and the exception is not a PanicException (which reported
// itself), it is reported through the panic handler as a panic at `where`.
PanicPayload current_exception_payload(bool report, Location where);

// "file:line:column" as reports show a place; the file alone when the line
// is unknown (0).
std::string location_text(const Location& where);

// Makes std::terminate report a panic that cannot unwind before aborting.
void install_terminate_handler();

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_PANIC_HPP_
