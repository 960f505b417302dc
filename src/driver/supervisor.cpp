#include "driver/supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scheduler.hpp"
#include "core/test_context.hpp"
#include "driver/board.hpp"
#include "driver/death.hpp"
#include "driver/protocol.hpp"
#include "driver/worker.hpp"
#include "platform/crash.hpp"
#include "platform/env.hpp"
#include "platform/fd.hpp"
#include "platform/io.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace zolt::test {

namespace {

// A worker that reported its death gets this long to die before it is
// ended.
constexpr Duration DYING_GRACE = Duration::from_secs(3);
// Without a process descriptor to wait on, how often to look for the end.
constexpr int EXIT_POLL_MS = 50;
// The search for a test that killed its worker, one at a time, stops after
// this many tests or this long; the tests it did not reach fail unjudged.
constexpr std::size_t PROBE_MAX_TESTS = 16;
constexpr Duration PROBE_MAX_TIME = Duration::from_secs(60);

// What stops a run: SIGINT, SIGTERM, and a terminal that closes (SIGHUP) or
// a quit (SIGQUIT).
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A stop signal while the run goes on: the first one received, and a pipe
// that wakes the supervisor.
std::atomic<int> stop_signal{0};
std::atomic<int> stop_pipe_write{-1};

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  int none = 0;
  stop_signal.compare_exchange_strong(none, sig);
  const int fd = stop_pipe_write.load();
  if (fd >= 0) (void)!::write(fd, "x", 1);
  errno = saved_errno;
}

// Catches the stop signals for its lifetime.
class StopSignals {
 public:
  StopSignals() {
    if (auto ends = open_pipe(/*nonblocking=*/true)) {
      read_ = std::move(ends.value().first);
      write_ = std::move(ends.value().second);
    }
    stop_signal.store(0);
    stop_pipe_write.store(write_.get());
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
      ::sigaction(STOP_SIGNALS[i], &act, &old_[i]);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
      ::sigaction(STOP_SIGNALS[i], &old_[i], nullptr);
    }
    stop_pipe_write.store(-1);
  }

  int read_fd() const { return read_.get(); }
  int write_fd() const { return write_.get(); }
  // The first stop signal received, or 0.
  int received() const { return stop_signal.load(); }

 private:
  Fd read_;
  Fd write_;
  struct sigaction old_[std::size(STOP_SIGNALS)] {};
};

// A running worker, from the supervisor's side.
struct WorkerProcess {
  pid_t pid = -1;
  Fd events;   // read end
  Fd deaths;   // read end
  Fd control;  // write end
  Fd pidfd;    // readable once the worker has ended; none on old kernels
               // and other systems
};

struct Pipe {
  Fd read;
  Fd write;
};

