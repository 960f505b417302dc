/*
 * Checks that what a worker process and its supervisor tell each other survives the trip. Messages
 * are encoded into one byte string and read back through a FrameReader, which must cope with split
 * input and reject malformed frames. The other ways across are covered too: a plan read from a
 * pipe, death records built as fixed headers, descriptor numbers passed as text, and a board of
 * marks in shared memory. Each test builds its own data, so none depends on another having run.
 */
#include "driver/protocol.hpp"

#include <unistd.h>

#include <zolt/test.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "driver/board.hpp"
#include "driver/worker.hpp"

namespace zolt::test::protocol_tests {

CompletedTest completed(std::size_t id, TestResult result,
                        std::optional<TestExecTime> time, std::string out) {
  return CompletedTest{TestId{id}, TestDesc{}, std::move(result), time,
                       std::vector<unsigned char>(out.begin(), out.end())};
}

// Every kind of message survives the trip, whatever pieces the bytes
// arrive in: one byte at a time here.
ZOLT_TEST(worker_messages_read_back_as_written_in_any_pieces) {
  TestResult::Bench bench;
  bench.samples.ns_iter_summary.median = 12.5;
  bench.samples.ns_iter_summary.quartiles[2] = -0.0;
  bench.samples.ns_iter_summary.iqr = 1e300;
  bench.samples.mb_per_sec = 77;
  // Positions matter here, not ids: the checks below single out index 1 (id 4) for its failure and
  // index 4 (id 9) for its ignore reason. The output of id 5 is given with its length because it
  // starts with a zero byte, which would otherwise end the string.
  const std::vector<CompletedTest> results = {
      completed(3, {TestResult::Passed{}}, Duration{1, 500}, "out\n"),
      completed(4, {TestResult::Failed{}}, std::nullopt, ""),
      completed(5, {TestResult::FailedWithMessage{"crashed: \"x\"\n"}},
                std::nullopt, std::string("\0\xff", 2)),
      completed(6, {TestResult::Ignored{}}, std::nullopt, ""),
      completed(9, {TestResult::Ignored{}}, std::nullopt, ""),
      completed(7, {bench}, std::nullopt, ""),
      completed(8, {TestResult::FailedTimeLimit{}}, Duration{200, 0}, "t"),
      completed(10, {TestResult::Passed{}}, Duration{0, 1200}, ""),
      completed(11, {TestResult::Passed{}}, std::nullopt, ""),
  };
  std::vector<CompletedTest> sent;
  // Built anew member by member, so that the reason and the failure added below touch only what is
  // sent, while `results` stays the plain expectation.
  for (const CompletedTest& t : results) {
    sent.push_back(CompletedTest{t.id, TestDesc{}, t.result, t.exec_time, t.stdout});
  }
  // Ids 6 and 9 carry the same Ignored result; only this one may read back with a message, which
  // shows that the reason travels apart from the result.
  sent[4].desc.ignore_message = "skipped: needs a GPU";  // the test's own reason
  // How a failure failed, and an attempt before a test runs again.
  const FailureDetail failure{FailureKind::Exception, "std::runtime_error: x",
                              "a.cpp:3:1: std::runtime_error: x\nmore"};
  sent[1].failure = failure;
  const FailedAttempt attempt{
      FailureDetail{FailureKind::Timeout, "timed out after 2 s", ""},
      Duration{2, 7}, {'o', '\0', 'k'}};
  // The encoders append to one string, and the order of calls fixes the indexes used below: ready,
  // started and timeout are 0 to 2, the nine results 3 to 11, retrying 12 and done 13.
  std::string bytes;
  encode_ready(bytes);
  encode_started(bytes, TestId{3});
  encode_timeout(bytes, TestId{9});
  for (const CompletedTest& t : sent) encode_completed(bytes, t);
  encode_retrying(bytes, TestId{4}, 3, attempt);
  encode_done(bytes);

  FrameReader reader;
  std::vector<WorkerMessage> got;
  // The view points at the loop's own `c`, which is gone after the iteration, so the reader has to
  // keep its own copy of an unfinished frame.
  for (char c : bytes) {
    reader.feed(std::string_view(&c, 1));
    WorkerMessage m;
    for (;;) {
      // There are three outcomes: an error, success holding false when no whole frame is there
      // yet, and success holding true with `m` filled in. The inner loop drains the reader until
      // the second.
      auto r = reader.next_message(m);
      ZOLT_ASSERT(static_cast<bool>(r), r.error().describe());
      if (!r.value()) break;
      got.push_back(std::move(m));
    }
  }
  ZOLT_ASSERT(!reader.has_partial());
  ZOLT_ASSERT_EQ(got.size(), std::size_t{5 + results.size()});
  ZOLT_ASSERT(std::holds_alternative<WorkerMessage::Ready>(got[0].value));
  ZOLT_ASSERT_EQ(std::get<WorkerMessage::Started>(got[1].value).id.value,
                 std::size_t{3});
  ZOLT_ASSERT_EQ(std::get<WorkerMessage::Timeout>(got[2].value).id.value,
                 std::size_t{9});
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& c = std::get<WorkerMessage::Completed>(got[3 + i].value);
    ZOLT_ASSERT_EQ(c.id.value, results[i].id.value);
    ZOLT_ASSERT(c.result == results[i].result, "result " + std::to_string(i));
    ZOLT_ASSERT(c.exec_time == results[i].exec_time, "result " + std::to_string(i));
    ZOLT_ASSERT(c.stdout == results[i].stdout, "result " + std::to_string(i));
    ZOLT_ASSERT(c.ignore_message == (i == 4 ? std::optional<std::string>(
                                                  "skipped: needs a GPU")
                                            : std::nullopt),
                "result " + std::to_string(i));
    ZOLT_ASSERT(c.failure == (i == 1 ? std::optional(failure) : std::nullopt),
                "result " + std::to_string(i));
  }
  const auto& retrying =
      std::get<WorkerMessage::Retrying>(got[3 + results.size()].value);
  ZOLT_ASSERT_EQ(retrying.id.value, std::size_t{4});
  ZOLT_ASSERT_EQ(retrying.attempt, 3u);
  ZOLT_ASSERT(retrying.failed == attempt);
  ZOLT_ASSERT(std::holds_alternative<WorkerMessage::Done>(got.back().value));
}

