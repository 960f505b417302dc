#include "platform/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <zolt/test.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace zolt::test::io_tests {

// The harness's standard output goes into a pipe of 1 MiB for the object's
// lifetime. The stdout lock is held throughout, so the harness's own lines
// wait for it.
class StdoutPipe {
 public:
  // Writer and reader are the same thread here, so a whole block has to fit into the pipe. The
  // 65,600 bytes sent by the block test would overfill Linux's default of 64 KiB and block the
  // write for good, hence the larger size.
  StdoutPipe() : lock_(stdout_lock()) {
    // Text printed earlier and still buffered by stdio leaves before the descriptor changes its
    // target.
    std::fflush(stdout);
    int ends[2];
    ZOLT_ASSERT(::pipe2(ends, O_CLOEXEC) == 0);
    reader_ = ends[0];
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(reader_, F_SETFL, O_NONBLOCK);
    // saved_ keeps the old target for the destructor. Once ends[1] is closed, the harness's
    // descriptor is the write end that remains.
    saved_ = ::dup(harness_stdout_fd());
    ::dup2(ends[1], harness_stdout_fd());
    ::close(ends[1]);
  }
  StdoutPipe(const StdoutPipe&) = delete;
  StdoutPipe& operator=(const StdoutPipe&) = delete;
  ~StdoutPipe() {
    ::dup2(saved_, harness_stdout_fd());
    ::close(saved_);
    if (reader_ >= 0) ::close(reader_);
  }

