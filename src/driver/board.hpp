// The board a worker marks its tests on as they begin: one byte per test in
// memory that the worker and its supervisor share, so that the supervisor
// knows what was in flight when a worker dies, without a message per test.
#ifndef ZOLT_DRIVER_BOARD_HPP_
#define ZOLT_DRIVER_BOARD_HPP_

#include <cstddef>
#include <cstdint>

#include "platform/result.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// What a worker tells its supervisor on the board, past its tests' bytes.
enum class WorkerNote : unsigned char {
  // The worker could no longer reach its supervisor through its pipes (a
  // test closed or replaced their descriptors; the board is memory, which
  // closing descriptors leaves in place).
  LostConnection = 1,
  // A sanitizer reported errors that did not end the worker; it fails the
  // tests that made them, and the sanitizer changes the worker's status.
  SanitizerReports = 2,
  // A check failed on a thread of no test and no test owned it: the worker
  // wrote it to standard error, and the run fails.
  UnownedFailures = 4,
};

class Board {
 public:
  // Shared memory for `count` tests, all unmarked, behind a descriptor that
  // is closed on exec.
  static IoResult<Board> create(std::size_t count);
  // The board behind `fd`, as a worker started anew finds it.
  static IoResult<Board> attach(int fd, std::size_t count);

  Board(Board&& other) noexcept;
  Board& operator=(Board&&) = delete;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  ~Board();

  int fd() const noexcept { return fd_; }
  std::size_t size() const noexcept { return size_; }
  // Unmarks every test, for the next worker.
  void clear() noexcept;
  // The test began on its thread (not when it was queued for one).
  void mark_started(TestId id) noexcept;
  bool started(TestId id) const noexcept;
  void note(WorkerNote what) noexcept;
  bool noted(WorkerNote what) const noexcept;

 private:
  Board(int fd, unsigned char* data, std::size_t size)
      : fd_(fd), data_(data), size_(size) {}
  int fd_ = -1;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_BOARD_HPP_
