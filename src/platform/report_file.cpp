#include "platform/report_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

constexpr std::string_view TEMP_SUFFIX = ".zolt-partial";

// `path` with its symbolic links followed to what they name, which may not
// exist yet; the path itself when it is no link or the links go in a circle.
std::string follow_links(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return p;
    std::string target(buf.data(), static_cast<std::size_t>(n));
    if (target.front() != '/') {
      const std::size_t slash = p.rfind('/');
      if (slash != std::string::npos) target = p.substr(0, slash + 1) + target;
    }
    p = std::move(target);
  }
  return path;
}

// The folder part of `path` ("" or ending in '/') and the name.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Removes what runs that were killed left of their temporary files for
// the same report: ".NAME.PID.zolt-partial" of a process that is gone.
void remove_leftovers(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = "." + base + ".";
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (!name.starts_with(prefix) || !name.ends_with(TEMP_SUFFIX)) continue;
    const std::string_view digits = name.substr(
        prefix.size(), name.size() - prefix.size() - TEMP_SUFFIX.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const auto pid = static_cast<pid_t>(std::strtol(std::string(digits).c_str(), nullptr, 10));
    if (pid == self || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    (void)::unlink((dir + std::string(name)).c_str());
  }
  ::closedir(d);
}

// A new file beside `path`, with the permissions a created file gets.
IoResult<std::pair<std::string, int>> temporary_beside(const std::string& path) {
  const auto [dir, base] = split_path(path);
  remove_leftovers(dir, base);
  const std::string temp = dir + "." + base + "." + std::to_string(::getpid()) +
                           std::string(TEMP_SUFFIX);
  const int fd = open_for_writing(temp);
  if (fd < 0) return Err{errno_error()};
  ::fchmod(fd, 0666 & ~current_umask());
  return std::pair{temp, fd};
}

}  // namespace

IoResult<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path,
                                                        Mode mode) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Err{IoError::from_errno(EISDIR)};
  // The file a finished report takes the place of: the path's target when
  // it is a link, one to be made when the link dangles.
  std::string target = path;
  if (exists && S_ISREG(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  } else if (!exists) {
    target = follow_links(path);
  }
  std::unique_ptr<ReportFile> file;
  if (mode == Mode::ReplaceAtEnd && (!exists || S_ISREG(st.st_mode))) {
    auto temp = temporary_beside(target);
    if (!temp) return Err{std::move(temp).error()};
    auto [name, fd] = std::move(temp).value();
    file.reset(new ReportFile(path, target, std::move(name), fd));
  } else {
    // A device, a pipe, /dev/stdout: written where it stands, through any
    // link.
    const int fd = open_for_writing(path);
    if (fd < 0) return Err{errno_error()};
    file.reset(new ReportFile(path, target, {}, fd));
  }
  file->opener_ = ::getpid();
  return file;
}

bool ReportFile::mine() const noexcept { return ::getpid() == opener_; }

ReportFile::~ReportFile() {
  ::close(fd_);
  if (!temp_.empty() && !committed_ && mine()) ::unlink(temp_.c_str());
}

IoResult<std::size_t> ReportFile::write(std::string_view bytes) {
  if (!mine()) return bytes.size();
  auto n = fd_write(fd_, bytes);
  if (!n && n.error().code != std::errc::interrupted) {
    return Err{IoError::with_message(static_cast<std::errc>(n.error().code.value()),
                                     "writing " + path_)};
  }
  return n;
}

IoResult<> ReportFile::commit() noexcept {
  if (temp_.empty() || committed_ || !mine()) return {};
  // On disk before it takes the place of the old report.
  if (::fsync(fd_) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    return Err{IoError::from_errno(errno)};
  }
  committed_ = true;
  return {};
}

void ReportFile::discard() noexcept {
  if (temp_.empty() || committed_ || !mine()) return;
  ::unlink(temp_.c_str());
  ::unlink(target_.c_str());
  committed_ = true;
}

void ReportFile::retire_earlier() noexcept {
  if (temp_.empty() || committed_ || !mine()) return;
  ::unlink(target_.c_str());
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