IoResult<Pipe> make_pipe() {
  auto ends = open_pipe();
  if (!ends) return Err{std::move(ends).error()};
  return Pipe{std::move(ends.value().first), std::move(ends.value().second)};
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// In the new process: it dies with its supervisor.
void follow_supervisor(pid_t supervisor) {
  end_with_parent();
  if (::getppid() != supervisor) ::_exit(1);
}

// What killed a worker, as its test's failure.
DeathWords worker_death_words(const std::optional<Death>& death,
                              const ExitStatus& status) {
  return death ? death_words(*death, status) : death_words(status);
}

// What a worker told and how it ended.
struct Watched {
  bool ready = false;
  bool done = false;
  std::optional<Death> death;
  std::vector<unsigned char> death_output;
  std::string death_frames;
  // Tests that ran past the time limit; the supervisor ended the worker.
  std::vector<TestId> timed_out;
  // A stop signal for which the supervisor ended the worker.
  int stopped_by = 0;
  // The search for a culprit had gone on too long: the supervisor ended
  // the worker.
  bool probe_gave_up = false;
  // The worker is done with its plan and waits for another (the rounds of
  // a repeated run): it has not ended.
  bool waiting = false;
  // Messages that could not be read.
  std::optional<std::string> broken;
  ExitStatus status;
  std::size_t completed = 0;
};

// A worker being watched: what it has told so far, and the readers of its
// pipes.
struct Watch {
  Watch(WorkerProcess& w, const WorkerPlan& p) : worker(w), plan(p) {}

  WorkerProcess& worker;
  const WorkerPlan& plan;
  Watched told;
  FrameReader events;
  FrameReader deaths;
  bool events_open = true;
  bool deaths_open = true;
  // The supervisor sent SIGKILL.
  bool killed = false;
  // When the worker reported a death: it gets DYING_GRACE to end.
  std::optional<Instant> dying_since;
};

class Supervisor {
 public:
  Supervisor(const TestOpts& opts, PreparedRun& run, ConsoleRun& console,
             const IsolationOptions& isolation, Board board)
      : opts_(opts),
        run_(run),
        console_(console),
        isolation_(isolation),
        board_(std::move(board)),
        state_(run.parts.total_len(), State::Waiting),
        since_(run.parts.total_len()),
        timeout_noted_(run.parts.total_len(), false),
        running_place_(run.parts.total_len(), 0),
        ordered_(traits_of(opts.format).ordered_start &&
                 run.concurrency == 1),
        destroys_trivially_(destroys_trivially(run.parts)) {
    by_id_.resize(run.parts.total_len(), nullptr);
    for (auto* list : {&run.parts.tests, &run.parts.benches}) {
      for (auto& [id, test] : *list) by_id_[id.value] = &test;
    }
    test_order_.reserve(run.parts.tests.size());
    for (const auto& [id, test] : run.parts.tests) test_order_.push_back(id);
  }

  IoResult<RunEnd> run();
  // Whether destroying the list's functions runs no destructor of their own.
  bool list_destroys_trivially() const { return destroys_trivially_; }

 private:
  enum class State : unsigned char { Waiting, Announced, Done };

  // The plans of one round, or of the whole run when it is not repeated.
  IoResult<> run_plans();
  // A repeated run (ZOLT_TEST_REPEAT): every test waits again, in the
  // round's order, and the console is told.
  IoResult<> start_round(std::uint32_t round);
  // The worker for `plan`: the one waiting for another plan, or a new one.
  IoResult<WorkerProcess> worker_for(const WorkerPlan& plan);
  // Ends the worker that waits for another plan.
  void end_waiting_worker();
  // A worker's death failed test `id` this way: it runs again when it has
  // attempts left (ZOLT_TEST_RETRIES), else it fails.
  IoResult<> fail_by_death(TestId id, FailureKind kind, std::string message,
                           std::vector<unsigned char> output);

  WorkerPlan next_plan() const;
  IoResult<WorkerProcess> launch(const WorkerPlan& plan);
  // Follows a worker through its plan, passing its events to the console,
  // until it has ended or waits for another plan.
  IoResult<Watched> watch(WorkerProcess& worker, const WorkerPlan& plan);
  // The steps of the watch: what the worker says on its pipes, the next
  // instant something is due, what is overdue, and the worker's end.
  IoResult<> read_events(Watch& x);
  IoResult<> handle_events(Watch& x);
  // Takes what it keeps out of `message`.
  IoResult<> on_message(WorkerMessage& message, Watch& x);
  void read_deaths(Watch& x);
  std::optional<Instant> next_deadline(const Watch& x) const;
  void end_if_overdue(Watch& x);
  bool reaped(Watch& x, bool block);
  static void kill_worker(Watch& x);

  // Decides what the end of a worker means for its tests.
  IoResult<> after(const Watched& w, const WorkerPlan& plan);
  // The ends of a worker, one step each.
  IoResult<> after_leaks(const WorkerPlan& plan,
                         const std::vector<TestId>& suspects);
  IoResult<> after_stop(int sig, const std::vector<TestId>& suspects);
  void after_broken(const std::string& what);
  void after_done(const Watched& w);
  IoResult<> after_death(const Watched& w, const std::vector<TestId>& suspects);
  // Whom a worker's death in its plan is charged to.
  enum class Blame { Found, NoOne, RunEnds };
  IoResult<Blame> blame(const Watched& w, const std::vector<TestId>& suspects);
  void finish_probe();
  // Ends a search that has gone on too long: the tests it did not reach
  // fail, unjudged.
  IoResult<> give_up_probe();
  // "a, b and c", for messages.
  std::string name_list(const std::vector<TestId>& ids) const;
  // Tests of the plan the worker had started and not completed.
  std::vector<TestId> in_flight(const WorkerPlan& plan) const;

  IoResult<> announce(TestId id);
  // The parts are moved once, into the console's event.
  IoResult<> complete(TestId id, TestResult&& result,
                      std::optional<TestExecTime> exec_time,
                      std::vector<unsigned char>&& output,
                      std::optional<FailureDetail>&& failure = std::nullopt);
  IoResult<> fail(TestId id, FailureKind kind, std::string message,
                  std::vector<unsigned char> output = {});
  void error(const std::string& message);

  const TestOpts& opts_;
  PreparedRun& run_;
  ConsoleRun& console_;
  const IsolationOptions& isolation_;
  Board board_;
  StopSignals stop_;
  std::vector<TestDescAndFn*> by_id_;
  // The tests' ids in the order they run: each plan after a crash reads them
  // all, and the list's entries are large.
  std::vector<TestId> test_order_;
  std::vector<State> state_;
  // When each test was seen to start, for the time limit and reports.
  std::vector<std::optional<Instant>> since_;
  std::vector<bool> timeout_noted_;
  // Tests the current worker has started and not completed, and by id
  // where each is in that list, plus one (zero when it is not there): a
  // few hundred may be, while tests are quick.
  std::vector<TestId> running_;
  std::vector<std::size_t> running_place_;
  void add_running(TestId id) {
    if (running_place_[id.value] != 0) return;
    running_.push_back(id);
    running_place_[id.value] = running_.size();
  }
  void remove_running(TestId id) {
    const std::size_t place = running_place_[id.value];
    if (place == 0) return;
    running_place_[id.value] = 0;
    if (place != running_.size()) {
      running_[place - 1] = running_.back();
      running_place_[running_[place - 1].value] = place;
    }
    running_.pop_back();
  }
  void clear_running() {
    for (TestId id : running_) {
      since_[id.value].reset();
      running_place_[id.value] = 0;
    }
    running_.clear();
  }
  bool ordered_;
  // How many tests are Done.
  std::size_t done_ = 0;
  // No function in the list does anything when destroyed.
  bool destroys_trivially_;
  RunEnd end_;
  bool stopping_ = false;
  // Tests run again one at a time to find which of them killed a worker.
  bool probing_ = false;
  bool probe_found_ = false;
  std::vector<TestId> probe_queue_;
  std::string probe_cause_;
  // When the search began, and how many tests it ran.
  Instant probe_since_ = Instant::now();
  std::size_t probed_ = 0;
  // Workers in a row that neither completed a test nor found a culprit.
  int fruitless_ = 0;
  // A worker done with its plan that waits for the next (repeated runs).
  std::optional<WorkerProcess> waiting_;
  // The round's order differs from the list's (a later shuffled round).
  bool out_of_list_order_ = false;
  // A test failed in this round.
  bool round_failed_ = false;
  // The failed attempts of tests that run again (ZOLT_TEST_RETRIES), by id.
  std::unordered_map<std::size_t, std::vector<FailedAttempt>> attempts_;
};

WorkerPlan Supervisor::next_plan() const {
  WorkerPlan plan;
  plan.total = static_cast<std::uint32_t>(run_.parts.total_len());
  plan.ordered = ordered_;
  if (probing_) {
    // Each test's start waits until everything before it has reached the
    // supervisor: at its death, the worker has one test in flight.
    plan.concurrency = 1;
    plan.ordered = true;
  } else {
    plan.concurrency = static_cast<std::uint32_t>(
        std::min<std::size_t>(run_.concurrency, 0xffffffffu));
  }
  const auto wanted = [&](TestId id) {
    if (state_[id.value] == State::Done) return false;
    return !probing_ || std::find(probe_queue_.begin(), probe_queue_.end(),
                                  id) != probe_queue_.end();
  };
  plan.in_list_order = !out_of_list_order_;
  plan.first_test = test_order_.size();
  // The usual end: every test is done.
  if (done_ == state_.size()) return plan;
  plan.tests.reserve(test_order_.size());
  for (std::size_t i = 0; i < test_order_.size(); ++i) {
    if (!wanted(test_order_[i])) continue;
    if (plan.tests.empty()) plan.first_test = i;
    plan.tests.push_back(test_order_[i]);
  }
  for (const auto& [id, b] : run_.parts.benches) {
    if (wanted(id)) plan.benches.push_back(id);
  }
  plan.whole = plan.in_list_order &&
               plan.tests.size() + plan.benches.size() == plan.total;
  for (const auto& [id, failed] : attempts_) {
    if (state_[id] != State::Done) {
      plan.attempts_used.emplace_back(
          TestId{id}, static_cast<std::uint32_t>(failed.size()));
    }
  }
  return plan;
}

IoResult<WorkerProcess> Supervisor::launch(const WorkerPlan& plan) {
  auto events = make_pipe();
  if (!events) return Err{std::move(events).error()};
  auto deaths = make_pipe();
  if (!deaths) return Err{std::move(deaths).error()};
  auto control = make_pipe();
  if (!control) return Err{std::move(control).error()};
  const WorkerChannels channels{events.value().write.get(),
                                deaths.value().write.get(),
                                control.value().read.get(), board_.fd()};

  // A process with one thread can copy itself: the worker then starts where
  // the supervisor is. With more (threads that static initialisers started),
  // a copy would lack them and could find their locks held: the program is
  // started anew instead.
  const std::optional<std::size_t> threads = thread_count();
  const bool copy = threads && *threads == 1;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string executable;
  if (!copy) {
    executable = own_executable();
    args = raw_process_args();
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string marker = std::string(WORKER_ENV) + '=';
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with(marker)) continue;
      env.emplace_back(*e);
    }
    env.push_back(marker + format_worker_channels(channels));
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  std::fflush(nullptr);
  // Free memory goes back to the system first: a copied worker reusing it
  // would fault on each page and, with its test threads running, interrupt
  // every processor it runs on to copy it. A page never touched again costs
  // a plain fault instead, and most are never touched again.
  if (copy) release_free_memory();
  const pid_t supervisor = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return Err{IoError::from_errno(errno)};
  if (pid == 0) {
    follow_supervisor(supervisor);
    if (copy) {
      events.value().read.reset();
      deaths.value().read.reset();
      control.value().write.reset();
      ::close(stop_.read_fd());
      ::close(stop_.write_fd());
      run_worker(opts_, run_.parts, destroys_trivially_, plan, channels,
                 board_);
    }
    // Only what is safe between fork and exec in a threaded process.
    for (int fd : {channels.events, channels.deaths, channels.control,
                   channels.board}) {
      ::fcntl(fd, F_SETFD, 0);
    }
    ::execve(executable.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  if (copy) {
    // Written for every test the worker reports.
    own_pages(state_);
    own_pages(since_);
  }

  WorkerProcess w;
  w.pid = pid;
  w.events = std::move(events.value().read);
  w.deaths = std::move(deaths.value().read);
  w.control = std::move(control.value().write);
  w.pidfd = process_handle(pid);
  set_nonblocking(w.events.get());
  set_nonblocking(w.deaths.get());
  // The worker's ends are its own now.
  events.value().write.reset();
  deaths.value().write.reset();
  control.value().read.reset();
  if (!copy) {
    // A worker that dies before it has read its plan leaves a broken pipe:
    // its death tells the rest.
    (void)fd_write_all(w.control.get(), encode_plan(plan));
  }
  return w;
}

IoResult<> Supervisor::announce(TestId id) {
  if (state_[id.value] != State::Waiting) return {};
  state_[id.value] = State::Announced;
  return console_.notify(
      TestEvent{TestEvent::Wait{by_id_[id.value]->desc, id}});
}

IoResult<> Supervisor::complete(TestId id, TestResult&& result,
                                std::optional<TestExecTime> exec_time,
                                std::vector<unsigned char>&& output,
                                std::optional<FailureDetail>&& failure) {
  if (state_[id.value] == State::Done) return {};
  if (result.is_failure()) round_failed_ = true;
  ZOLT_TRY(announce(id));
  state_[id.value] = State::Done;
  ++done_;
  remove_running(id);
  if (opts_.fail_fast && result.is_failure()) stopping_ = true;
  // A copy whose name is a view: moving the descriptor out would write to
  // pages this process still shares with the worker it copied itself into,
  // and each such page costs a fault and a copy. The console makes the name
  // its own if it keeps the test.
  const TestDesc& desc = by_id_[id.value]->desc;
  std::vector<FailedAttempt> retried;
  if (!attempts_.empty()) {
    if (auto failed = attempts_.find(id.value); failed != attempts_.end()) {
      retried = std::move(failed->second);
      attempts_.erase(failed);
    }
  }
  return console_.notify(TestEvent::completed(
      CompletedTest{id, renamed(desc, name_view(desc.name)), std::move(result),
                    exec_time, std::move(output), std::move(failure),
                    std::move(retried)}));
}

IoResult<> Supervisor::fail(TestId id, FailureKind kind, std::string message,
                            std::vector<unsigned char> output) {
  std::optional<TestExecTime> exec_time;
  if (since_[id.value]) exec_time = since_[id.value]->elapsed();
  FailureDetail failure{kind, message, message};
  return complete(id, TestResult{TestResult::FailedWithMessage{std::move(message)}},
                  exec_time, std::move(output), std::move(failure));
}

IoResult<> Supervisor::fail_by_death(TestId id, FailureKind kind,
                                     std::string message,
                                     std::vector<unsigned char> output) {
  std::vector<FailedAttempt>& failed = attempts_[id.value];
  if (state_[id.value] == State::Done ||
      failed.size() + 1 >= opts_.repeat.retries + std::uint64_t{1}) {
    if (failed.empty()) attempts_.erase(id.value);
    return fail(id, kind, std::move(message), std::move(output));
  }
  // The next worker runs it again; its start is on the console already.
  Duration time;
  if (since_[id.value]) time = since_[id.value]->elapsed();
  failed.push_back(FailedAttempt{FailureDetail{kind, message, message}, time,
                                 std::move(output)});
  return {};
}

void Supervisor::error(const std::string& message) {
  write_stderr("error: " + message + "\n");
  end_.failed = true;
}

std::vector<TestId> Supervisor::in_flight(const WorkerPlan& plan) const {
  std::vector<TestId> ids;
  for (const auto* list : {&plan.tests, &plan.benches}) {
    for (TestId id : *list) {
      if (state_[id.value] != State::Done && board_.started(id)) {
        ids.push_back(id);
      }
    }
  }
  return ids;
}

IoResult<> Supervisor::on_message(WorkerMessage& message, Watch& x) {
  Watched& w = x.told;
  const auto known = [&](TestId id) {
    if (id.value < state_.size()) return true;
    w.broken = "a message about test " + std::to_string(id.value) +
               ", which is not in the run";
    return false;
  };
  return std::visit(
      Overloaded{
          [&](WorkerMessage::Ready&) -> IoResult<> {
            w.ready = true;
            return {};
          },
          [&](WorkerMessage::Started& m) -> IoResult<> {
            if (!known(m.id) || state_[m.id.value] == State::Done) return {};
            since_[m.id.value] = Instant::now();
            add_running(m.id);
            ZOLT_TRY(announce(m.id));
            // The worker waits for the console to have printed the test's
            // start; a worker already gone does not need to know.
            if (x.plan.ordered) (void)!::write(x.worker.control.get(), "x", 1);
            return {};
          },
          [&](WorkerMessage::Timeout& m) -> IoResult<> {
            if (!known(m.id) || timeout_noted_[m.id.value] ||
                state_[m.id.value] == State::Done) {
              return {};
            }
            timeout_noted_[m.id.value] = true;
            return console_.notify(
                TestEvent{TestEvent::Timeout{by_id_[m.id.value]->desc, m.id}});
          },
          [&](WorkerMessage::Completed& m) -> IoResult<> {
            if (!known(m.id)) return {};
            ++w.completed;
            if (probing_ && state_[m.id.value] != State::Done) ++probed_;
            if (m.ignore_message && state_[m.id.value] != State::Done) {
              by_id_[m.id.value]->desc.ignore_message =
                  keep_text(std::move(*m.ignore_message));
            }
            return complete(m.id, std::move(m.result), m.exec_time,
                            std::move(m.stdout), std::move(m.failure));
          },
          [&](WorkerMessage::Retrying& m) -> IoResult<> {
            if (!known(m.id) || state_[m.id.value] == State::Done) return {};
            // The attempt's own time limit starts now.
            since_[m.id.value] = Instant::now();
            attempts_[m.id.value].push_back(std::move(m.failed));
            if (x.plan.ordered) (void)!::write(x.worker.control.get(), "x", 1);
            return {};
          },
          [&](WorkerMessage::Done&) -> IoResult<> {
            w.done = true;
            // A worker of a repeated run waits for its next plan.
            w.waiting = opts_.repeat.repeats();
            return {};
          },
      },
      message.value);
}

void Supervisor::kill_worker(Watch& x) {
  if (!x.killed) ::kill(x.worker.pid, SIGKILL);
  x.killed = true;
}

namespace {

// Reads what `fd` has into `reader`; false at the end of the stream.
bool read_some(int fd, FrameReader& reader) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      reader.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0;  // EAGAIN: open, nothing more for now
  }
}

}  // namespace

