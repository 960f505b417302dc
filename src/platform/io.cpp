#include "platform/io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace zolt::test {

std::string IoError::describe() const {
  if (!message.empty()) {
    return message + " (" + code.message() + ")";
  }
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

IoError IoError::from_errno(int err) {
  return IoError{std::error_code(err, std::generic_category()), {}};
}

IoError IoError::with_message(std::errc kind, std::string message) {
  return IoError{std::make_error_code(kind), std::move(message)};
}

namespace {

// Calls `write` (string_view -> IoResult<size_t>) until all of `bytes` is
// written: retries an interrupted write, and fails on one that wrote nothing.
template <typename WriteFn>
IoResult<> write_all_with(WriteFn write, std::string_view bytes) {
  while (!bytes.empty()) {
    auto r = write(bytes);
    if (!r) {
      if (r.error().code == std::errc::interrupted) continue;
      return Err{std::move(r).error()};
    }
    if (r.value() == 0) {
      return Err{IoError::with_message(std::errc::io_error,
                                       "failed to write whole buffer")};
    }
    bytes.remove_prefix(r.value());
  }
  return {};
}

}  // namespace

IoResult<> write_all(Writer& w, std::string_view bytes) {
  return write_all_with([&](std::string_view b) { return w.write(b); },
                        bytes);
}

// Never destroyed: test threads may still write while the process exits.
std::recursive_mutex& stdout_lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

std::recursive_mutex& stderr_lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

namespace {

// Duplicates of descriptors 1 and 2 taken at start (see
// take_harness_descriptors); the standard ones until then.
std::atomic<int> harness_out{STDOUT_FILENO};
std::atomic<int> harness_err{STDERR_FILENO};

}  // namespace

int harness_stdout_fd() noexcept {
  return harness_out.load(std::memory_order_relaxed);
}

int harness_stderr_fd() noexcept {
  return harness_err.load(std::memory_order_relaxed);
}

void take_harness_descriptors() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    // Numbered from 10 up, out of the way of programs that count on
    // getting the lowest free descriptors for their own files.
    const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    if (out >= 0) harness_out.store(out, std::memory_order_relaxed);
    const int err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    if (err >= 0) harness_err.store(err, std::memory_order_relaxed);
  });
}

IoResult<std::size_t> fd_write(int fd, std::string_view bytes) {
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  if (n < 0) return Err{IoError::from_errno(errno)};
  return static_cast<std::size_t>(n);
}

namespace {

// The writers whose flushes a StdoutHold keeps back. Guarded by the stdout
// lock; `holding` is read without it, so that the writes of a process that
// never holds take no other lock.
struct HeldStdout {
  int depth = 0;
  std::vector<BufferedStdout*> writers;
};

HeldStdout& held_stdout() {
  static HeldStdout held;
  return held;
}

std::atomic<bool> holding{false};

// Sends what the holds keep; the caller holds the stdout lock.
IoResult<> send_held_locked() {
  std::vector<BufferedStdout*> writers;
  writers.swap(held_stdout().writers);
  IoResult<> first;
  for (BufferedStdout* w : writers) {
    IoResult<> sent = w->send_locked();
    if (!sent && first) first = std::move(sent);
  }
  return first;
}

// Standard error keeps its place after the standard output before it.
void send_held_stdout() {
  if (!holding.load()) return;
  std::lock_guard lock(stdout_lock());
  (void)send_held_locked();
}

}  // namespace

StdoutHold::StdoutHold() {
  std::lock_guard lock(stdout_lock());
  if (held_stdout().depth++ == 0) holding.store(true);
}

StdoutHold::~StdoutHold() { (void)release(); }

IoResult<> StdoutHold::release() {
  if (released_) return {};
  released_ = true;
  std::lock_guard lock(stdout_lock());
  if (--held_stdout().depth > 0) return {};
  holding.store(false);
  return send_held_locked();
}

