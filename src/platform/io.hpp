// Byte sinks: the writer interface, write-all, standard output and error,
// and files.
#ifndef ZOLT_PLATFORM_IO_HPP_
#define ZOLT_PLATFORM_IO_HPP_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zolt::test {

// A byte stream. write() may take fewer bytes than offered.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;

  virtual IoResult<std::size_t> write(std::string_view bytes) = 0;
  virtual IoResult<> flush() = 0;
};

// Writes every byte: retries interrupted writes, fails with "failed to write
// whole buffer" when a write takes nothing, returns any other error at once.
IoResult<> write_all(Writer& w, std::string_view bytes);

// The process-wide locks of the standard streams. The harness takes them for
// each of its own writes; a listing holds the stdout lock throughout.
std::recursive_mutex& stdout_lock();
std::recursive_mutex& stderr_lock();

// One write(2) on `fd`; EINTR comes back as an error with that code.
IoResult<std::size_t> fd_write(int fd, std::string_view bytes);
// Writes all of `bytes` to `fd`, as write_all does for a writer.
IoResult<> fd_write_all(int fd, std::string_view bytes);

// Standard output or error through the file descriptor. Each write takes the
// stream's lock for its own duration and first flushes what C stdio holds,
// so output of the tests' printf calls keeps its place.
class StdWriter final : public Writer {
 public:
  enum class Stream { Out, Err };
  explicit StdWriter(Stream s) : stream_(s) {}
  IoResult<std::size_t> write(std::string_view bytes) override;
  IoResult<> flush() override;

 private:
  Stream stream_;
};

// Standard output through a buffer of the writer's own. Writes collect in
// the buffer; flush() hands them to the descriptor in one write, under the
// stream's lock and after what C stdio holds, so that a line made of several
// pieces (a name, a coloured word, a time) reaches the reader whole, in one
// system call. A write too big for the buffer goes straight through.
//
// While a StdoutHold lives, flush() keeps what it would send (the buffer still
// goes out when full); the hold's end sends it.
class BufferedStdout final : public Writer {
 public:
  BufferedStdout() = default;
  // Sends what is still buffered, ignoring errors.
  ~BufferedStdout() override;
  IoResult<std::size_t> write(std::string_view bytes) override;
  IoResult<> flush() override;
  // Writes the buffer out, held or not; the caller holds the stdout lock.
  IoResult<> send_locked();

 private:

  std::string pending_;
  // Among the writers a hold keeps back (set and cleared under the stdout
  // lock): a flush meanwhile has nothing to do, and takes no lock.
  std::atomic<bool> held_{false};
};

// Holds back the flushes of BufferedStdout writers, for a process that
// prints a burst of events at once: the burst then costs one write(2)
// instead of one per line, and the bytes are the same. What goes to
// standard error through the harness sends what is held first, so that the
// two streams keep their order. Holds nest; the outermost one's end sends.
class StdoutHold {
 public:
  StdoutHold();
  StdoutHold(const StdoutHold&) = delete;
  StdoutHold& operator=(const StdoutHold&) = delete;
  // Ends the hold, ignoring errors.
  ~StdoutHold();
  // Ends the hold: what was held goes out, with the first error.
  IoResult<> release();

 private:
  bool released_ = false;
};

// Standard output with its lock held for the writer's lifetime.
//
// Lines: each write goes to the descriptor at once, after what C stdio holds.
// Blocks, for output that nobody watches arrive (standard output is not a
// terminal): writes collect in a buffer that goes to the descriptor in one
// write each time it holds 64 KiB; flush() keeps them, and send() writes the
// rest, with the error of the write that failed.
class LockedStdout final : public Writer {
 public:
  enum class Mode { Lines, Blocks };
  explicit LockedStdout(Mode mode = Mode::Lines)
      : mode_(mode), lock_(stdout_lock()) {}
  // Sends what is still held, ignoring errors.
  ~LockedStdout() override;
  IoResult<std::size_t> write(std::string_view bytes) override;
  IoResult<> flush() override;
  IoResult<> send();

 private:
  Mode mode_;
  std::string pending_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// Writes all of `text` to standard error, ignoring errors.
void write_stderr(std::string_view text);

// A file opened for writing (created or truncated, mode 0666 before umask).
class File final : public Writer {
 public:
  static IoResult<std::unique_ptr<File>> create(const std::string& path);
  ~File() override;
  IoResult<std::size_t> write(std::string_view bytes) override;
  IoResult<> flush() override { return {}; }

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_;
};

// Whether the harness's standard output is a terminal.
bool stdout_is_terminal();

// The descriptors the harness writes its own output and messages through:
// duplicates of 1 and 2 taken at start, so that a test that closes or
// replaces descriptor 1 or 2 cannot redirect the harness's output. Until
// they are taken, 1 and 2.
int harness_stdout_fd() noexcept;
int harness_stderr_fd() noexcept;
void take_harness_descriptors() noexcept;

// Reopens any of descriptors 0 to 2 that is closed on /dev/null, makes a
// broken pipe an ordinary write error instead of a signal, and takes the
// harness's own descriptors.
void prepare_standard_streams();

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_IO_HPP_
