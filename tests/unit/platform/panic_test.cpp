#include "platform/panic.hpp"
#include "platform/thread.hpp"

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <zolt/test.hpp>

namespace zolt::test::panic_tests {

// unwind_or_end_thread on a plain std::thread, under what each case puts
// around it: the panic is caught where something catches it, else the
// thread ends there; either way the objects it leaves are destroyed.
struct Guard {
  std::atomic<bool>* flag;
  ~Guard() { *flag = true; }
};

struct UnwindCase {
  const char* label;
  // Calls `throw_it` inside whatever it puts around it.
  void (*around)(const std::function<void()>& throw_it, bool& caught);
  bool caught;
};

std::ostream& operator<<(std::ostream& os, const UnwindCase& c) {
  return os << c.label;
}

const UnwindCase UNWIND_CASES[] = {
    {"nothing catches", [](const auto& f, bool&) { f(); }, false},
    {"caught as a panic",
     [](const auto& f, bool& caught) {
       try {
         f();
       } catch (const PanicException& p) {
         caught = p.message() == "gone";
       }
     },
     true},
    {"caught by catch (...)",
     [](const auto& f, bool& caught) {
       try {
         f();
       } catch (...) {
         caught = true;
       }
     },
     true},
    {"not caught by a catch of another type",
     [](const auto& f, bool& caught) {
       try {
         f();
       } catch (const std::exception&) {
         caught = true;
       }
     },
     false},
};

ZOLT_TEST_CASES(unwinds_to_a_handler_or_ends_the_thread,
                (const UnwindCase& c), UNWIND_CASES) {
  if (!c.caught && !THREAD_END_UNWINDS) {
    skip("a thread cannot end itself through C++ frames with this C++ library");
  }
  bool caught = false;
  std::atomic<bool> destroyed{false};
  std::atomic<bool> went_on{false};
  std::thread t([&] {
    c.around(
        [&] {
          const Guard guard{&destroyed};
          unwind_or_end_thread("gone");
        },
        caught);
    went_on = true;
  });
  t.join();
  ZOLT_CHECK_EQ(caught, c.caught);
  ZOLT_CHECK(destroyed.load());
  ZOLT_CHECK_EQ(went_on.load(), c.caught);
}

// A thread that ended so can start again: nothing of it stays armed.
ZOLT_TEST(a_later_throw_on_the_thread_is_ordinary) {
  bool caught = false;
  std::thread t([&] {
    try {
      unwind_or_end_thread("first");
    } catch (const PanicException&) {
    }
    try {
      throw 7;
    } catch (int) {
      caught = true;
    }
  });
  t.join();
  ZOLT_CHECK(caught);
}

}  // namespace zolt::test::panic_tests
