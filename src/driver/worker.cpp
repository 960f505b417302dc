#include "driver/worker.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/environment.hpp"
#include "core/foreign.hpp"
#include "core/run_test.hpp"
#include "core/scheduler.hpp"
#include "driver/hooks.hpp"
#include "platform/backtrace.hpp"
#include "platform/capture.hpp"
#include "platform/crash.hpp"
#include "platform/env.hpp"
#include "platform/io.hpp"
#include "platform/os.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace {

// The status of a worker that ends for a fault of its own rather than a
// test's: it could not set itself up (its supervisor then sees a worker that
// died before it ran a test), lost its pipes to the supervisor, or an
// exception escaped its run.
constexpr int WORKER_FAILED = 101;

// Events wait this long at most before they go to the supervisor together:
// each wake of the supervisor takes a processor from the tests, and a
// hundredth of a second is too short for anyone watching to notice.
constexpr Duration HOLD_EVENTS = Duration::from_millis(10);
// Events held back past this size go at once.
constexpr std::size_t HOLD_BYTES = 64 * 1024;

class WorkerSink;

// Set before the death reporter is installed, read by it.
struct WorkerState {
  int deaths_fd = -1;
  WorkerSink* sink = nullptr;
  Board* board = nullptr;
  BacktraceStyle backtraces = BacktraceStyle::Off;
  // The worker is ending on its own: its exit is nobody's death.
  std::atomic<bool> ending{false};
};

WorkerState& worker_state() {
  static WorkerState state;
  return state;
}

