// What a worker process and its supervisor tell each other.
//
// The supervisor starts the worker with a plan (which tests, in which order,
// how many at once); a repeated run sends the worker a plan for each round
// after the first on its control pipe, and closes the pipe after the last. The worker reports on its event pipe, in frames of
// [u32 length][u8 kind][payload], in the order things happen: Ready once it
// is set up, Started before a test's body runs, Timeout when a test has run
// for a minute, Retrying with a failed attempt before a test runs again,
// Completed with its result and output, Done when the plan is through. A death on one of its threads goes out on a pipe of its own (the
// death pipe), in the same framing: the death, then what the dying test had
// printed and, when backtraces are on, the dying thread's frames.
//
// Both processes also share a board, one byte per test, on which the worker
// marks each test as it starts: when a worker dies, its supervisor knows
// every test that was in flight, however far its events had come.
//
// Both ends are the same program on the same machine: numbers travel in the
// machine's own byte order.
#ifndef ZOLT_DRIVER_PROTOCOL_HPP_
#define ZOLT_DRIVER_PROTOCOL_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/test_result.hpp"
#include "platform/crash.hpp"
#include "platform/result.hpp"

namespace zolt::test {

// What a worker runs.
struct WorkerPlan {
  // Tests and benchmarks in the run, for a worker to check that it has made
  // the same list as its supervisor.
  std::uint32_t total = 0;
  std::uint32_t concurrency = 1;
  // Each test waits for its Started, and everything before it, to be
  // acknowledged (one byte on the control pipe) before it runs: what it
  // prints directly then follows what the console printed for it.
  bool ordered = false;
  // Known to a worker that is a copy of its supervisor, whose list it has;
  // not sent to one started anew, which works them out. `whole`: every test
  // of the selection, in its order. `in_list_order`: some of them, in their
  // order, the first of them at `first_test` in the list of tests.
  bool whole = false;
  bool in_list_order = false;
  std::size_t first_test = 0;
  std::vector<TestId> tests;    // in run order
  std::vector<TestId> benches;  // measured after the tests, in order
  // Attempts tests have had in workers that died (ZOLT_TEST_RETRIES).
  std::vector<std::pair<TestId, std::uint32_t>> attempts_used;

  bool empty() const { return tests.empty() && benches.empty(); }
};

std::string encode_plan(const WorkerPlan& plan);
// Reads a plan from `fd`; an error when the stream ends early or is not one.
IoResult<WorkerPlan> read_plan(int fd);

struct WorkerMessage {
  struct Ready {};
  struct Started {
    TestId id;
  };
  struct Timeout {
    TestId id;
  };
  struct Completed {
    TestId id;
    TestResult result;
    std::optional<TestExecTime> exec_time;
    std::vector<unsigned char> stdout;
    // Why an ignored test was ignored, as the test said when it ran.
    std::optional<std::string> ignore_message;
    // How it failed.
    std::optional<FailureDetail> failure = std::nullopt;
  };
  // A test failed and starts again (ZOLT_TEST_RETRIES): attempt `attempt`
  // follows the failed one.
  struct Retrying {
    TestId id;
    std::uint32_t attempt = 2;
    FailedAttempt failed;
  };
  struct Done {};

  std::variant<Ready, Started, Timeout, Completed, Done, Retrying> value;
};

void encode_ready(std::string& out);
void encode_started(std::string& out, TestId id);
void encode_timeout(std::string& out, TestId id);
void encode_completed(std::string& out, const CompletedTest& test);
void encode_done(std::string& out);
void encode_retrying(std::string& out, TestId id, std::uint32_t attempt,
                     const FailedAttempt& failed);

// What the death pipe carries.
struct DeathMessage {
  struct Record {
    Death death;
  };
  struct Output {
    std::vector<unsigned char> bytes;
  };
  struct Frames {
    std::string text;
  };
  std::variant<Record, Output, Frames> value;
};

// Frames made without allocating, for signal handlers: a whole Record
// frame, and the headers of the frames whose bytes follow as they are.
struct DeathFrame {
  unsigned char bytes[14];
};
struct DeathFrameHeader {
  unsigned char bytes[5];
};
DeathFrame death_frame(const Death& death) noexcept;
DeathFrameHeader output_frame_header(std::size_t length) noexcept;
DeathFrameHeader frames_frame_header(std::size_t length) noexcept;

// Splits a byte stream into frames, whatever pieces it arrives in.
class FrameReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // Reads the next whole message into `out`: false until more bytes
  // arrive. A frame that cannot be read is a broken worker: an error.
  IoResult<bool> next_message(WorkerMessage& out);
  IoResult<bool> next_death(DeathMessage& out);
  // Bytes of a frame that has not come whole. For tests: the supervisor
  // reads what a dead worker left and has no use for a half frame.
  bool has_partial() const { return start_ < buffer_.size(); }

 private:
  // The next frame's kind and payload, or nothing.
  std::optional<std::pair<unsigned char, std::string_view>> next_frame();

  std::string buffer_;
  std::size_t start_ = 0;
};

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_PROTOCOL_HPP_