IoResult<> Supervisor::handle_events(Watch& x) {
  for (;;) {
    WorkerMessage message;
    auto m = x.events.next_message(message);
    if (!m) {
      x.told.broken = m.error().describe();
      kill_worker(x);
      return {};
    }
    if (!m.value()) return {};
    ZOLT_TRY(on_message(message, x));
    if (x.told.broken) {
      kill_worker(x);
      return {};
    }
  }
}

// A burst of events, printed in one write. An ordered plan's worker waits
// for each start to be on the console.
IoResult<> Supervisor::read_events(Watch& x) {
  if (x.events_open) x.events_open = read_some(x.worker.events.get(), x.events);
  if (x.plan.ordered) return handle_events(x);
  StdoutHold hold;
  ZOLT_TRY(handle_events(x));
  return hold.release();
}

void Supervisor::read_deaths(Watch& x) {
  if (x.deaths_open) x.deaths_open = read_some(x.worker.deaths.get(), x.deaths);
  for (;;) {
    DeathMessage message;
    auto m = x.deaths.next_death(message);
    if (!m || !m.value()) return;
    std::visit(Overloaded{
                   [&](DeathMessage::Record& r) {
                     if (!x.told.death) x.told.death = r.death;
                     if (!x.dying_since) x.dying_since = Instant::now();
                   },
                   [&](DeathMessage::Output& o) {
                     x.told.death_output = std::move(o.bytes);
                   },
                   [&](DeathMessage::Frames& f) {
                     x.told.death_frames = std::move(f.text);
                   },
               },
               message.value);
  }
}

