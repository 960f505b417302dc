/*
 * Keeps a small shared mapping in which a worker records which tests have started, and its
 * supervisor reads that back. One side creates the memory and the other attaches to it by
 * descriptor, both with the same count, because the byte for worker notes lies right after the
 * last test's. Marks and notes are atomic stores with release order, read with acquire order.
 */
#include "driver/board.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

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
  const int fd = ::memfd_create("zolttest-board", MFD_CLOEXEC);
  if (fd < 0) return Err{IoError::from_errno(errno)};
  if (::ftruncate(fd, static_cast<off_t>(mapped_size(count))) != 0) {
    // Saved first, because close may change errno.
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

// On success the board owns fd and closes it when destroyed; on failure fd stays open and remains
// the caller's.
IoResult<Board> Board::attach(int fd, std::size_t count) {
  auto data = map(fd, count);
  if (!data) return Err{std::move(data).error()};
  return Board(fd, data.value(), count);
}

// The source is left with no descriptor, mapping or size, so its destructor releases nothing and
// its methods do nothing.
Board::Board(Board&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

Board::~Board() {
  if (data_ != nullptr) ::munmap(data_, mapped_size(size_));
  if (fd_ >= 0) ::close(fd_);
}

void Board::clear() noexcept {
  // Wipes the worker's notes too. These writes are not atomic, so no worker may be using the board
  // meanwhile.
  if (data_ != nullptr) std::memset(data_, 0, mapped_size(size_));
}

void Board::note(WorkerNote what) noexcept {
  if (data_ == nullptr) return;
  // Or-ing keeps earlier notes: 1 and then 2 leaves 3.
  std::atomic_ref<unsigned char>(data_[size_])
      .fetch_or(static_cast<unsigned char>(what), std::memory_order_release);
}

bool Board::noted(WorkerNote what) const noexcept {
  if (data_ == nullptr) return false;
  return (std::atomic_ref<unsigned char>(data_[size_])
              .load(std::memory_order_acquire) &
          static_cast<unsigned char>(what)) != 0;
}

void Board::mark_started(TestId id) noexcept {
  // An id equal to size_ would otherwise overwrite the notes.
  if (id.value >= size_) return;
  std::atomic_ref<unsigned char>(data_[id.value])
      .store(1, std::memory_order_release);
}

bool Board::started(TestId id) const noexcept {
  if (id.value >= size_) return false;
  return std::atomic_ref<unsigned char>(data_[id.value])
             .load(std::memory_order_acquire) != 0;
}

}  // namespace zolt::test
