#include "core/fixture.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "zolt/test/fixture.hpp"

namespace zolt::test {

namespace {

struct SharedObjects {
  std::mutex mutex;
  std::condition_variable made;
  struct Made {
    detail::SharedSlot* slot;
    void (*destroy)(void*) noexcept;
  };
  // In the order they were made.
  std::vector<Made> objects;
  bool exit_hook = false;
};

// Lives as long as the process: tests may still use their shared objects
// while static destructors run.
SharedObjects& shared_objects() {
  static auto* s = new SharedObjects;
  return *s;
}

void tear_down_at_exit() { tear_down_shared(); }

}  // namespace

namespace detail {

FixtureRun::FixtureRun() noexcept
    : failure_(nullptr), exceptions_(std::uncaught_exceptions()) {}

void FixtureRun::body(void* fixture, void (*fn)(void*)) {
  try {
    fn(fixture);
  } catch (...) {
    failure_ = new std::exception_ptr(std::current_exception());
  }
}

FixtureRun::~FixtureRun() noexcept(false) {
  if (failure_ == nullptr) return;
  auto* held = static_cast<std::exception_ptr*>(failure_);
  const std::exception_ptr failure = std::move(*held);
  delete held;
  // The fixture's destructor threw: its exception goes on, not this one.
  if (std::uncaught_exceptions() > exceptions_) return;
  std::rethrow_exception(failure);
}

void* shared_object(SharedSlot& slot, void* (*make)(),
                    void (*destroy)(void*) noexcept) {
  // (std::atomic_ref is not in every C++ library yet.)
  if (void* ready = __atomic_load_n(&slot.object, __ATOMIC_ACQUIRE)) {
    return ready;
  }
  SharedObjects& shared = shared_objects();
  std::unique_lock lock(shared.mutex);
  shared.made.wait(lock, [&slot] { return slot.object != nullptr || !slot.busy; });
  if (slot.object != nullptr) return slot.object;
  // Made without the lock: the constructor may use other shared objects,
  // and a test waiting for another object need not wait for this one.
  slot.busy = true;
  lock.unlock();
  void* object = nullptr;
  try {
    object = make();
  } catch (...) {
    lock.lock();
    slot.busy = false;
    shared.made.notify_all();
    throw;
  }
  lock.lock();
  shared.objects.push_back(SharedObjects::Made{&slot, destroy});
  if (!std::exchange(shared.exit_hook, true)) std::atexit(tear_down_at_exit);
  __atomic_store_n(&slot.object, object, __ATOMIC_RELEASE);
  slot.busy = false;
  shared.made.notify_all();
  return object;
}

}  // namespace detail

void tear_down_shared() noexcept {
  SharedObjects& shared = shared_objects();
  for (;;) {
    void* object = nullptr;
    void (*destroy)(void*) noexcept = nullptr;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.objects.empty()) return;
      const SharedObjects::Made last = shared.objects.back();
      shared.objects.pop_back();
      object = __atomic_exchange_n(&last.slot->object, nullptr,
                                   __ATOMIC_ACQ_REL);
      destroy = last.destroy;
    }
    destroy(object);
  }
}

}  // namespace zolt::test