ZOLT_TEST(broken_frames_are_errors_not_guesses) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The length is four bytes in the machine's own order and counts the kind byte and the payload,
  // but not itself: frame(2, "ab") has length 3 and takes 7 bytes.
  const auto frame = [](unsigned char kind, std::string payload) {
    std::string f(4, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size() + 1);
    std::memcpy(f.data(), &n, 4);
    f.push_back(static_cast<char>(kind));
    return f + payload;
  };
  // The lengths in front are all correct, so the reader has each frame whole and must find the
  // fault in its kind or payload. Payloads with zero bytes are given with explicit sizes.
  const Case cases[] = {
      {"an unknown kind", frame(99, "")},
      {"a start without its id", frame(2, "ab")},
      {"a start with too much", frame(2, "abcdefgh")},
      {"a result cut short", frame(4, std::string("\3\0\0\0", 4))},
      {"a result of an unknown kind", frame(4, std::string("\3\0\0\0\x77", 5))},
      {"an attempt cut short", frame(6, std::string("\3\0\0\0\2\0\0\0", 8))},
      {"an attempt of an unknown kind of failure",
       frame(6, std::string("\3\0\0\0\2\0\0\0\x09", 9))},
  };
  for (const Case& c : cases) {
    FrameReader reader;
    reader.feed(c.bytes);
    WorkerMessage m;
    // This tests the result itself, not the value in it: a reader that merely asked for more bytes
    // would return a success holding false, and the check would fail.
    ZOLT_ASSERT(!reader.next_message(m), c.what);
  }
}

ZOLT_TEST(deaths_read_back_from_frames_made_without_allocating) {
  // The negative code shows that the sign survives.
  const Death death{Death::Kind::Exit, -3, 41};
  const DeathFrame record = death_frame(death);
  const std::string out = "what the test printed";
  // For output and backtrace text only the header is built, from the size alone; the bytes
  // themselves must follow it directly, as they are appended here.
  const DeathFrameHeader header = output_frame_header(out.size());
  const std::string frames = "stack backtrace:\n";
  const DeathFrameHeader frames_header = frames_frame_header(frames.size());
  std::string bytes(reinterpret_cast<const char*>(record.bytes),
                    sizeof record.bytes);
  bytes.append(reinterpret_cast<const char*>(header.bytes), sizeof header.bytes);
  bytes += out;
  bytes.append(reinterpret_cast<const char*>(frames_header.bytes),
               sizeof frames_header.bytes);
  bytes += frames;

  FrameReader reader;
  reader.feed(bytes);
  DeathMessage m;
  ZOLT_ASSERT(reader.next_death(m).value());
  const Death got = std::get<DeathMessage::Record>(m.value).death;
  ZOLT_ASSERT(got.kind == Death::Kind::Exit);
  ZOLT_ASSERT_EQ(got.code, -3);
  ZOLT_ASSERT_EQ(got.test, 41u);
  ZOLT_ASSERT(reader.next_death(m).value());
  // A reference into `m`, good only until the next call to next_death refills it.
  const auto& o = std::get<DeathMessage::Output>(m.value).bytes;
  ZOLT_ASSERT_EQ(std::string(o.begin(), o.end()), out);
  ZOLT_ASSERT(reader.next_death(m).value());
  ZOLT_ASSERT_EQ(std::get<DeathMessage::Frames>(m.value).text, frames);
  // A success holding false: the three frames were used up and nothing is left over.
  ZOLT_ASSERT(!reader.next_death(m).value());
}

