// The floor under running every test on a thread of its own: the least a
// runner must do for that, and nothing else.
//
//   thread_floor [--in-flight N] [--kind KIND] [--writes-per-test W] COUNT
//
// Starts COUNT threads with a 2 MiB stack, N (default 2) at a time. Each
// thread names itself, runs the body of a test of KIND (default trivial; see
// suites/work.hpp), writes its result line into a buffer of its own and hands
// the buffer to the main thread through a queue guarded by a mutex and a
// condition variable. The main thread writes the line to standard output,
// joins the thread and starts the next one.
//
// By default the lines go through stdio's buffer. With W > 0 every line is
// written straight to the descriptor in W pieces, one write(2) each, which is
// how a runner that flushes after every piece of a line behaves; comparing
// the two shows what those writes cost.
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "suites/work.hpp"

namespace {

constexpr std::size_t STACK_SIZE = 2 * 1024 * 1024;

struct Report {
  std::size_t index = 0;
  std::string line;
};

class ReportQueue {
 public:
  void push(Report r) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(r));
    }
    ready_.notify_one();
  }

  Report pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !reports_.empty(); });
    Report r = std::move(reports_.front());
    reports_.pop_front();
    return r;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Report> reports_;
};

struct Job {
  std::size_t index = 0;
  std::string name;
  bench::Kind kind = bench::Kind::Trivial;
  ReportQueue* queue = nullptr;
};

void* thread_body(void* arg) {
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  // The kernel keeps 15 bytes of a thread's name.
  ::pthread_setname_np(::pthread_self(), job->name.substr(0, 15).c_str());
  const bool ok = bench::run_body(job->kind, job->index);
  std::string line = "test " + job->name + (ok ? " ... ok\n" : " ... FAILED\n");
  job->queue->push(Report{job->index, std::move(line)});
  return nullptr;
}

// Writes `line` to standard output in `pieces` write(2) calls.
void write_in_pieces(std::string_view line, std::size_t pieces) {
  const std::size_t step = (line.size() + pieces - 1) / pieces;
  while (!line.empty()) {
    const std::size_t n = step < line.size() ? step : line.size();
    const ssize_t w = ::write(STDOUT_FILENO, line.data(), n);
    if (w <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(w));
  }
}

[[noreturn]] void usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s [--in-flight N] [--kind trivial|burn|sleep] "
               "[--writes-per-test W] COUNT\n",
               argv0);
  std::exit(2);
}

std::size_t parse_count(const char* s) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(s, &end, 10);
  if (end == s || *end != '\0') {
    std::fprintf(stderr, "not a count: %s\n", s);
    std::exit(2);
  }
  return static_cast<std::size_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t in_flight = 2;
  std::size_t writes_per_test = 0;
  bench::Kind kind = bench::Kind::Trivial;
  const char* count_arg = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--in-flight" && has_value) {
      in_flight = parse_count(argv[++i]);
    } else if (a == "--writes-per-test" && has_value) {
      writes_per_test = parse_count(argv[++i]);
    } else if (a == "--kind" && has_value) {
      const auto k = bench::parse_kind(argv[++i]);
      if (!k) usage(argv[0]);
      kind = *k;
    } else if (count_arg == nullptr && !a.empty() && a[0] != '-') {
      count_arg = argv[i];
    } else {
      usage(argv[0]);
    }
  }
  if (count_arg == nullptr) usage(argv[0]);
  const std::size_t count = parse_count(count_arg);
  if (in_flight == 0) in_flight = 1;

  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, STACK_SIZE);

  ReportQueue queue;
  std::vector<pthread_t> threads(count);
  std::size_t next = 0;
  std::size_t running = 0;
  std::size_t done = 0;
  std::printf("\nrunning %zu tests\n", count);
  if (writes_per_test != 0) std::fflush(stdout);
  while (done < count) {
    while (running < in_flight && next < count) {
      char name[32];
      std::snprintf(name, sizeof name, "%s::t%06zu", bench::kind_name(kind),
                    next);
      auto* job = new Job{next, name, kind, &queue};
      const int err =
          ::pthread_create(&threads[next], &attr, thread_body, job);
      if (err != 0) {
        std::fprintf(stderr, "pthread_create: %s\n", std::strerror(err));
        return 1;
      }
      ++next;
      ++running;
    }
    Report r = queue.pop();
    if (writes_per_test == 0) {
      std::fwrite(r.line.data(), 1, r.line.size(), stdout);
    } else {
      write_in_pieces(r.line, writes_per_test);
    }
    ::pthread_join(threads[r.index], nullptr);
    --running;
    ++done;
  }
  std::printf("\ntest result: ok. %zu passed; 0 failed\n\n", count);
  ::pthread_attr_destroy(&attr);
  return 0;
}
