#include "platform/report_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace zolt::test {

namespace {

IoError errno_error() { return IoError::from_errno(errno); }

int open_for_writing(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The process's file mode mask, read without changing it (other threads
// may be creating files).
mode_t current_umask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n > 0) {
      buf[n] = '\0';
      if (const char* line = std::strstr(buf, "\nUmask:")) {
        return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
      }
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A new file beside `path`, with the permissions a created file gets.
IoResult<std::pair<std::string, int>> temporary_beside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Err{errno_error()};
  ::fchmod(fd, 0666 & ~current_umask());
  return std::pair{std::string(name.data()), fd};
}

}  // namespace

IoResult<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path,
                                                        Mode mode) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Err{IoError::from_errno(EISDIR)};
  if (mode == Mode::ReplaceAtEnd && (!exists || S_ISREG(st.st_mode))) {
    auto temp = temporary_beside(path);
    if (!temp) return Err{std::move(temp).error()};
    auto [name, fd] = std::move(temp).value();
    return std::unique_ptr<ReportFile>(new ReportFile(path, std::move(name), fd));
  }
  const int fd = open_for_writing(path);
  if (fd < 0) return Err{errno_error()};
  return std::unique_ptr<ReportFile>(new ReportFile(path, {}, fd));
}

ReportFile::~ReportFile() {
  ::close(fd_);
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

IoResult<std::size_t> ReportFile::write(std::string_view bytes) {
  auto n = fd_write(fd_, bytes);
  if (!n && n.error().code != std::errc::interrupted) {
    return Err{IoError::with_message(static_cast<std::errc>(n.error().code.value()),
                                     "writing " + path_)};
  }
  return n;
}

IoResult<> ReportFile::commit() noexcept {
  if (temp_.empty() || committed_) return {};
  // On disk before it takes the place of the old report.
  if (::fsync(fd_) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
    return Err{IoError::from_errno(errno)};
  }
  committed_ = true;
  return {};
}

IoResult<> touch_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Err{errno_error()};
  const int r = ::futimens(fd, nullptr);
  const int err = errno;
  ::close(fd);
  if (r != 0) return Err{IoError::from_errno(err)};
  return {};
}

}  // namespace zolt::test