// write(2) until done or failed; for signal handlers.
void write_raw(int fd, const void* data, std::size_t n) noexcept {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// What the dying thread's test had printed, when its capture buffer comes
// free within a moment (a thread of the same test may be appending).
void send_captured_output(int fd) noexcept {
  const CaptureHandle capture = current_output_capture();
  if (!capture) return;
  for (int attempt = 0; !capture->mutex().try_lock(); ++attempt) {
    if (attempt == 100) return;
    const timespec ms{0, 1'000'000};
    ::nanosleep(&ms, nullptr);
  }
  const std::vector<unsigned char>& bytes = capture->bytes_locked();
  const DeathFrameHeader header = output_frame_header(bytes.size());
  write_raw(fd, header.bytes, sizeof header.bytes);
  write_raw(fd, bytes.data(), bytes.size());
  capture->mutex().unlock();
}

// Sends the events the sink holds, from a dying thread.
void send_last_events(WorkerSink* sink) noexcept;

// The pipes to the supervisor are gone while the supervisor lives (it would
// have taken the worker with it): a test closed or replaced their
// descriptors. The board tells the supervisor, which sees the worker end.
[[noreturn]] void lost_connection() noexcept {
  if (Board* board = worker_state().board) board->note(WorkerNote::LostConnection);
  ::_exit(WORKER_FAILED);
}

void report_death(const Death& death) {
  WorkerState& st = worker_state();
  if (death.kind == Death::Kind::Exit && st.ending.load()) return;
  // Results that finished before the death must not be lost: those tests
  // would run again.
  send_last_events(st.sink);
  const DeathFrame frame = death_frame(death);
  write_raw(st.deaths_fd, frame.bytes, sizeof frame.bytes);
  send_captured_output(st.deaths_fd);
  if (death.kind == Death::Kind::Signal &&
      st.backtraces != BacktraceStyle::Off) {
    // Symbolising allocates, which a signal handler should not: should it
    // hang, the supervisor ends the worker.
    const std::string text = capture_signal_backtrace(st.backtraces, death.pc);
    const DeathFrameHeader header = frames_frame_header(text.size());
    write_raw(st.deaths_fd, header.bytes, sizeof header.bytes);
    write_raw(st.deaths_fd, text.data(), text.size());
  }
  // The rest of exit (static destructors) would run under tests that are
  // still running.
  if (death.kind == Death::Kind::Exit) ::_exit(death.code);
}

[[noreturn]] void fail_setup(std::string_view message) {
  write_stderr("error: test worker: " + std::string(message) + "\n");
  ::_exit(WORKER_FAILED);
}

// Passes the scheduler's events to the supervisor, several at a time while
// tests finish quickly.
class WorkerSink final : public EventSink {
 public:
  // With `starts_timed` the supervisor times each test from its start,
  // which then goes out with the next burst whatever follows.
  WorkerSink(const WorkerChannels& channels, bool ordered,
             bool keep_passed_output, bool starts_timed)
      : events_fd_(channels.events),
        control_fd_(channels.control),
        ordered_(ordered),
        keep_passed_output_(keep_passed_output),
        starts_timed_(starts_timed) {}

  IoResult<> notify(TestEvent event) override {
    bool await = false;
    {
      std::lock_guard lock(mutex_);
      blame_.on_event(event);
      std::visit(
          Overloaded{
              [&](TestEvent::Wait& w) {
                if (w.failed != nullptr) {
                  encode_starts();
                  encode_retrying(pending_, w.id, w.attempt, *w.failed);
                } else if (ordered_ || starts_timed_) {
                  encode_started(pending_, w.id);
                } else {
                  defer_start(w.id);
                }
                held();
                // A failed attempt goes at once, as a failure does (below).
                if (ordered_ || w.failed != nullptr) send_held();
                await = ordered_;
              },
              [&](TestEvent::Timeout& t) {
                encode_starts();
                encode_timeout(pending_, t.id);
                held();
              },
              [&](TestEvent::Completed& c) {
                // Only --show-output prints what a passing test printed:
                // it need not cross to the supervisor.
                if (!keep_passed_output_ &&
                    std::holds_alternative<TestResult::Passed>(c.test.result.value)) {
                  std::vector<unsigned char>().swap(c.test.stdout);
                }
                // A result whose start has not gone out tells the start.
                const std::size_t id = c.test.id.value;
                if (id < start_deferred_.size()) start_deferred_[id] = false;
                encode_completed(pending_, c.test);
                held();
                // A failure goes at once: should the supervisor end this
                // worker now (another test ran past its time limit), a
                // failure still held would be lost and its test run again,
                // perhaps to pass.
                if (pending_.size() >= HOLD_BYTES || c.test.result.is_failure()) {
                  send_held();
                }
              },
              // The supervisor selected the tests and reported that itself.
              [](auto&) {},
          },
          event.value);
    }
    if (await) await_turn();
    return {};
  }

  std::optional<Instant> wake_by() override {
    std::lock_guard lock(mutex_);
    if (!oldest_) return std::nullopt;
    const Instant due = *oldest_->checked_add(HOLD_EVENTS);
    if (Instant::now() < due) return due;
    send_held();
    return std::nullopt;
  }

  void before_busy() override { send_now(); }

  void ready() {
    std::lock_guard lock(mutex_);
    encode_starts();
    encode_ready(pending_);
    send_held();
  }

  void done() {
    std::lock_guard lock(mutex_);
    encode_starts();
    encode_done(pending_);
    send_held();
  }

  void send_now() {
    std::lock_guard lock(mutex_);
    send_held();
  }

  // A later plan of a repeated run may wait for acknowledgements or not.
  void set_ordered(bool ordered) {
    std::lock_guard lock(mutex_);
    encode_starts();
    ordered_ = ordered;
  }

  // From a dying thread: what is held goes out unless another thread keeps
  // the sink for long. The sink stays locked: nothing may follow.
  void send_last() noexcept {
    for (int attempt = 0; !mutex_.try_lock(); ++attempt) {
      if (attempt == 100) return;
      const timespec ms{0, 1'000'000};
      ::nanosleep(&ms, nullptr);
    }
    write_raw(events_fd_, pending_.data(), pending_.size());
    pending_.clear();
  }

 private:
  // Sends what is held, after what the tests printed through C stdio. A
  // supervisor that is gone ends the worker. The caller holds the mutex.
  void send_held() {
    std::fflush(stdout);
    std::fflush(stderr);
    encode_starts();
    if (pending_.empty()) return;
    if (!fd_write_all(events_fd_, pending_)) lost_connection();
    pending_.clear();
    oldest_.reset();
  }

  void held() {
    if (!oldest_) oldest_ = Instant::now();
  }

  // A test's start waits for the burst it goes out with: a test that ends
  // before then sends its result alone, which tells the supervisor that it
  // began (the supervisor shows its start first). Starts still held go
  // before whatever else is added, and at the end of the burst.
  void defer_start(TestId id) {
    if (id.value >= start_deferred_.size()) {
      start_deferred_.resize(std::max(id.value + 1, 2 * start_deferred_.size()));
    }
    start_deferred_[id.value] = true;
    deferred_starts_.push_back(id);
    held();
  }
  void encode_starts() {
    for (TestId id : deferred_starts_) {
      if (!start_deferred_[id.value]) continue;
      start_deferred_[id.value] = false;
      encode_started(pending_, id);
    }
    deferred_starts_.clear();
  }

  // The supervisor has printed what comes before the test.
  void await_turn() {
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(control_fd_, &c, 1);
      if (n == 1) return;
      if (n < 0 && errno == EINTR) continue;
      lost_connection();
    }
  }

  int events_fd_;
  int control_fd_;
  bool ordered_;
  bool keep_passed_output_;
  bool starts_timed_;
  // The starts not encoded yet, in order, and by id whether each still is.
  std::vector<TestId> deferred_starts_;
  std::vector<bool> start_deferred_;
  SanitizerBlame blame_;
  // Held while events are added or sent; a dying thread takes it last.
  std::mutex mutex_;
  std::string pending_;
  std::optional<Instant> oldest_;
};

