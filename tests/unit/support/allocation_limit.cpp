#include "support/allocation_limit.hpp"

#include <cstdlib>
#include <new>

namespace zolt::test::testing {

namespace {

// Allocations left to this thread, or -1 without a limit.
thread_local long allowed = -1;
thread_local bool was_refused = false;

void* allocate(std::size_t size) {
  if (allowed == 0) {
    was_refused = true;
    return nullptr;
  }
  if (allowed > 0) --allowed;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

AllocationLimit::AllocationLimit(std::size_t allocations) {
  allowed = static_cast<long>(allocations);
  was_refused = false;
}

AllocationLimit::~AllocationLimit() { allowed = -1; }

bool AllocationLimit::refused() const { return was_refused; }

}  // namespace zolt::test::testing

// Every form that takes its memory from the one above and gives it back to
// free(), so that no block goes from one allocator to another. The aligned
// forms are left to the C++ library: what they allocate, they free.
void* operator new(std::size_t size) {
  return zolt::test::testing::allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return zolt::test::testing::allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return zolt::test::testing::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return zolt::test::testing::allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
