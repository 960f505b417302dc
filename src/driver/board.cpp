/*
 * Creates, maps and updates a block of shared memory with one byte per test and a last byte of
 * note bits. One process makes it with create(), and another can map the same descriptor with
 * attach(). Release writes pair with acquire loads, so a reader that sees a mark also sees what
 * the writer did to shared memory before it.
 */
#include "driver/board.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os.hpp"

namespace zolt::test {

namespace {

// A byte per test, and the worker's own byte after them.
std::size_t mapped_size(std::size_t count) { return count + 1; }

IoResult<unsigned char*> map(int fd, std::size_t count) {
  void* p = ::mmap(nullptr, mapped_size(count), PROT_READ | PROT_WRITE,
                   MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return Err{IoError::from_errno(errno)};
  return static_cast<unsigned char*>(p);
}

}  // namespace

IoResult<Board> Board::create(std::size_t count) {
  auto file = shared_memory_file("zolttest-board");
  if (!file) return Err{std::move(file).error()};
  // release() hands over the descriptor, so each failure below must close it.
  const int fd = file.value().release();
  if (::ftruncate(fd, static_cast<off_t>(mapped_size(count))) != 0) {
    // close() may change errno, so it is saved first.
    const int err = errno;
    ::close(fd);
    return Err{IoError::from_errno(err)};
  }
  auto data = map(fd, count);
  if (!data) {
    ::close(fd);
    return Err{std::move(data).error()};
  }
  return Board(fd, data.value(), count);
}

IoResult<Board> Board::attach(int fd, std::size_t count) {
  auto data = map(fd, count);
  // On failure `fd` stays open and remains the caller's; on success the Board closes it.
  if (!data) return Err{std::move(data).error()};
  return Board(fd, data.value(), count);
}

Board::Board(Board&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

Board::~Board() {
  if (data_ != nullptr) ::munmap(data_, mapped_size(size_));
  if (fd_ >= 0) ::close(fd_);
}

void Board::clear() noexcept {
  // Covers the note byte too. memset is not atomic, so no worker should be marking meanwhile.
  if (data_ != nullptr) std::memset(data_, 0, mapped_size(size_));
}

// The bytes are shared with another process, and read and written
// atomically through the compilers' builtins (std::atomic_ref is not in
// every C++ library yet).

void Board::note(WorkerNote what) noexcept {
  if (data_ == nullptr) return;
  // Notes add up: 1 and then 4 leave 5, and noted() tests for its own bit.
  __atomic_fetch_or(&data_[size_], static_cast<unsigned char>(what),
                    __ATOMIC_RELEASE);
}

bool Board::noted(WorkerNote what) const noexcept {
  if (data_ == nullptr) return false;
  return (__atomic_load_n(&data_[size_], __ATOMIC_ACQUIRE) &
          static_cast<unsigned char>(what)) != 0;
}

void Board::mark_started(TestId id) noexcept {
  // An id equal to size_ would land on the note byte.
  if (id.value >= size_) return;
  __atomic_store_n(&data_[id.value], 1, __ATOMIC_RELEASE);
}

bool Board::started(TestId id) const noexcept {
  if (id.value >= size_) return false;
  return __atomic_load_n(&data_[id.value], __ATOMIC_ACQUIRE) != 0;
}

}  // namespace zolt::test