// A failure on a thread of no test that no test owned fails the run; the
// worker has written it to standard error.
void note_unowned_failures(Board& board) {
  if (unowned_foreign_failures() > 0) board.note(WorkerNote::UnownedFailures);
}

void send_last_events(WorkerSink* sink) noexcept {
  if (sink != nullptr) sink->send_last();
}

using TestEntries = std::vector<std::pair<TestId, TestDescAndFn>>;

// Where in `list` the first of `ids` is, when they are entries of `list` in
// the list's order; nothing when they are not.
std::optional<std::size_t> start_if_in_order(const TestEntries& list,
                                       const std::vector<TestId>& ids) {
  std::size_t first = list.size();
  std::size_t k = 0;
  for (std::size_t i = 0; i < list.size() && k < ids.size(); ++i) {
    if (list[i].first != ids[k]) continue;
    if (k == 0) first = i;
    ++k;
  }
  if (k != ids.size()) return std::nullopt;
  return first;
}

// The tests stay where they are and run in the plan's order, as a worker
// that runs several plans (the rounds of a repeated run) needs them.
FilteredTests& in_plan_order(FilteredTests& parts, const WorkerPlan& plan,
                             KeptRun& kept) {
  std::vector<std::size_t> place(plan.total, parts.tests.size());
  for (std::size_t i = 0; i < parts.tests.size(); ++i) {
    const std::size_t id = parts.tests[i].first.value;
    if (id < place.size()) place[id] = i;
  }
  kept.first_test = 0;
  kept.order.reserve(plan.tests.size());
  for (TestId id : plan.tests) {
    if (id.value >= place.size() || place[id.value] == parts.tests.size()) {
      fail_setup("its plan names test " + std::to_string(id.value) +
                 ", which is not one of its tests");
    }
    kept.order.push_back(place[id.value]);
  }
  // Benchmarks run in list order, which a plan keeps.
  return parts;
}

