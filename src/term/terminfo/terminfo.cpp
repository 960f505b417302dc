/*
 * Turns a terminal name into its parsed description. The environment supplies the name, the search
 * turns that into a path, and the opened file is fed through a buffered reader to the parser.
 * Overloads without an environment take a snapshot of the process's and pass it on. Failures
 * travel back as values, so a caller tests the result before using it.
 */
#include "term/terminfo/terminfo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "term/terminfo/parser/compiled.hpp"

namespace zolt::test {

namespace {

// A description is read in small pieces; one buffer of 8 KiB holds most
// files whole, so a load costs a single read(2).
class FileReader final : public ByteReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  // The reader owns the descriptor, and a copy would close it a second time.
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() override { ::close(fd_); }

  IoResult<std::size_t> read(std::span<unsigned char> buf) override {
    // Refills only once drained, so a request may get fewer bytes than it asked for: with 100
    // buffered, asking for 200 yields 100. At end of file both offsets are 0 and the result is 0.
    if (start_ == end_) {
      ssize_t n;
      do {
        n = ::read(fd_, buffer_, sizeof buffer_);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return Err{IoError::from_errno(errno)};
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(buf.size(), end_ - start_);
    std::copy_n(buffer_ + start_, n, buf.data());
    start_ += n;
    return n;
  }

 private:
  int fd_;
  unsigned char buffer_[8192];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

TermInfo::Error io_error(IoError e) {
  return TermInfo::Error{TermInfo::Error::Io{std::move(e)}};
}

}  // namespace

Result<TermInfo, TermInfo::Error> TermInfo::from_env() {
  return from_env(TermEnv::from_process());
}

Result<TermInfo, TermInfo::Error> TermInfo::from_env(const TermEnv& env) {
  if (!env.term) return Err{Error{Error::TermNotSet{}}};
  auto loaded = from_name(*env.term, env);
  // Any failure leads here, a malformed file as much as a missing one. An unset MSYSCON compares
  // unequal, so the first error is then returned.
  if (!loaded && env.msyscon == "mintty.exe") return msys_terminfo();
  return loaded;
}

Result<TermInfo, TermInfo::Error> TermInfo::from_name(std::string_view name) {
  return from_name(name, TermEnv::from_process());
}

Result<TermInfo, TermInfo::Error> TermInfo::from_name(std::string_view name,
                                                      const TermEnv& env) {
  const auto path = get_dbpath_for_term(name, env);
  if (!path) {
    return Err{io_error(IoError::with_message(
        std::errc::no_such_file_or_directory, "terminfo file not found"))};
  }
  return from_path(*path);
}

Result<TermInfo, TermInfo::Error> TermInfo::from_path(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{io_error(IoError::from_errno(errno))};
  // From here on every return closes the descriptor.
  FileReader in(fd);
  auto info = parse(in);
  if (!info) {
    return Err{Error{Error::MalformedTerminfo{std::move(info).error()}}};
  }
  return std::move(info).value();
}

}  // namespace zolt::test
