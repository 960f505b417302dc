/*
 * Turns a worker's plan, progress messages and death reports into bytes and back. The plan is a
 * bare sequence of fields that read_plan takes straight from a descriptor. Everything else travels
 * in frames: a 4-byte length, a kind byte and a payload, where the length counts the kind and the
 * payload but not itself. The encode functions append such frames to a string, while the death
 * functions fill fixed-size structs. FrameReader cuts its buffer back into frames, and
 * next_message or next_death decodes them. Fields carry no tags, so each writer and its reader
 * must keep the same order and widths.
 */
#include "driver/protocol.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace zolt::test {

namespace {

// The first byte of a frame, and of a result, on the wire.
enum class MessageKind : unsigned char {
  Ready = 1,
  Started = 2,
  Timeout = 3,
  Completed = 4,
  Done = 5,
  Retrying = 6,
  // Kinds from here on are understood by next_death alone; next_message answers them with an
  // error, as next_death does for the kinds above.
  DeathRecord = 16,
  DeathOutput = 17,
  DeathFrames = 18,
};

// Goes ahead of a result's own data. Only FailedWithMessage and Bench are followed by more bytes,
// so a kind that gains data needs a change in both put_result and get_result.
enum class ResultKind : unsigned char {
  Passed = 0,
  Failed = 1,
  FailedWithMessage = 2,
  Ignored = 3,
  Bench = 4,
  FailedTimeLimit = 5,
};

// Appends the value's bytes as they lie in memory, in the machine's own byte order. The width on
// the wire is that of T, which is why callers cast sizes and flags to a fixed type first.
template <class T>
void put(std::string& out, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.append(raw, sizeof(T));
}

// The length goes ahead in 32 bits, so the bytes may hold anything, zeros included; an empty
// string costs four bytes.
void put_bytes(std::string& out, std::string_view bytes) {
  put(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// Appends a frame: the length and kind first, the payload after.
class Frame {
 public:
  // Writes a length of 0 as a placeholder, since the payload's size is not known yet. The place is
  // kept as an offset, not a pointer, because appending can move the string's storage.
  Frame(std::string& out, MessageKind kind) : out_(out), start_(out.size()) {
    put(out_, std::uint32_t{0});
    out_.push_back(static_cast<char>(kind));
  }
  // A copy's destructor would patch the same length a second time, perhaps before the payload is
  // complete.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  // Fills in the real length when the scope ends, so whatever belongs to the frame must be
  // appended while the Frame lives. For a Started message 9 bytes were added: 9 - 4 gives a length
  // of 5, the kind and a 4-byte id.
  ~Frame() {
    const auto length = static_cast<std::uint32_t>(out_.size() - start_ - 4);
    std::memcpy(out_.data() + start_, &length, sizeof length);
  }

 private:
  std::string& out_;
  std::size_t start_;
};

// Ids take 32 bits on the wire, whatever the width of TestId's value.
std::uint32_t id32(TestId id) { return static_cast<std::uint32_t>(id.value); }

// Reads a payload, failing on the first read past its end.
class Cursor {
 public:
  explicit Cursor(std::string_view data) : data_(data) {}

  // A failed read leaves both the value and the position untouched. The memcpy also spares the
  // payload from having to be aligned for T.
  template <class T>
  bool get(T& value) {
    if (data_.size() < sizeof(T)) return false;
    std::memcpy(&value, data_.data(), sizeof(T));
    data_.remove_prefix(sizeof(T));
    return true;
  }
  // Gives a view into the payload, not a copy: callers that keep the text must copy it before the
  // reader's buffer changes.
  bool get_bytes(std::string_view& bytes) {
    std::uint32_t n = 0;
    if (!get(n) || data_.size() < n) return false;
    bytes = data_.substr(0, n);
    data_.remove_prefix(n);
    return true;
  }
  // Readers check this last, so that a payload with bytes left over is refused like one that is
  // too short.
  bool at_end() const { return data_.empty(); }

 private:
  std::string_view data_;
};

// The error for bytes that arrived but make no sense; a failed read call keeps its errno instead.
IoError broken(std::string what) {
  return IoError::with_message(std::errc::invalid_argument,
                               "unreadable message from the test worker: " +
                                   std::move(what));
}

// Fourteen doubles without a count in front. get_summary lists the same fields in the same order,
// and a swap in just one of them would go unnoticed, as every field has the same type.
void put_summary(std::string& out, const Summary& s) {
  for (double v : {s.sum, s.min, s.max, s.mean, s.median, s.var, s.std_dev,
                   s.std_dev_pct, s.median_abs_dev, s.median_abs_dev_pct,
                   s.quartiles[0], s.quartiles[1], s.quartiles[2], s.iqr}) {
    put(out, v);
  }
}

bool get_summary(Cursor& in, Summary& s) {
  double* fields[] = {&s.sum,          &s.min,
                      &s.max,          &s.mean,
                      &s.median,       &s.var,
                      &s.std_dev,      &s.std_dev_pct,
                      &s.median_abs_dev, &s.median_abs_dev_pct,
                      &s.quartiles[0], &s.quartiles[1],
                      &s.quartiles[2], &s.iqr};
  for (double* f : fields) {
    if (!in.get(*f)) return false;
  }
  return true;
}

void put_result(std::string& out, const TestResult& result) {
  std::visit(Overloaded{
                 [&](const TestResult::Passed&) {
                   put(out, ResultKind::Passed);
                 },
                 [&](const TestResult::Failed&) {
                   put(out, ResultKind::Failed);
                 },
                 [&](const TestResult::FailedWithMessage& r) {
                   put(out, ResultKind::FailedWithMessage);
                   put_bytes(out, r.message);
                 },
                 [&](const TestResult::Ignored&) {
                   put(out, ResultKind::Ignored);
                 },
                 [&](const TestResult::Bench& r) {
                   put(out, ResultKind::Bench);
                   put_summary(out, r.samples.ns_iter_summary);
                   put(out, r.samples.mb_per_sec);
                 },
                 [&](const TestResult::FailedTimeLimit&) {
                   put(out, ResultKind::FailedTimeLimit);
                 },
             },
             result.value);
}

// Returns false for a short payload as well as for an unknown kind; the caller makes one error of
// both.
bool get_result(Cursor& in, TestResult& result) {
  unsigned char kind = 0;
  if (!in.get(kind)) return false;
  switch (static_cast<ResultKind>(kind)) {
    case ResultKind::Passed:
      result.value = TestResult::Passed{};
      return true;
    case ResultKind::Failed:
      result.value = TestResult::Failed{};
      return true;
    case ResultKind::FailedWithMessage: {
      std::string_view message;
      if (!in.get_bytes(message)) return false;
      result.value = TestResult::FailedWithMessage{std::string(message)};
      return true;
    }
    case ResultKind::Ignored:
      result.value = TestResult::Ignored{};
      return true;
    case ResultKind::Bench: {
      TestResult::Bench bench;
      if (!get_summary(in, bench.samples.ns_iter_summary) ||
          !in.get(bench.samples.mb_per_sec)) {
        return false;
      }
      result.value = std::move(bench);
      return true;
    }
    case ResultKind::FailedTimeLimit:
      result.value = TestResult::FailedTimeLimit{};
      return true;
    default:
      return false;
  }
}

void put_failure(std::string& out, const FailureDetail& f) {
  put(out, static_cast<unsigned char>(f.kind));
  put_bytes(out, f.message);
  put_bytes(out, f.report);
}

bool get_failure(Cursor& in, FailureDetail& f) {
  unsigned char kind = 0;
  std::string_view message;
  std::string_view report;
  // The range is checked before the cast, so no value outside the enum gets through. A kind added
  // after Stopped would be refused until this bound moves.
  if (!in.get(kind) || kind > static_cast<unsigned char>(FailureKind::Stopped) ||
      !in.get_bytes(message) || !in.get_bytes(report)) {
    return false;
  }
  f = FailureDetail{static_cast<FailureKind>(kind), std::string(message),
                    std::string(report)};
  return true;
}

// The 1 added to the length is for the kind byte: 100 bytes of output give a length of 101. Only
// the header is made here, so exactly `length` bytes must follow it, or the reader looks for the
// next frame in the wrong place.
DeathFrameHeader frame_header(MessageKind kind, std::size_t length) noexcept {
  DeathFrameHeader h{};
  const auto n = static_cast<std::uint32_t>(length + 1);
  std::memcpy(h.bytes, &n, sizeof n);
  h.bytes[4] = static_cast<unsigned char>(kind);
  return h;
}

// Reads exactly `n` bytes; false at an early end of the stream.
IoResult<bool> read_exact(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::from_errno(errno)};
    }
    if (got == 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

// The total comes first because read_plan checks the later counts against it. Each list is a
// 32-bit count and then its entries; an entry of attempts_used is an id followed by the attempts
// used.
std::string encode_plan(const WorkerPlan& plan) {
  std::string out;
  put(out, plan.total);
  put(out, plan.concurrency);
  put(out, static_cast<unsigned char>(plan.ordered ? 1 : 0));
  for (const auto* ids : {&plan.tests, &plan.benches}) {
    put(out, static_cast<std::uint32_t>(ids->size()));
    for (TestId id : *ids) put(out, id32(id));
  }
  put(out, static_cast<std::uint32_t>(plan.attempts_used.size()));
  for (const auto& [id, used] : plan.attempts_used) {
    put(out, id32(id));
    put(out, used);
  }
  return out;
}

// Asks the descriptor for exactly the bytes of each field, so nothing sent after the plan is
// swallowed. The reads must follow the order of encode_plan.
IoResult<WorkerPlan> read_plan(int fd) {
  WorkerPlan plan;
  unsigned char ordered = 0;
  const auto ended = [] { return Err{broken("the plan ended early")}; };
  auto ok = read_exact(fd, &plan.total, sizeof plan.total);
  if (!ok) return Err{std::move(ok).error()};
  if (!ok.value()) return ended();
  for (auto [data, size] : {std::pair<void*, std::size_t>{&plan.concurrency,
                                                          sizeof plan.concurrency},
                            {&ordered, sizeof ordered}}) {
    auto r = read_exact(fd, data, size);
    if (!r) return Err{std::move(r).error()};
    if (!r.value()) return ended();
  }
  plan.ordered = ordered != 0;
  for (auto* ids : {&plan.tests, &plan.benches}) {
    std::uint32_t n = 0;
    auto r = read_exact(fd, &n, sizeof n);
    if (!r) return Err{std::move(r).error()};
    // Checked before the vector is sized: a garbled count cannot ask for more room than the plan's
    // total allows. A count too large gets the same error as an early end.
    if (!r.value() || n > plan.total) return ended();
    std::vector<std::uint32_t> raw(n);
    r = read_exact(fd, raw.data(), n * sizeof(std::uint32_t));
    if (!r) return Err{std::move(r).error()};
    if (!r.value()) return ended();
    ids->reserve(n);
    for (std::uint32_t v : raw) ids->push_back(TestId{v});
  }
  std::uint32_t n = 0;
  auto r = read_exact(fd, &n, sizeof n);
  if (!r) return Err{std::move(r).error()};
  if (!r.value() || n > plan.total) return ended();
  // Ids and attempts alternate, two numbers an entry: a count of 3 means 6 numbers, or 24 bytes,
  // taken apart in steps of two below.
  std::vector<std::uint32_t> raw(2 * std::size_t{n});
  r = read_exact(fd, raw.data(), raw.size() * sizeof(std::uint32_t));
  if (!r) return Err{std::move(r).error()};
  if (!r.value()) return ended();
  for (std::size_t i = 0; i < raw.size(); i += 2) {
    plan.attempts_used.emplace_back(TestId{raw[i]}, raw[i + 1]);
  }
  return plan;
}

// The frame has no payload: the destructor runs at once and leaves a length of 1, for the kind
// alone.
void encode_ready(std::string& out) { Frame f(out, MessageKind::Ready); }

void encode_started(std::string& out, TestId id) {
  Frame f(out, MessageKind::Started);
  put(out, id32(id));
}

void encode_timeout(std::string& out, TestId id) {
  Frame f(out, MessageKind::Timeout);
  put(out, id32(id));
}

// A frame of a few fixed fields, made on the stack and appended at once.
class SmallFrame {
 public:
  // No bound is checked here: the five header bytes and the fields put after them must together
  // fit in bytes_.
  template <class T>
  void put(T value) noexcept {
    std::memcpy(bytes_ + size_, &value, sizeof(T));
    size_ += sizeof(T);
  }
  void append_to(std::string& out, MessageKind kind) const {
    char head[5];
    const auto length = static_cast<std::uint32_t>(size_ - 4);
    std::memcpy(head, &length, sizeof length);
    head[4] = static_cast<char>(kind);
    // The fields go in with five unset bytes in front, and the header is then copied over those,
    // so the string grows only once.
    const std::size_t at = out.size();
    out.append(bytes_, size_);
    std::memcpy(out.data() + at, head, sizeof head);
  }

 private:
  char bytes_[48];
  // Starts past the room for the length and the kind.
  std::size_t size_ = 5;
};

void encode_completed(std::string& out, const CompletedTest& test) {
  // This branch must give what the general one below would, field for field, since read_completed
  // does not tell them apart. Without a time the payload is 4 + 1 + 1 + 4 + 1 + 1 = 12 bytes, the
  // frame 17 and its length field 13.
  if (std::holds_alternative<TestResult::Passed>(test.result.value) &&
      test.stdout.empty() && !test.failure) {
    // A plain pass, as most results are: the same bytes, at once.
    SmallFrame f;
    f.put(id32(test.id));
    f.put(ResultKind::Passed);
    f.put(static_cast<unsigned char>(test.exec_time ? 1 : 0));
    if (test.exec_time) {
      f.put(test.exec_time->secs);
      f.put(test.exec_time->nanos);
    }
    f.put(std::uint32_t{0});              // no output
    f.put(static_cast<unsigned char>(0));  // no reason
    f.put(static_cast<unsigned char>(0));  // no failure
    f.append_to(out, MessageKind::Completed);
    return;
  }
  Frame f(out, MessageKind::Completed);
  put(out, id32(test.id));
  put_result(out, test.result);
  put(out, static_cast<unsigned char>(test.exec_time ? 1 : 0));
  if (test.exec_time) {
    put(out, test.exec_time->secs);
    put(out, test.exec_time->nanos);
  }
  put_bytes(out, std::string_view(
                     reinterpret_cast<const char*>(test.stdout.data()),
                     test.stdout.size()));
  // A test that skipped itself gives its reason only where it ran.
  const bool reason = std::holds_alternative<TestResult::Ignored>(test.result.value) &&
                      test.desc.ignore_message.has_value();
  put(out, static_cast<unsigned char>(reason ? 1 : 0));
  if (reason) put_bytes(out, *test.desc.ignore_message);
  put(out, static_cast<unsigned char>(test.failure ? 1 : 0));
  if (test.failure) put_failure(out, *test.failure);
}

// Unlike a completed test, the attempt carries no flags: its failure, time and output are present
// each time, the output possibly empty.
void encode_retrying(std::string& out, TestId id, std::uint32_t attempt,
                     const FailedAttempt& failed) {
  Frame f(out, MessageKind::Retrying);
  put(out, id32(id));
  put(out, attempt);
  put_failure(out, failed.failure);
  put(out, failed.time.secs);
  put(out, failed.time.nanos);
  put_bytes(out, std::string_view(
                     reinterpret_cast<const char*>(failed.output.data()),
                     failed.output.size()));
}

void encode_done(std::string& out) { Frame f(out, MessageKind::Done); }

// Builds the record without allocating or throwing. The offsets are fixed: the length and kind at
// 0 to 4, the kind of death at 5, the code at 6 and the test at 10. next_death reads them back in
// that order and refuses a record with bytes left over.
DeathFrame death_frame(const Death& death) noexcept {
  DeathFrame f{};
  const DeathFrameHeader h =
      frame_header(MessageKind::DeathRecord, sizeof f.bytes - 5);
  std::memcpy(f.bytes, h.bytes, sizeof h.bytes);
  f.bytes[5] = static_cast<unsigned char>(death.kind);
  const auto code = static_cast<std::int32_t>(death.code);
  std::memcpy(f.bytes + 6, &code, sizeof code);
  std::memcpy(f.bytes + 10, &death.test, sizeof death.test);
  return f;
}

// The output itself is not copied into the frame; the header announces its size, and the bytes
// have to follow on their own.
DeathFrameHeader output_frame_header(std::size_t length) noexcept {
  return frame_header(MessageKind::DeathOutput, length);
}

DeathFrameHeader frames_frame_header(std::size_t length) noexcept {
  return frame_header(MessageKind::DeathFrames, length);
}

std::optional<std::pair<unsigned char, std::string_view>>
FrameReader::next_frame() {
  // What was read is dropped now and then, not after every frame.
  if (start_ > 0 && (start_ == buffer_.size() || start_ >= (1u << 16))) {
    // This moves the unread rest to the front, and views handed out for earlier frames are no
    // longer valid. With everything read nothing has to move; otherwise it waits for 65536 read
    // bytes, so that many small frames share the cost of one move.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::string_view rest = std::string_view(buffer_).substr(start_);
  std::uint32_t length = 0;
  if (rest.size() < sizeof length) return std::nullopt;
  std::memcpy(&length, rest.data(), sizeof length);
  // An incomplete frame leaves start_ where it is, so the next call tries again from the same
  // length field once more bytes are in.
  if (length == 0 || rest.size() - sizeof length < length) return std::nullopt;
  const auto kind = static_cast<unsigned char>(rest[sizeof length]);
  const std::string_view payload = rest.substr(sizeof length + 1, length - 1);
  // Moves on before the payload is decoded, so a frame that turns out bad is not met again. A
  // Started frame with length 5 gives a 4-byte payload and moves start_ by 9.
  start_ += sizeof length + length;
  return std::pair{kind, payload};
}

namespace {

// Mirrors encode_completed. A short payload is an error and not false, because false from
// next_message means that no whole frame has come yet. `out` is set only at the end, so a bad
// result leaves it as it was.
IoResult<bool> read_completed(Cursor& in, WorkerMessage& out) {
  std::uint32_t id = 0;
  TestResult result;
  unsigned char has_time = 0;
  std::optional<TestExecTime> exec_time;
  std::string_view bytes;
  if (!in.get(id) || !get_result(in, result) || !in.get(has_time)) {
    return Err{broken("a short result")};
  }
  if (has_time != 0) {
    Duration d;
    if (!in.get(d.secs) || !in.get(d.nanos)) return Err{broken("a short result")};
    exec_time = d;
  }
  unsigned char has_reason = 0;
  std::optional<std::string> reason;
  if (!in.get_bytes(bytes) || !in.get(has_reason)) {
    return Err{broken("a short result")};
  }
  if (has_reason != 0) {
    std::string_view text;
    if (!in.get_bytes(text)) return Err{broken("a short result")};
    reason = std::string(text);
  }
  unsigned char has_failure = 0;
  std::optional<FailureDetail> failure;
  if (!in.get(has_failure)) return Err{broken("a short result")};
  if (has_failure != 0) {
    failure.emplace();
    if (!get_failure(in, *failure)) return Err{broken("a short result")};
  }
  if (!in.at_end()) return Err{broken("a bad result")};
  // The output is copied here, as `bytes` still points into the reader's buffer.
  out.value = WorkerMessage::Completed{
      TestId{id}, std::move(result), exec_time,
      std::vector<unsigned char>(bytes.begin(), bytes.end()), std::move(reason),
      std::move(failure)};
  return true;
}

IoResult<bool> read_retrying(Cursor& in, WorkerMessage& out) {
  std::uint32_t id = 0;
  WorkerMessage::Retrying m;
  std::string_view output;
  // The chain runs from left to right and stops at the first failure, so its order is the wire
  // order of encode_retrying.
  if (!in.get(id) || !in.get(m.attempt) || !get_failure(in, m.failed.failure) ||
      !in.get(m.failed.time.secs) || !in.get(m.failed.time.nanos) ||
      !in.get_bytes(output) || !in.at_end()) {
    return Err{broken("a bad attempt")};
  }
  m.id = TestId{id};
  m.failed.output.assign(output.begin(), output.end());
  out.value = std::move(m);
  return true;
}

}  // namespace

// False means to come back with more bytes, true that `out` was set, and an error that a whole
// frame made no sense.
IoResult<bool> FrameReader::next_message(WorkerMessage& out) {
  const auto frame = next_frame();
  if (!frame) return false;
  Cursor in(frame->second);
  std::uint32_t id = 0;
  switch (static_cast<MessageKind>(frame->first)) {
    case MessageKind::Ready:
      if (!in.at_end()) break;
      out.value = WorkerMessage::Ready{};
      return true;
    case MessageKind::Started:
      if (!in.get(id) || !in.at_end()) break;
      out.value = WorkerMessage::Started{TestId{id}};
      return true;
    case MessageKind::Timeout:
      if (!in.get(id) || !in.at_end()) break;
      out.value = WorkerMessage::Timeout{TestId{id}};
      return true;
    case MessageKind::Completed:
      return read_completed(in, out);
    case MessageKind::Retrying:
      return read_retrying(in, out);
    case MessageKind::Done:
      if (!in.at_end()) break;
      out.value = WorkerMessage::Done{};
      return true;
    default:
      return Err{broken("an unknown kind " + std::to_string(frame->first))};
  }
  // Reached by the breaks above: the kind was known, but its payload was too short or had bytes
  // left over.
  return Err{broken("a frame of kind " + std::to_string(frame->first) +
                    " of the wrong length")};
}

IoResult<bool> FrameReader::next_death(DeathMessage& out) {
  const auto frame = next_frame();
  if (!frame) return false;
  const auto death = [&](DeathMessage m) {
    out = std::move(m);
    return IoResult<bool>(true);
  };
  switch (static_cast<MessageKind>(frame->first)) {
    case MessageKind::DeathRecord: {
      Cursor in(frame->second);
      unsigned char kind = 0;
      std::int32_t code = 0;
      std::uint32_t test = NO_TEST;
      // Leaks is the highest kind accepted, and the check comes before the cast, so a kind of
      // death added after it needs a new bound.
      if (!in.get(kind) || !in.get(code) || !in.get(test) || !in.at_end() ||
          kind > static_cast<unsigned char>(Death::Kind::Leaks)) {
        return Err{broken("a bad death record")};
      }
      return death(DeathMessage{
          DeathMessage::Record{Death{static_cast<Death::Kind>(kind), code, test}}});
    }
    // Output and frames are the whole payload as it stands, without an inner length: the frame's
    // own length says where they end, and an empty payload is valid.
    case MessageKind::DeathOutput:
      return death(DeathMessage{DeathMessage::Output{std::vector<unsigned char>(
          frame->second.begin(), frame->second.end())}});
    case MessageKind::DeathFrames:
      return death(
          DeathMessage{DeathMessage::Frames{std::string(frame->second)}});
    default:
      return Err{broken("an unknown kind " + std::to_string(frame->first))};
  }
}

}  // namespace zolt::test