// The plan's tests, where the supervisor's selection has them when the plan
// keeps their order (`kept` then tells which to leave out); else moved into
// `mine` in the plan's order. A copy of the supervisor reads no more of the
// selection than it runs: each page it reads first is slow to reach.
FilteredTests& arrange(const TestOpts& opts, FilteredTests& parts,
                       const WorkerPlan& plan, FilteredTests& mine,
                       KeptRun& kept, bool in_place, bool destroys_trivially) {
  if (parts.total_len() != plan.total) {
    fail_setup("it selected " + std::to_string(parts.total_len()) +
               " tests where its supervisor selected " +
               std::to_string(plan.total) +
               ": the program must make the same tests each time it starts");
  }
  kept.attempts_used = plan.attempts_used;
  // A list whose entries the scheduler only reads stays shared. One whose
  // entries it writes as it takes their tests is made this process's own
  // ahead of them: a page first written by then, with test threads
  // running, would also interrupt every processor the worker runs on.
  const bool writes = kept_run_writes_list(opts, destroys_trivially);
  if (plan.whole) {
    if (writes) {
      own_pages(parts.tests);
      own_pages(parts.benches);
    }
    return parts;
  }
  kept.skip.assign(plan.total, true);
  for (const auto* ids : {&plan.tests, &plan.benches}) {
    for (TestId id : *ids) {
      if (id.value >= kept.skip.size() || !kept.skip[id.value]) {
        fail_setup("its plan names test " + std::to_string(id.value) +
                   ", which is not there or comes twice");
      }
      kept.skip[id.value] = false;
    }
  }
  kept.own_ahead = writes;
  if (plan.in_list_order) {
    kept.first_test = plan.first_test;
    return parts;
  }
  const std::optional<std::size_t> first =
      start_if_in_order(parts.tests, plan.tests);
  if (first && start_if_in_order(parts.benches, plan.benches)) {
    kept.first_test = *first;
    return parts;
  }
  if (in_place) return in_plan_order(parts, plan, kept);
  // A worker started anew with a shuffled plan: its selection is in list
  // order.
  kept = KeptRun{};
  kept.attempts_used = plan.attempts_used;
  std::vector<std::pair<TestId, TestDescAndFn>*> by_id(plan.total, nullptr);
  for (auto* list : {&parts.tests, &parts.benches}) {
    for (auto& entry : *list) {
      if (entry.first.value < by_id.size()) by_id[entry.first.value] = &entry;
    }
  }
  const auto take = [&](TestId id) {
    if (id.value >= by_id.size() || by_id[id.value] == nullptr) {
      fail_setup("its plan names test " + std::to_string(id.value) +
                 ", which is not there or comes twice");
    }
    auto entry = std::move(*by_id[id.value]);
    by_id[id.value] = nullptr;
    return entry;
  };
  mine.next_id = parts.next_id;
  mine.tests.reserve(plan.tests.size());
  for (TestId id : plan.tests) mine.tests.push_back(take(id));
  for (TestId id : plan.benches) mine.benches.push_back(take(id));
  return mine;
}

// The plans after the first of a repeated run: each comes on the control
// pipe once the one before is done; the supervisor closes the pipe after
// the last.
void run_later_plans(const TestOpts& opts, FilteredTests& parts,
                     bool destroys_trivially, WorkerChannels channels,
                     WorkerSink& sink) {
  for (;;) {
    auto plan = read_plan(channels.control);
    if (!plan) return;
    sink.set_ordered(plan.value().ordered);
    // What a run refers to lives until the process ends, as the first
    // plan's does.
    static auto* plans = new std::deque<std::pair<KeptRun, FilteredTests>>;
    auto& [kept, mine] = plans->emplace_back();
    FilteredTests& tests =
        arrange(opts, parts, plan.value(), mine, kept, true, destroys_trivially);
    (void)execute_kept_run(opts, tests, kept, plan.value().concurrency, sink);
    note_unowned_failures(*worker_state().board);
    sink.done();
  }
}

bool parse_fd(std::string_view text, int& fd) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  return ec == std::errc() && end == text.data() + text.size() && fd >= 0;
}

}  // namespace

std::string format_worker_channels(const WorkerChannels& c) {
  return std::to_string(c.events) + ',' + std::to_string(c.deaths) + ',' +
         std::to_string(c.control) + ',' + std::to_string(c.board);
}