ZOLT_TEST(a_plan_reads_back_from_a_pipe_and_a_short_one_is_an_error) {
  WorkerPlan plan;
  plan.total = 10;
  plan.concurrency = 3;
  plan.ordered = true;
  // Out of numeric order on purpose of the check: the comparison below fails if the ids come back
  // sorted.
  plan.tests = {TestId{4}, TestId{0}, TestId{9}};
  plan.benches = {TestId{7}};
  plan.attempts_used = {{TestId{9}, 2}, {TestId{4}, 1}};
  const std::string bytes = encode_plan(plan);
  for (const bool whole : {true, false}) {
    int fds[2];
    ZOLT_ASSERT(::pipe(fds) == 0);
    const std::size_t n = whole ? bytes.size() : bytes.size() - 1;
    // Nobody reads yet, so the whole plan has to fit in the pipe's buffer or this write would
    // block. The write end is closed before reading, so that a plan one byte short meets end of
    // file instead of a wait.
    ZOLT_ASSERT(::write(fds[1], bytes.data(), n) == static_cast<ssize_t>(n));
    ::close(fds[1]);
    auto got = read_plan(fds[0]);
    ::close(fds[0]);
    ZOLT_ASSERT_EQ(static_cast<bool>(got), whole);
    if (!whole) continue;
    ZOLT_ASSERT_EQ(got.value().total, 10u);
    ZOLT_ASSERT_EQ(got.value().concurrency, 3u);
    ZOLT_ASSERT(got.value().ordered);
    ZOLT_ASSERT(got.value().tests == plan.tests);
    ZOLT_ASSERT(got.value().benches == plan.benches);
    ZOLT_ASSERT(got.value().attempts_used == plan.attempts_used);
  }
}

ZOLT_TEST(worker_descriptors_travel_in_the_environment) {
  const WorkerChannels c{12, 13, 7, 250};
  const std::string text = format_worker_channels(c);
  ZOLT_ASSERT_EQ(text, "12,13,7,250");
  const auto back = parse_worker_channels(text);
  ZOLT_ASSERT(back.has_value());
  ZOLT_ASSERT_EQ(back->events, 12);
  ZOLT_ASSERT_EQ(back->board, 250);
  // In turn: no fields, one too few, one too many, a non-number, an empty field, a negative
  // descriptor and a trailing comma.
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,x,4", "1,,3,4",
                          "-1,2,3,4", "1,2,3,4,"}) {
    ZOLT_ASSERT(!parse_worker_channels(bad).has_value(), bad);
  }
}

// A mark made through one mapping is seen through another of the same
// memory, as a worker's marks are seen by its supervisor.
ZOLT_TEST(board_marks_are_shared_and_cleared) {
  auto board = Board::create(5);
  ZOLT_ASSERT(static_cast<bool>(board));
  // The duplicate gives the second board a descriptor of its own, so closing one leaves the other
  // open.
  auto other = Board::attach(::dup(board.value().fd()), 5);
  ZOLT_ASSERT(static_cast<bool>(other));
  other.value().mark_started(TestId{3});
  other.value().mark_started(TestId{99});  // out of range: ignored
  // Looking at every slot also shows that the mark for 99 did not land on one of the five.
  for (std::size_t i = 0; i < 5; ++i) {
    ZOLT_ASSERT_EQ(board.value().started(TestId{i}), i == 3, "test " + std::to_string(i));
  }
  // Cleared through the first mapping and checked through the second, so sharing is shown in the
  // other direction too.
  board.value().clear();
  ZOLT_ASSERT(!other.value().started(TestId{3}));
  ZOLT_ASSERT(static_cast<bool>(Board::create(0)), "an empty run has one too");
}

}  // namespace zolt::test::protocol_tests
