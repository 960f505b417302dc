#include "platform/panic.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/backtrace.hpp"
#include "platform/capture.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace {

// Allocated once and never freed, so a panic during static destruction still finds a live mutex.
std::mutex& handler_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Null means the default handler.
std::shared_ptr<PanicHandler>& handler_slot() {
  static auto* slot = new std::shared_ptr<PanicHandler>;
  return *slot;
}

std::atomic<bool> first_panic{true};

// The release store pairs with the acquire load, so a panicking thread sees whatever the installer
// wrote before setting the pointer.
std::atomic<PanicCollector> panic_collector{nullptr};

// A panic that unwinds: kept by the collector, or reported now.
void report_unwinding_panic(const PanicInfo& info) {
  const PanicCollector collect =
      panic_collector.load(std::memory_order_acquire);
  if (collect != nullptr && collect(info)) return;
  call_panic_handler(info);
}

// The name of the type of the exception being handled.
std::string current_exception_type_name() {
  const std::type_info* t = abi::__cxa_current_exception_type();
  return t != nullptr ? demangle(t->name()) : std::string("<unknown>");
}

}  // namespace

PanicHandler set_panic_handler(PanicHandler handler) {
  // Allocated before the lock is taken: if this throws, the old handler is still in place.
  auto next = std::make_shared<PanicHandler>(std::move(handler));
  std::lock_guard lock(handler_mutex());
  std::shared_ptr<PanicHandler> previous = std::move(handler_slot());
  handler_slot() = std::move(next);
  if (!previous) return default_panic_handler;
  return std::move(*previous);
}

PanicHandler take_panic_handler() {
  std::lock_guard lock(handler_mutex());
  std::shared_ptr<PanicHandler> previous = std::move(handler_slot());
  handler_slot() = nullptr;
  if (!previous) return default_panic_handler;
  return std::move(*previous);
}

void call_panic_handler(const PanicInfo& info) {
  std::shared_ptr<PanicHandler> h;
  {
    std::lock_guard lock(handler_mutex());
    // Only the copy is made under the lock. The mutex is not recursive, so a handler that panics
    // or installs another handler would deadlock if it ran inside this block.
    h = handler_slot();
  }
  // An empty std::function can be installed too; it falls back to the default like a null slot.
  if (h && *h) {
    (*h)(info);
  } else {
    default_panic_handler(info);
  }
}

void default_panic_handler(const PanicInfo& info) {
  std::string report = "\nthread '";
  report += current_thread_name();
  report += "' (";
  report += std::to_string(current_thread_id());
  report += ") panicked at ";
  report += location_text(info.location);
  report += ":\n";
  report += info.message;
  report += '\n';
  const BacktraceStyle style = backtrace_style();
  if (style != BacktraceStyle::Off) {
    if (info.backtrace) report += capture_backtrace(style);
  } else if (first_panic.exchange(false)) {
    report +=
        "note: run with `ZOLT_BACKTRACE=1` environment variable to display a "
        "backtrace\n";
  }
  write_captured_or_stderr(report);
}

void suppress_backtrace_note() noexcept { first_panic.store(false); }

void set_panic_collector(PanicCollector collector) noexcept {
  panic_collector.store(collector, std::memory_order_release);
}

void panic_at(std::string message, Location where) {
  // PanicInfo only views the message, so reporting has to finish before the string is moved into
  // the exception. A collector that keeps the panic must copy the text.
  report_unwinding_panic(PanicInfo{message, where, true, 0});
  throw PanicException(std::move(message));
}

void panic_here(std::string message, Location where) {
  panic_at(std::move(message), where);
}

// The view points into the payload or at static text, so for Owned it lasts no longer than the
// payload.
std::optional<std::string_view> PanicPayload::text() const {
  if (const auto* o = std::get_if<Owned>(&value)) return o->text;
  if (const auto* s = std::get_if<Static>(&value)) return s->text;
  return std::nullopt;
}

namespace {

// The exception in flight, as a payload and as a report states it.
struct CaughtException {
  PanicPayload payload;
  std::string message;
  bool panic = false;  // thrown by panic(), already reported
};

// Rethrows the current exception to sort it by type, so it must run while one is being handled: a
// bare throw without one calls std::terminate.
CaughtException classify_current_exception() {
  CaughtException c;
  try {
    throw;
  } catch (const PanicException& p) {
    c.payload.value = PanicPayload::Owned{p.message()};
    c.message = p.message();
    c.panic = true;
  } catch (const std::string& s) {
    c.payload.value = PanicPayload::Owned{s};
    c.message = s;
  } catch (const char* s) {
    c.payload.value = PanicPayload::Static{s};
    c.message = s;
  } catch (const std::exception& e) {
    c.payload.value = PanicPayload::Owned{e.what()};
    // The payload keeps the bare what() text, while the report message puts the type name and ": "
    // before it.
    c.message = current_exception_type_name() + ": " + e.what();
  } catch (...) {
    const std::string type = current_exception_type_name();
    c.payload.value = PanicPayload::Other{type};
    c.message = "uncaught exception of type " + type;
  }
  return c;
}

}  // namespace

std::string location_text(const Location& where) {
  std::string s = where.file;
  if (where.line != 0) {
    s += ':' + std::to_string(where.line) + ':' + std::to_string(where.column);
  }
  return s;
}

PanicPayload current_exception_payload(bool report, Location where) {
  CaughtException c = classify_current_exception();
  if (report && !c.panic) {
    report_unwinding_panic(PanicInfo{c.message, where, true, 0});
  }
  return std::move(c.payload);
}

namespace {

// Where unwind_or_end_thread is, while its exception looks for a handler.
thread_local std::jmp_buf* no_handler_landing = nullptr;

struct DisarmLanding {
  DisarmLanding() = default;
  DisarmLanding(const DisarmLanding&) = delete;
  DisarmLanding& operator=(const DisarmLanding&) = delete;
  // Runs when the exception unwinds this frame: something caught it.
  ~DisarmLanding() { no_handler_landing = nullptr; }
};

}  // namespace

// C++ looks for a handler before it unwinds anything; finding none, it calls
// std::terminate at once, with the throwing frames still on the stack. The
// terminate handler then jumps back here, past the runtime's frames (which
// hold nothing to destroy), and the thread exits: pthread_exit unwinds it
// as a cancellation does, destroying its objects. A handler found means a
// catch (or a noexcept function, which terminates as always) further up:
// the unwinding disarms the landing on its way.
void unwind_or_end_thread(std::string message) {
  // Where the thread cannot end so, the exception takes C++'s own way:
  // unwound to its handler, or std::terminate.
  if constexpr (!THREAD_END_UNWINDS) throw PanicException(std::move(message));
  std::jmp_buf landing;
  const DisarmLanding disarm;
  if (setjmp(landing) == 0) {
    no_handler_landing = &landing;
    throw PanicException(std::move(message));
  }
  ::pthread_exit(nullptr);
}

namespace {

[[noreturn]] void on_terminate() {
  if (std::jmp_buf* landing = std::exchange(no_handler_landing, nullptr)) {
    // The exception was taken as caught before std::terminate: it goes.
    abi::__cxa_end_catch();
    std::longjmp(*landing, 1);
  }
  thread_local bool terminating = false;
  if (!terminating) {
    terminating = true;
    std::string message = "terminate called without an active exception";
    if (std::current_exception()) {
      message = "panic in a function that cannot unwind: " +
                classify_current_exception().message;
    }
    call_panic_handler(
        PanicInfo{message, Location{"<unknown>", 0, 0}, false, 0});
  }
  std::abort();
}

}  // namespace

void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace zolt::test