std::optional<WorkerChannels> parse_worker_channels(std::string_view text) {
  WorkerChannels c;
  int* fds[] = {&c.events, &c.deaths, &c.control, &c.board};
  for (std::size_t i = 0; i < std::size(fds); ++i) {
    const std::size_t comma = text.find(',');
    const bool last = i + 1 == std::size(fds);
    if (last != (comma == std::string_view::npos)) return std::nullopt;
    if (!parse_fd(text.substr(0, comma), *fds[i])) return std::nullopt;
    if (!last) text.remove_prefix(comma + 1);
  }
  return c;
}

void run_worker(const TestOpts& opts, FilteredTests& parts,
                bool destroys_trivially, const WorkerPlan& plan,
                WorkerChannels channels, Board& board) {
  // The supervisor's own signal handling is not the worker's.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

  WorkerState& st = worker_state();
  st.deaths_fd = channels.deaths;
  st.backtraces = backtrace_style();
  st.board = &board;
  set_test_began_hook(
      [](TestId id) noexcept { worker_state().board->mark_started(id); });
  set_up_main_alt_stack();
  set_death_reporter(report_death);

  // The supervisor stops a test that runs longer than its time limit,
  // timed from its start: no test starts before a thread is free for it.
  // The supervisor has read the same settings, and panicked at a bad one.
  TestOpts own = opts;
  const auto isolation = isolation_from_env(env_var);
  own.starts_timed = isolation && isolation.value().timeout.has_value();

  // Nothing may unwind out of here: in a copy of the supervisor the frames
  // above are the supervisor's, whose objects (the reports) are not the
  // worker's to finish.
  try {
    WorkerSink sink(channels, plan.ordered, opts.options.display_output,
                    own.starts_timed);
    st.sink = &sink;
    sink.ready();
    // The tests stay where they are for the rest of the process: nothing
    // made before the fork is freed while they run. This function does not
    // return.
    FilteredTests mine;
    KeptRun kept;
    const bool more_plans = opts.repeat.repeats();
    FilteredTests& tests = arrange(opts, parts, plan, mine, kept, more_plans,
                                   destroys_trivially);
    if (!opts.nocapture) {
      install_panic_hook(true);
      register_spawn_hook();
    }
    (void)execute_kept_run(own, tests, kept, plan.concurrency, sink);
    if (!more_plans) {
      // Leaks are looked for while the supervisor still listens: it says
      // so in the run's report. The check does not come again at exit. A
      // worker that may get more plans leaves it to its exit.
      sink.send_now();
      check_leaks_now();
    }
    // Reports that failed their tests change the worker's status at exit;
    // one that no test could be blamed for leaves the status to tell.
    if (sanitizer_reported() && !sanitizer_report_unassigned()) {
      board.note(WorkerNote::SanitizerReports);
    }
    note_unowned_failures(board);
    sink.done();
    if (more_plans) {
      run_later_plans(own, parts, destroys_trivially, channels, sink);
    }
    st.sink = nullptr;
  } catch (const std::bad_alloc&) {
    static constexpr std::string_view text =
        "error: test worker: out of memory (std::bad_alloc) while running its "
        "tests\n";
    write_raw(harness_stderr_fd(), text.data(), text.size());
    ::_exit(WORKER_FAILED);
  } catch (...) {
    static constexpr std::string_view text =
        "error: test worker: an exception escaped while running its tests\n";
    write_raw(harness_stderr_fd(), text.data(), text.size());
    ::_exit(WORKER_FAILED);
  }

  st.ending.store(true);
  std::fflush(nullptr);
  // Static destructors must not run under test threads that still work.
  if (live_test_threads() > 0) ::_exit(0);
  std::exit(0);
}

void run_started_worker(const TestOpts& opts, TestList tests,
                        WorkerChannels channels) {
  auto plan = read_plan(channels.control);
  if (!plan) fail_setup("no plan: " + plan.error().describe());
  FilteredTests parts = select_tests(opts, std::move(tests));
  auto board = Board::attach(channels.board, plan.value().total);
  if (!board) fail_setup("no board: " + board.error().describe());
  const bool trivial = destroys_trivially(parts);
  run_worker(opts, parts, trivial, plan.value(), channels, board.value());
}

}  // namespace zolt::test