  // Everything the pipe holds now.
  std::string take() {
    std::string got;
    char buf[4096];
    for (;;) {
      // The read end does not block: an empty pipe gives -1 and ends the loop instead of waiting
      // for more.
      const ssize_t n = ::read(reader_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  void close_reader() {
    ::close(reader_);
    // Keeps the destructor from closing the same number again, which may by then belong to another
    // file.
    reader_ = -1;
  }

 private:
  // Recursive, so the test's own thread can take the lock again while the pipe holds it. As a
  // member it is released only after the destructor's body has put the old descriptor back.
  std::unique_lock<std::recursive_mutex> lock_;
  int reader_ = -1;
  int saved_ = -1;
};

// Gives exactly 100 bytes for the small numbers used here: blanks pad the text to 99 and the
// newline is the last, which keeps the sums against 64 KiB simple.
std::string numbered_line(int i) {
  std::string line = "test case_" + std::to_string(i) + ": test";
  line.resize(99, ' ');
  return line + '\n';
}

ZOLT_TEST(blocks_hold_output_until_64_kib_then_send_it_in_one_piece) {
  StdoutPipe pipe;
  std::string sent;
  LockedStdout out(LockedStdout::Mode::Blocks);
  // 655 lines of 100 bytes stay below 64 KiB; flushing keeps them too.
  for (int i = 0; i < 655; ++i) {
    sent += numbered_line(i);
    ZOLT_ASSERT(static_cast<bool>(write_all(out, numbered_line(i))));
    ZOLT_ASSERT(static_cast<bool>(out.flush()));
  }
  ZOLT_ASSERT_EQ(pipe.take(), "");
  sent += numbered_line(655);
  ZOLT_ASSERT(static_cast<bool>(write_all(out, numbered_line(655))));
  ZOLT_ASSERT_EQ(pipe.take(), sent, "the first block goes out once full");
  ZOLT_ASSERT(static_cast<bool>(write_all(out, "the rest\n")));
  ZOLT_ASSERT_EQ(pipe.take(), "");
  // Unlike flush, send pushes out a block that is not yet full.
  ZOLT_ASSERT(static_cast<bool>(out.send()));
  ZOLT_ASSERT_EQ(pipe.take(), "the rest\n");
}

ZOLT_TEST(lines_go_out_at_once_and_blocks_when_the_writer_ends) {
  StdoutPipe pipe;
  {
    LockedStdout lines(LockedStdout::Mode::Lines);
    ZOLT_ASSERT(static_cast<bool>(write_all(lines, "one\n")));
    ZOLT_ASSERT_EQ(pipe.take(), "one\n");
  }
  {
    LockedStdout blocks(LockedStdout::Mode::Blocks);
    ZOLT_ASSERT(static_cast<bool>(write_all(blocks, "two\n")));
    ZOLT_ASSERT_EQ(pipe.take(), "");
  }
  ZOLT_ASSERT_EQ(pipe.take(), "two\n", "what was held goes out at the end");
}

// A closed reader fails the write that reaches the pipe, in either mode, with
// the same error; the process ignores SIGPIPE.
ZOLT_TEST(a_failed_write_reports_its_error_in_either_mode) {
  for (const auto mode : {LockedStdout::Mode::Lines, LockedStdout::Mode::Blocks}) {
    const char* label = mode == LockedStdout::Mode::Lines ? "lines" : "blocks";
    StdoutPipe pipe;
    pipe.close_reader();
    LockedStdout out(mode);
    IoResult<> r = write_all(out, "lost\n");
    if (r) r = out.send();
    // A process that another test starts meanwhile holds a copy of the
    // reader from its fork to its exec: the write fails once it has let go.
    for (int attempt = 0; r && attempt < 100; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      r = write_all(out, "lost\n");
      if (r) r = out.send();
    }
    ZOLT_ASSERT(!r, label);
    ZOLT_ASSERT(r.error().code == std::errc::broken_pipe, label);
    ZOLT_ASSERT_EQ(r.error().describe(), "Broken pipe (os error 32)", label);
  }
}

ZOLT_TEST(a_hold_keeps_flushed_lines_and_sends_them_in_one_piece) {
  StdoutPipe pipe;
  BufferedStdout out;
  ZOLT_ASSERT(static_cast<bool>(write_all(out, "before\n")));
  ZOLT_ASSERT(static_cast<bool>(out.flush()));
  ZOLT_ASSERT_EQ(pipe.take(), "before\n", "no hold: a flush writes");
  {
    StdoutHold outer;
    {
      StdoutHold inner;
      ZOLT_ASSERT(static_cast<bool>(write_all(out, "one\n")));
      ZOLT_ASSERT(static_cast<bool>(out.flush()));
      ZOLT_ASSERT(static_cast<bool>(inner.release()));
      ZOLT_ASSERT_EQ(pipe.take(), "", "an inner hold's end keeps the lines");
    }
    ZOLT_ASSERT(static_cast<bool>(write_all(out, "two\n")));
    ZOLT_ASSERT(static_cast<bool>(out.flush()));
    ZOLT_ASSERT_EQ(pipe.take(), "");
    ZOLT_ASSERT(static_cast<bool>(outer.release()));
    ZOLT_ASSERT_EQ(pipe.take(), "one\ntwo\n");
  }
  // A full buffer goes out under a hold too, before what follows it.
  StdoutHold hold;
  const std::string line = numbered_line(0);
  std::string sent;
  // Stops at 655 lines, or 65,500 bytes, since one more would pass 65,536. Up to there each flush
  // is held back.
  while (sent.size() + line.size() <= 64 * 1024) {
    sent += line;
    ZOLT_ASSERT(static_cast<bool>(write_all(out, line)));
    ZOLT_ASSERT(static_cast<bool>(out.flush()));
  }
  ZOLT_ASSERT_EQ(pipe.take(), "");
  ZOLT_ASSERT(static_cast<bool>(write_all(out, line)));
  ZOLT_ASSERT_EQ(pipe.take(), sent + line);
}

// What goes to standard error follows the standard output held before it:
// both streams into one pipe, as on a terminal.
ZOLT_TEST(standard_error_sends_the_held_output_first) {
  StdoutPipe pipe;
  // Keeps other threads that take this lock from writing to standard error while it leads into the
  // pipe.
  std::lock_guard err_lock(stderr_lock());
  const int saved_err = ::dup(harness_stderr_fd());
  ::dup2(harness_stdout_fd(), harness_stderr_fd());
  {
    BufferedStdout out;
    StdoutHold hold;
    ZOLT_ASSERT(static_cast<bool>(write_all(out, "test a ... ok\n")));
    ZOLT_ASSERT(static_cast<bool>(out.flush()));
    // This sends the first line out in spite of the hold. The line for test b is held again until
    // the scope ends, so the pipe is read only after it.
    write_stderr("error: after a\n");
    ZOLT_ASSERT(static_cast<bool>(write_all(out, "test b ... ok\n")));
    ZOLT_ASSERT(static_cast<bool>(out.flush()));
  }
  ::dup2(saved_err, harness_stderr_fd());
  ::close(saved_err);
  ZOLT_ASSERT_EQ(pipe.take(),
                 "test a ... ok\nerror: after a\ntest b ... ok\n");
}

}  // namespace zolt::test::io_tests
