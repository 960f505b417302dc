// The system's versions and the POSIX ones side by side: on this system
// both must do what os.hpp promises, so that a port starting from the POSIX
// ones starts from working code.
#include "platform/os.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zolt/test.hpp>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "support/fork.hpp"

namespace zolt::test::os_tests {

namespace {

struct Both {
  const char* which;
  IoResult<std::pair<Fd, Fd>> (*open_pipe)(bool);
  IoResult<Fd> (*shared_memory_file)(const char*);
  std::uint64_t (*thread_id)() noexcept;
  int (*stack_addresses)(void**, int) noexcept;
};

const Both BOTH[] = {
    {"system", open_pipe, shared_memory_file, system_thread_id, stack_addresses},
    {"portable", portable::open_pipe, portable::shared_memory_file,
     portable::system_thread_id, portable::stack_addresses},
};

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// The arguments and the processor count read the same both ways; the
// executable found either way is this program.
ZOLT_TEST(the_process_reads_the_same_both_ways) {
  const std::vector<std::string> args = raw_process_args();
  ZOLT_ASSERT(!args.empty());
  ZOLT_ASSERT_EQ(portable::raw_process_args(), args);

  ZOLT_ASSERT(same_file(own_executable(), "/proc/self/exe"));
  ZOLT_ASSERT(same_file(portable::own_executable(), "/proc/self/exe"),
              portable::own_executable());

  // The affinity mask may leave out processors that are online.
  const std::optional<std::size_t> mine = available_parallelism();
  const std::optional<std::size_t> online = portable::available_parallelism();
  ZOLT_ASSERT(mine && online && *mine >= 1 && *mine <= *online);
}

// The file mode mask reads the same both ways. It is set in a child of its
// own: the other tests of this process create files meanwhile.
ZOLT_TEST(the_file_mode_mask_reads_the_same_both_ways) {
  testing::skip_unless_forked_children_may_allocate();
  const pid_t pid = ::fork();
  ZOLT_ASSERT(pid >= 0);
  if (pid == 0) {
    ::umask(027);
    const bool same = file_mode_mask() == 027 &&
                      portable::file_mode_mask() == 027 && ::umask(0) == 027;
    ::_exit(same ? 0 : 1);
  }
  int status = 0;
  ZOLT_ASSERT(::waitpid(pid, &status, 0) == pid);
  ZOLT_ASSERT(WIFEXITED(status) && WEXITSTATUS(status) == 0,
              "the mask read in a child that set it to 027");
}

ZOLT_TEST(pipes_close_on_exec_and_block_as_asked) {
  for (const Both& b : BOTH) {
    for (const bool nonblocking : {false, true}) {
      auto ends = b.open_pipe(nonblocking);
      ZOLT_ASSERT(static_cast<bool>(ends), b.which);
      for (const Fd* fd : {&ends.value().first, &ends.value().second}) {
        ZOLT_ASSERT((::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC) != 0, b.which);
        ZOLT_ASSERT_EQ((::fcntl(fd->get(), F_GETFL) & O_NONBLOCK) != 0,
                       nonblocking, b.which);
      }
      ZOLT_ASSERT_EQ(::write(ends.value().second.get(), "ab", 2), 2);
      char got[2] = {};
      ZOLT_ASSERT_EQ(::read(ends.value().first.get(), got, 2), 2);
      ZOLT_ASSERT_EQ(std::string(got, 2), "ab");
      if (nonblocking) {
        ZOLT_ASSERT_EQ(::read(ends.value().first.get(), got, 1), -1);
        ZOLT_ASSERT_EQ(errno, EAGAIN);
      }
    }
  }
}

// What one mapping writes, another mapping of the same file reads, as the
// supervisor reads what its worker notes.
ZOLT_TEST(shared_memory_files_are_shared_between_mappings) {
  for (const Both& b : BOTH) {
    auto file = b.shared_memory_file("zolt-os-test");
    ZOLT_ASSERT(static_cast<bool>(file), b.which);
    const int fd = file.value().get();
    ZOLT_ASSERT((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, b.which);
    ZOLT_ASSERT_EQ(::ftruncate(fd, 4096), 0);
    void* a = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    void* c = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ZOLT_ASSERT(a != MAP_FAILED && c != MAP_FAILED, b.which);
    ZOLT_ASSERT_EQ(static_cast<unsigned char*>(c)[100], 0);
    static_cast<unsigned char*>(a)[100] = 7;
    ZOLT_ASSERT_EQ(static_cast<unsigned char*>(c)[100], 7, b.which);
    ::munmap(a, 4096);
    ::munmap(c, 4096);
  }
}

ZOLT_TEST(thread_ids_are_steady_and_differ_between_live_threads) {
  for (const Both& b : BOTH) {
    const std::uint64_t here = b.thread_id();
    ZOLT_ASSERT(here != 0, b.which);
    ZOLT_ASSERT_EQ(b.thread_id(), here, b.which);
    std::atomic<std::uint64_t> there{0};
    std::thread t([&] { there = b.thread_id(); });
    t.join();
    ZOLT_ASSERT(there.load() != 0 && there.load() != here, b.which);
  }
}

namespace {
// The addresses seen from here, and where this function returns to.
[[gnu::noinline]] int addresses_from_here(int (*take)(void**, int) noexcept,
                                          void** out, int max,
                                          void** returns_to) {
  *returns_to = __builtin_return_address(0);
  const int n = take(out, max);
  // Keeps the call above from being a tail call.
  __asm__ volatile("" ::: "memory");
  return n;
}
}  // namespace

// The first address is in the caller, the second where the caller returns:
// the backtrace starts with the frame that asked for it.
ZOLT_TEST(stack_addresses_start_at_the_caller) {
  for (const Both& b : BOTH) {
    void* addrs[64] = {};
    void* returns_to = nullptr;
    const int n = addresses_from_here(b.stack_addresses, addrs, 64, &returns_to);
    ZOLT_ASSERT(n >= 3 && n <= 64, std::string(b.which) + ": " + std::to_string(n));
    ZOLT_ASSERT(addrs[1] == returns_to, b.which);
    ZOLT_ASSERT_EQ(b.stack_addresses(addrs, 1), 1, b.which);
    ZOLT_ASSERT_EQ(b.stack_addresses(addrs, 0), 0, b.which);
  }
}

// In a child: the handler hears the status exit was called with where the
// C library tells it, and that it does not know it otherwise.
ZOLT_TEST(exit_handlers_hear_the_status_where_the_system_tells_it) {
  testing::skip_unless_forked_children_may_allocate();
  struct Case {
    const char* which;
    void (*install)(void (*)(int));
    int heard;
  };
  const Case cases[] = {
      {"system", call_on_exit, 7},
      {"portable", portable::call_on_exit, EXIT_STATUS_UNKNOWN},
  };
  for (const Case& c : cases) {
    auto ends = open_pipe();
    ZOLT_ASSERT(static_cast<bool>(ends));
    static int report_fd = -1;
    report_fd = ends.value().second.get();
    const pid_t pid = ::fork();
    ZOLT_ASSERT(pid >= 0);
    if (pid == 0) {
      c.install([](int status) {
        (void)!::write(report_fd, &status, sizeof status);
        ::_exit(0);
      });
      std::exit(7);
    }
    ends.value().second.reset();
    int heard = 0;
    const ssize_t n = ::read(ends.value().first.get(), &heard, sizeof heard);
    int status = 0;
    ZOLT_ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ZOLT_ASSERT_EQ(n, static_cast<ssize_t>(sizeof heard), c.which);
    ZOLT_ASSERT_EQ(heard, c.heard, c.which);
  }
}

}  // namespace zolt::test::os_tests
