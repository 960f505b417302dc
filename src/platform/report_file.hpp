// Files that reports are written to beside the console's output.
#ifndef ZOLT_PLATFORM_REPORT_FILE_HPP_
#define ZOLT_PLATFORM_REPORT_FILE_HPP_

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/io.hpp"

namespace zolt::test {

class ReportFile final : public Writer {
 public:
  enum class Mode {
    // Written where it stands, as the report goes (a stream of events).
    AsWritten,
    // Written beside the path and put in its place by commit(), so that
    // readers never see half a document. What is not a regular file (a
    // device, a pipe, /dev/stdout) is written where it stands.
    ReplaceAtEnd,
  };

  // Opens (creates or truncates) the file, or what stands in for it; the
  // error is the system's. A path that is a symbolic link is written
  // through to its target: the link stays. The temporary file of a report
  // is named after the path and the process (".NAME.PID.zolt-partial"), so
  // that one left by a run that was killed is removed by the next.
  static IoResult<std::unique_ptr<ReportFile>> open(const std::string& path,
                                                     Mode mode);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  // A file that was never committed is removed.
  ~ReportFile() override;

  // Errors name the path.
  IoResult<std::size_t> write(std::string_view bytes) override;
  IoResult<> flush() override { return {}; }
  // Puts the finished file in place of the path (ReplaceAtEnd); safe in a
  // signal handler.
  IoResult<> commit() noexcept;
  // For a report that cannot be finished: the temporary file goes, and so
  // does an earlier run's report at the path, which would pass for this
  // run's. Safe in a signal handler.
  void discard() noexcept;
  // Removes an earlier run's report at the path, which this one will take
  // the place of (ReplaceAtEnd): whatever becomes of this run, however it
  // dies, the path never holds a report that would pass for its own.
  void retire_earlier() noexcept;

  const std::string& path() const { return path_; }

  // Only the process that opened the file writes, commits or removes it: a
  // process forked from it (a test's child) leaves it alone.

 private:
  ReportFile(std::string path, std::string target, std::string temp, int fd)
      : path_(std::move(path)),
        target_(std::move(target)),
        temp_(std::move(temp)),
        fd_(fd) {}
  bool mine() const noexcept;

  std::string path_;
  std::string target_;  // the path with its symbolic links followed
  std::string temp_;    // empty when written where it stands
  int fd_;
  pid_t opener_ = 0;
  bool committed_ = false;
};

// Creates the file when missing and updates its time, as `touch` does.
IoResult<> touch_file(const std::string& path);

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_REPORT_FILE_HPP_