bool Supervisor::reaped(Watch& x, bool block) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(x.worker.pid, &status, block ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r == x.worker.pid) {
      x.told.status = exit_status_from_wait(status);
      return true;
    }
    return false;
  }
}

// A test's time limit, the end of a dying worker's grace, the end of the
// search for a culprit: the first of them.
std::optional<Instant> Supervisor::next_deadline(const Watch& x) const {
  if (x.killed) return std::nullopt;
  std::optional<Instant> due;
  const auto consider = [&](std::optional<Instant> t) {
    if (t) due = due ? std::min(*due, *t) : *t;
  };
  if (isolation_.timeout) {
    for (TestId id : running_) {
      consider(since_[id.value]->checked_add(*isolation_.timeout));
    }
  }
  if (x.dying_since) consider(x.dying_since->checked_add(DYING_GRACE));
  if (probing_) consider(probe_since_.checked_add(PROBE_MAX_TIME));
  return due;
}

// Ends the worker when something is overdue: tests past the time limit
// fail for it, a dying worker has had its grace, the search for a culprit
// has gone on too long.
void Supervisor::end_if_overdue(Watch& x) {
  const Instant now = Instant::now();
  if (isolation_.timeout && !x.killed) {
    for (TestId id : running_) {
      if (now.since(*since_[id.value]) >= *isolation_.timeout) {
        x.told.timed_out.push_back(id);
      }
    }
    if (!x.told.timed_out.empty()) kill_worker(x);
  }
  if (x.dying_since && !x.killed && now.since(*x.dying_since) >= DYING_GRACE) {
    kill_worker(x);
  }
  if (probing_ && !x.killed && !x.dying_since && !x.told.done &&
      (probed_ >= PROBE_MAX_TESTS ||
       now.since(probe_since_) >= PROBE_MAX_TIME)) {
    x.told.probe_gave_up = true;
    kill_worker(x);
  }
}

