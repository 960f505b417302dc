#include "core/foreign.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/test_context.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

// A failure that came while several tests ran, and the tests that may own it.
struct Suspicion::Failure {
  std::string report;  // "file:line:col: text"
  std::vector<std::string> names;
  std::size_t unsettled = 0;
  bool met_again = false;
};

// A thread's place for the body it runs. The thread alone writes it, without
// the registry's lock; a failure on a thread of no test reads it under the
// lock, holding the body there (reading) while it uses the context, and the
// body's end waits for that.
struct BodySlot {
  std::atomic<TestContext*> context{nullptr};
  std::atomic<bool> reading{false};
  // Written before the context is, and read only once it is seen.
  std::string_view name;
};

namespace {

struct Registry {
  std::mutex mutex;
  struct Body {
    TestContext* context;
    std::string_view name;
  };
  // The places of the threads that have run a body, while they live.
  std::vector<BodySlot*> slots;
  // Bodies run within another body on one thread, rare: under the lock.
  std::vector<Body> bodies;
  // A body has run in this process: failures on threads of no test are
  // taken from now on.
  std::atomic<bool> began{false};
  std::vector<std::pair<const TestContext*, std::shared_ptr<Suspicion::Failure>>>
      suspects;
};

// Never destroyed: a thread may fail while the process ends.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Made as the program starts, before any test thread can be the first to
// ask: a program built with ThreadSanitizer against this library, built
// without it, cannot see the guard of a static made on first use, and would
// take two threads that use the registry for a race.
[[maybe_unused]] Registry& registry_at_start = registry();

std::atomic<std::size_t> unowned{0};
// How many of them the run's verdict saw.
std::atomic<std::size_t> judged{0};
std::atomic<bool> met_foreign{false};
// Some test's body ran while a failure came that several may own.
std::atomic<bool> any_suspects{false};

// A failure that came after the run's verdict (a thread that outlived every
// test, failing as the process ends) still fails the run: the process ends
// with 101. Registered before the first test, this runs after what the
// tests left to be destroyed at exit.
void fail_at_exit() {
  if (unowned.load() > judged.load()) {
    std::fflush(nullptr);
    std::_Exit(101);
  }
}

void report_unowned(const std::string& why, const std::string& report) {
  unowned.fetch_add(1, std::memory_order_relaxed);
  write_stderr("error: an assertion failed on a thread that no test started, " +
               why + ":\n" + report + "\n");
}

// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The harness's own threads: the main thread and those it started.
bool harness_thread() noexcept {
  return started_by_thread() ||
         current_thread_id() == static_cast<std::uint64_t>(::getpid());
}

// The calling thread's place, made on its first body and given up when the
// thread ends: in the process that made it only. A child that a test forks
// and that calls exit ends this thread's copy, and another thread may have
// held the lock when the child was made.
BodySlot& own_slot() {
  struct Owner {
    BodySlot* slot = nullptr;
    pid_t process = 0;
    ~Owner() {
      if (slot == nullptr || ::getpid() != process) return;
      Registry& r = registry();
      {
        std::lock_guard lock(r.mutex);
        std::erase(r.slots, slot);
      }
      delete slot;
    }
  };
  thread_local Owner owner;
  if (owner.slot == nullptr) {
    auto slot = std::make_unique<BodySlot>();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.slots.push_back(slot.get());
    owner.slot = slot.release();
    owner.process = ::getpid();
  }
  return *owner.slot;
}

}  // namespace

RunningBody::RunningBody(TestContext& context, std::string_view name)
    : context_(context) {
  Registry& r = registry();
  if (!r.began.load(std::memory_order_acquire)) {
    std::lock_guard lock(r.mutex);
    if (!r.began.load(std::memory_order_relaxed)) {
      std::atexit(fail_at_exit);
      r.began.store(true, std::memory_order_release);
    }
  }
  BodySlot& slot = own_slot();
  if (slot.context.load(std::memory_order_relaxed) == nullptr) {
    slot.name = name;
    slot.context.store(&context, std::memory_order_seq_cst);
    slot_ = &slot;
    return;
  }
  std::lock_guard lock(r.mutex);
  r.bodies.push_back(Registry::Body{&context, name});
}

RunningBody::~RunningBody() {
  if (slot_ != nullptr) {
    // Either a reader sees the place empty, or this sees it reading.
    slot_->context.store(nullptr, std::memory_order_seq_cst);
    while (slot_->reading.load(std::memory_order_seq_cst)) yield_processor();
    return;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.bodies, [this](const Registry::Body& b) {
    return b.context == &context_;
  });
}

bool take_foreign_failure(const Location& where, const std::string& text) {
  if (harness_thread()) return false;
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  if (!r.began.load(std::memory_order_acquire)) return false;
  // The bodies running now, each held where it is until this is done.
  std::vector<Registry::Body> bodies = r.bodies;
  struct Held {
    std::vector<BodySlot*> slots;
    ~Held() {
      for (BodySlot* s : slots) s->reading.store(false, std::memory_order_release);
    }
  } held;
  for (BodySlot* s : r.slots) {
    s->reading.store(true, std::memory_order_seq_cst);
    if (TestContext* c = s->context.load(std::memory_order_seq_cst)) {
      held.slots.push_back(s);
      bodies.push_back(Registry::Body{c, s->name});
    } else {
      s->reading.store(false, std::memory_order_release);
    }
  }
  if (bodies.size() == 1) {
    bodies.front().context->add_failure(where, text);
    met_foreign.store(true, std::memory_order_relaxed);
    return true;
  }
  std::string report = location_text(where) + ": " + text;
  if (bodies.empty()) {
    lock.unlock();
    report_unowned("while no test was running", report);
    return true;
  }
  auto failure = std::make_shared<Suspicion::Failure>();
  failure->report = std::move(report);
  failure->unsettled = bodies.size();
  for (const Registry::Body& b : bodies) {
    failure->names.emplace_back(b.name);
    r.suspects.emplace_back(b.context, failure);
  }
  std::sort(failure->names.begin(), failure->names.end());
  any_suspects.store(true, std::memory_order_release);
  return true;
}

bool foreign_failure_owned() noexcept {
  return met_foreign.load(std::memory_order_relaxed);
}

std::size_t unowned_foreign_failures() noexcept {
  const std::size_t n = unowned.load();
  judged.store(n);
  return n;
}

Suspicion take_suspicion(const TestContext& context) {
  Suspicion s;
  // Every test asks; almost never is there anything.
  if (!any_suspects.load(std::memory_order_acquire)) return s;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.suspects.empty()) return s;
  std::erase_if(r.suspects, [&](auto& entry) {
    if (entry.first != &context) return false;
    s.failures_.push_back(std::move(entry.second));
    return true;
  });
  return s;
}

void Suspicion::settle(bool met_again) {
  std::vector<std::shared_ptr<Failure>> failures = std::move(failures_);
  failures_.clear();
  for (const auto& f : failures) {
    std::unique_lock lock(registry().mutex);
    f->met_again = f->met_again || met_again;
    if (--f->unsettled > 0 || f->met_again) continue;
    lock.unlock();
    report_unowned(
        "while " + name_list(f->names) +
            " were running; run again one at a time, none of them failed "
            "that way",
        f->report);
  }
}

Suspicion::~Suspicion() {
  if (!failures_.empty()) settle(false);
}

}  // namespace zolt::test