IoResult<std::size_t> StdWriter::write(std::string_view bytes) {
  const bool out = stream_ == Stream::Out;
  if (!out) send_held_stdout();
  std::lock_guard lock(out ? stdout_lock() : stderr_lock());
  std::fflush(out ? stdout : stderr);
  return fd_write(out ? harness_stdout_fd() : harness_stderr_fd(), bytes);
}

IoResult<> StdWriter::flush() {
  // Nothing is buffered on our side; C stdio may hold the tests' output.
  std::lock_guard lock(stream_ == Stream::Out ? stdout_lock() : stderr_lock());
  std::fflush(stream_ == Stream::Out ? stdout : stderr);
  return {};
}

IoResult<> fd_write_all(int fd, std::string_view bytes) {
  return write_all_with([fd](std::string_view b) { return fd_write(fd, b); },
                        bytes);
}

namespace {

// What BufferedStdout collects before it writes on its own.
constexpr std::size_t STDOUT_BUFFER_SIZE = 64 * 1024;

}  // namespace

BufferedStdout::~BufferedStdout() {
  std::lock_guard lock(stdout_lock());
  auto& writers = held_stdout().writers;
  writers.erase(std::remove(writers.begin(), writers.end(), this),
                writers.end());
  (void)send_locked();
}

IoResult<std::size_t> BufferedStdout::write(std::string_view bytes) {
  if (pending_.size() + bytes.size() <= STDOUT_BUFFER_SIZE) {
    pending_ += bytes;
    return bytes.size();
  }
  std::lock_guard lock(stdout_lock());
  ZOLT_TRY(send_locked());
  return fd_write(harness_stdout_fd(), bytes);
}

IoResult<> BufferedStdout::flush() {
  if (held_.load(std::memory_order_acquire) && holding.load()) return {};
  std::lock_guard lock(stdout_lock());
  if (holding.load() && !pending_.empty()) {
    auto& writers = held_stdout().writers;
    if (std::find(writers.begin(), writers.end(), this) == writers.end()) {
      writers.push_back(this);
    }
    held_.store(true, std::memory_order_release);
    return {};
  }
  return send_locked();
}

IoResult<> BufferedStdout::send_locked() {
  held_.store(false, std::memory_order_release);
  std::fflush(stdout);
  if (pending_.empty()) return {};
  // What failed to go out is dropped with the error, never written twice.
  IoResult<> written = fd_write_all(harness_stdout_fd(), pending_);
  pending_.clear();
  return written;
}

LockedStdout::~LockedStdout() { (void)send(); }

IoResult<std::size_t> LockedStdout::write(std::string_view bytes) {
  if (mode_ == Mode::Lines) {
    std::fflush(stdout);
    return fd_write(harness_stdout_fd(), bytes);
  }
  if (pending_.empty()) pending_.reserve(STDOUT_BUFFER_SIZE);
  pending_ += bytes;
  if (pending_.size() >= STDOUT_BUFFER_SIZE) ZOLT_TRY(send());
  return bytes.size();
}

IoResult<> LockedStdout::flush() {
  if (mode_ == Mode::Lines) std::fflush(stdout);
  return {};
}

IoResult<> LockedStdout::send() {
  std::fflush(stdout);
  if (pending_.empty()) return {};
  // What failed to go out is dropped with the error, never written twice.
  IoResult<> written = fd_write_all(harness_stdout_fd(), pending_);
  pending_.clear();
  return written;
}

void write_stderr(std::string_view text) {
  StdWriter err(StdWriter::Stream::Err);
  (void)write_all(err, text);
}

IoResult<std::unique_ptr<File>> File::create(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{IoError::from_errno(errno)};
  return std::unique_ptr<File>(new File(fd));
}

File::~File() { ::close(fd_); }

IoResult<std::size_t> File::write(std::string_view bytes) {
  return fd_write(fd_, bytes);
}

bool stdout_is_terminal() { return ::isatty(harness_stdout_fd()) == 1; }

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  take_harness_descriptors();
}

}  // namespace zolt::test