IoResult<Watched> Supervisor::watch(WorkerProcess& worker,
                                    const WorkerPlan& plan) {
  Watch x(worker, plan);
  for (;;) {
    int timeout_ms = -1;
    if (const std::optional<Instant> due = next_deadline(x)) {
      const Duration left = due->since(Instant::now());
      const std::uint64_t ms = left.secs * 1000 + (left.nanos + 999'999) / 1'000'000;
      timeout_ms = static_cast<int>(std::min<std::uint64_t>(ms, 60'000));
    }
    // Without a process descriptor to wait on, the end is looked for now
    // and then.
    if (!worker.pidfd) {
      timeout_ms = timeout_ms < 0 ? EXIT_POLL_MS : std::min(timeout_ms, EXIT_POLL_MS);
    }

    pollfd fds[4] = {{x.events_open ? worker.events.get() : -1, POLLIN, 0},
                     {x.deaths_open ? worker.deaths.get() : -1, POLLIN, 0},
                     {worker.pidfd.get(), POLLIN, 0},
                     {stop_.read_fd(), POLLIN, 0}};
    const int n = ::poll(fds, 4, timeout_ms);
    if (n < 0 && errno != EINTR) return Err{IoError::from_errno(errno)};
    const auto ready = [&](int i) {
      return (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    };

    if (const int sig = stop_.received(); sig != 0 && x.told.stopped_by == 0) {
      x.told.stopped_by = sig;
      kill_worker(x);
    }
    if (x.events_open && ready(0)) {
      ZOLT_TRY(read_events(x));
      if (x.told.waiting && !x.killed) return std::move(x.told);
    }
    if (x.deaths_open && ready(1)) read_deaths(x);
    const bool ended =
        worker.pidfd ? (fds[2].revents & POLLIN) != 0 : reaped(x, false);
    if (ended) {
      // Whatever the worker wrote before it ended is in the pipes now. A
      // process the worker started may hold them open: read what is
      // there, not up to their end.
      ZOLT_TRY(read_events(x));
      read_deaths(x);
      if (worker.pidfd) (void)reaped(x, true);
      return std::move(x.told);
    }
    end_if_overdue(x);
  }
}

std::string Supervisor::name_list(const std::vector<TestId>& ids) const {
  constexpr std::size_t SHOWN = 5;
  std::string text;
  for (std::size_t i = 0; i < ids.size() && i < SHOWN; ++i) {
    if (i > 0) text += i + 1 == ids.size() ? " and " : ", ";
    text += by_id_[ids[i].value]->desc.name.as_slice();
  }
  if (ids.size() > SHOWN) {
    text += " and " + std::to_string(ids.size() - SHOWN) + " more";
  }
  return text;
}

void Supervisor::finish_probe() {
  probing_ = false;
  probe_queue_.clear();
  if (!probe_found_) {
    error("a test worker " + probe_cause_ +
          "; run again one at a time, none of them ended that way");
  }
}

IoResult<> Supervisor::after(const Watched& w, const WorkerPlan& plan) {
  if (board_.noted(WorkerNote::UnownedFailures)) end_.failed = true;
  const std::vector<TestId> suspects = in_flight(plan);
  if (w.death && w.death->kind == Death::Kind::Leaks) {
    return after_leaks(plan, suspects);
  }
  if (w.stopped_by != 0) return after_stop(w.stopped_by, suspects);
  if (w.probe_gave_up) {
    ZOLT_TRY(give_up_probe());
    finish_probe();
    return {};
  }
  if (w.broken) {
    after_broken(*w.broken);
    return {};
  }
  if (w.done) {
    after_done(w);
    return {};
  }
  return after_death(w, suspects);
}

// LeakSanitizer's check, after the worker's tests had ended, found leaks.
IoResult<> Supervisor::after_leaks(const WorkerPlan& plan,
                                   const std::vector<TestId>& suspects) {
  std::optional<std::string_view> only;
  if (plan.tests.size() + plan.benches.size() == 1) {
    const TestId id = plan.tests.empty() ? plan.benches[0] : plan.tests[0];
    only = by_id_[id.value]->desc.name.as_slice();
  }
  error(leaks_error(only));
  for (TestId id : suspects) {
    ZOLT_TRY(fail(id, FailureKind::Crash,
                  "not finished: the test worker ended for leaks"));
  }
  if (probing_) finish_probe();
  return {};
}

// A stop signal: the supervisor ended the worker, and the run ends.
IoResult<> Supervisor::after_stop(int sig,
                                  const std::vector<TestId>& suspects) {
  const std::string text = "stopped by " + signal_name(sig);
  for (TestId id : suspects) ZOLT_TRY(fail(id, FailureKind::Stopped, text));
  end_.cut_short = true;
  stopping_ = true;
  return {};
}

// The worker sent what cannot be read: nothing it says can be trusted.
void Supervisor::after_broken(const std::string& what) {
  error("the test worker sent " + what);
  stopping_ = true;
  end_.cut_short = true;
}

// The worker went through its plan.
void Supervisor::after_done(const Watched& w) {
  const auto* code = std::get_if<ExitStatus::Code>(&w.status.value);
  // A sanitizer that reported errors without ending the worker changes
  // its status at exit; the tests it blamed have failed.
  const bool explained =
      code != nullptr && board_.noted(WorkerNote::SanitizerReports);
  if (!w.waiting && (code == nullptr || code->code != 0) && !explained) {
    error("the test worker " + describe_status(w.status) +
          " after its tests had finished");
  }
  if (probing_) finish_probe();
}

// The worker died in the middle of its plan: its death is charged to a
// test, the tests it left run again in the next worker, and a worker that
// keeps dying for nothing stops the run.
IoResult<> Supervisor::after_death(const Watched& w,
                                   const std::vector<TestId>& suspects) {
  auto blamed = blame(w, suspects);
  if (!blamed) return Err{std::move(blamed).error()};
  if (blamed.value() == Blame::RunEnds) return {};
  if (w.completed == 0 && blamed.value() == Blame::NoOne) {
    if (++fruitless_ >= 2) {
      error("the test worker keeps dying without running a test; stopping");
      end_.cut_short = true;
      stopping_ = true;
    }
  } else {
    fruitless_ = 0;
  }
  if (probing_ && next_plan().empty()) finish_probe();
  return {};
}

auto Supervisor::blame(const Watched& w, const std::vector<TestId>& suspects)
    -> IoResult<Blame> {
  const bool lost = board_.noted(WorkerNote::LostConnection);
  // What the worker left of the dying test: its output, then its frames.
  const auto death_output = [&] {
    std::vector<unsigned char> output = w.death_output;
    output.insert(output.end(), w.death_frames.begin(), w.death_frames.end());
    return output;
  };
  if (!w.timed_out.empty()) {
    for (TestId id : w.timed_out) {
      ZOLT_TRY(fail_by_death(id, FailureKind::Timeout,
                             "timed out after " + isolation_.timeout_text + " s",
                             {}));
    }
    return Blame::Found;
  }
  if (w.death && w.death->test < state_.size() &&
      std::find(suspects.begin(), suspects.end(), TestId{w.death->test}) !=
          suspects.end()) {
    const DeathWords words = worker_death_words(w.death, w.status);
    ZOLT_TRY(fail_by_death(TestId{w.death->test}, words.kind,
                           std::string(words.text.view()), death_output()));
    return Blame::Found;
  }
  if (!w.ready) {
    error("the test worker " + describe_status(w.status) +
          " before it ran a test");
    end_.cut_short = true;
    stopping_ = true;
    return Blame::RunEnds;
  }
  if (probing_ && !suspects.empty()) {
    // One test at a time: the one in flight killed its worker.
    const DeathWords words = worker_death_words(w.death, w.status);
    ZOLT_TRY(fail_by_death(
        suspects.front(), lost ? FailureKind::Crash : words.kind,
        lost ? std::string("lost the test worker's connection to its supervisor")
             : std::string(words.text.view()),
        death_output()));
    probe_found_ = true;
    ++probed_;
    return Blame::Found;
  }
  if (!suspects.empty()) {
    // The dying thread belonged to no test: each test that was running
    // runs again alone, and the one that kills its worker alone is the
    // culprit.
    probing_ = true;
    probe_found_ = false;
    probe_queue_ = suspects;
    probe_since_ = Instant::now();
    probed_ = 0;
    probe_cause_ = (lost ? std::string("lost its connection to the supervisor")
                         : describe_status(w.status)) +
                   " while " + name_list(suspects) +
                   (suspects.size() == 1 ? " was" : " were") + " running";
    return Blame::Found;
  }
  error("the test worker " + describe_status(w.status) +
        " while no test was running");
  return Blame::NoOne;
}

IoResult<> Supervisor::give_up_probe() {
  std::vector<TestId> left;
  for (TestId id : probe_queue_) {
    if (state_[id.value] != State::Done) left.push_back(id);
  }
  const std::string text =
      "not judged: a test worker " + probe_cause_ +
      "; the tests were run again one at a time to find the cause, and the "
      "search stopped after " +
      std::to_string(probed_) + (probed_ == 1 ? " test" : " tests") +
      " before it came to this one";
  for (TestId id : left) ZOLT_TRY(fail(id, FailureKind::Crash, text));
  if (!probe_found_) {
    error("a test worker " + probe_cause_ + "; run again one at a time, none of "
          "the first " + std::to_string(probed_) + " ended that way, and " +
          std::to_string(left.size()) + " more failed unjudged");
    probe_found_ = true;
  }
  return {};
}

IoResult<RunEnd> Supervisor::run() {
  const std::uint32_t rounds = opts_.repeat.rounds;
  if (rounds == 1) {
    ZOLT_TRY(run_plans());
    return end_;
  }
  for (std::uint32_t round = 1; round <= rounds && !stopping_; ++round) {
    auto ran = start_round(round);
    if (ran) ran = run_plans();
    if (!ran) {
      end_waiting_worker();
      return Err{std::move(ran).error()};
    }
    if (opts_.repeat.until_fail && (round_failed_ || end_.failed)) break;
  }
  end_waiting_worker();
  return end_;
}

IoResult<> Supervisor::start_round(std::uint32_t round) {
  std::fill(state_.begin(), state_.end(), State::Waiting);
  done_ = 0;
  std::fill(since_.begin(), since_.end(), std::nullopt);
  std::fill(timeout_noted_.begin(), timeout_noted_.end(), false);
  attempts_.clear();
  round_failed_ = false;
  std::optional<std::uint64_t> seed = run_.shuffle_seed;
  if (seed) {
    seed = round_seed(*seed, round);
    // The first round's order is the list's.
    out_of_list_order_ = round > 1;
    if (out_of_list_order_) {
      test_order_.clear();
      for (std::size_t place : shuffled_places(run_, *seed)) {
        test_order_.push_back(run_.parts.tests[place].first);
      }
    }
  }
  return console_.notify(
      TestEvent{TestEvent::Round{round, opts_.repeat.rounds, seed}});
}

IoResult<WorkerProcess> Supervisor::worker_for(const WorkerPlan& plan) {
  if (!waiting_) return launch(plan);
  WorkerProcess worker = std::move(*waiting_);
  waiting_.reset();
  // A worker that died meanwhile leaves a broken pipe: its end tells the
  // rest.
  (void)fd_write_all(worker.control.get(), encode_plan(plan));
  return worker;
}

void Supervisor::end_waiting_worker() {
  if (!waiting_) return;
  WorkerProcess worker = std::move(*waiting_);
  waiting_.reset();
  // No plan comes: the worker ends.
  worker.control.reset();
  int status = 0;
  while (::waitpid(worker.pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  const ExitStatus end = exit_status_from_wait(status);
  const auto* code = std::get_if<ExitStatus::Code>(&end.value);
  if (code == nullptr || code->code != 0) {
    error("the test worker " + describe_status(end) +
          " after its tests had finished");
  }
}

IoResult<> Supervisor::run_plans() {
  while (!stopping_) {
    const WorkerPlan plan = next_plan();
    if (plan.empty()) {
      if (!probing_) break;
      finish_probe();
      continue;
    }
    board_.clear();
    clear_running();
    const bool reused = waiting_.has_value();
    auto worker = worker_for(plan);
    if (!worker) {
      error("could not start a test worker: " + worker.error().describe());
      end_.cut_short = true;
      break;
    }
    auto watched = watch(worker.value(), plan);
    if (!watched) {
      ::kill(worker.value().pid, SIGKILL);
      while (::waitpid(worker.value().pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return Err{std::move(watched).error()};
    }
    // A worker given a later plan was ready long ago.
    if (reused) watched.value().ready = true;
    ZOLT_TRY(after(watched.value(), plan));
    if (watched.value().waiting) waiting_ = std::move(worker).value();
  }
  return {};
}

// The last run's list stays until the process ends; a list of a run
// before it goes now, so that a program that runs its tests again and
// again does not gather them.
void keep_until_exit(FilteredTests parts) {
  static std::mutex mutex;
  static FilteredTests* kept = nullptr;
  std::lock_guard lock(mutex);
  delete kept;
  kept = new FilteredTests(std::move(parts));
}

}  // namespace

IoResult<RunEnd> run_isolated(const TestOpts& opts, TestList tests,
                              ConsoleRun& console,
                              const IsolationOptions& isolation) {
  auto prepared = prepare_run(opts, std::move(tests), console);
  if (!prepared) return Err{std::move(prepared).error()};
  PreparedRun& run = prepared.value();
  if (run.parts.total_len() == 0) return RunEnd{};
  auto board = Board::create(run.parts.total_len());
  if (!board) {
    write_stderr("error: could not start a test worker: " +
                 board.error().describe() + "\n");
    return RunEnd{true, true};
  }
  Supervisor supervisor(opts, run, console, isolation,
                        std::move(board).value());
  IoResult<RunEnd> end = supervisor.run();
  if (supervisor.list_destroys_trivially()) {
    // Destroying the list would do nothing but give its memory back, chunk
    // by chunk and fault by fault (the workers' forks left its pages
    // shared), just before the process ends and gives it all back at once.
    keep_until_exit(std::move(run.parts));
  } else {
    // Its destructors write every page of it: each would fault on its own.
    own_pages(run.parts.tests);
    own_pages(run.parts.benches);
  }
  return end;
}

}  // namespace zolt::test
