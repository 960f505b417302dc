#include "platform/report_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zolt/test.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fork.hpp"

namespace zolt::test::report_file_tests {

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // In TMPDIR when it is set, as the test machine wants it.
    std::string name =
        (std::filesystem::temp_directory_path() / "zolt-report-XXXXXX").string();
    ZOLT_ASSERT(::mkdtemp(name.data()) != nullptr);
    path_ = name;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const char* name) const { return path_ + "/" + name; }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(path_),
        std::filesystem::directory_iterator()));
  }

 private:
  std::string path_;
};

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Readers of the path see the old report or the whole new one, never a
// part: the new one takes its place at commit.
ZOLT_TEST(a_replaced_report_appears_whole_at_commit) {
  TempDir dir;
  const std::string path = dir.file("report.xml");
  std::ofstream(path) << "old";
  auto file = ReportFile::open(path, ReportFile::Mode::ReplaceAtEnd);
  ZOLT_ASSERT(static_cast<bool>(file));
  ZOLT_ASSERT(static_cast<bool>(write_all(*file.value(), "<new/>")));
  ZOLT_ASSERT_EQ(read(path), "old");
  ZOLT_ASSERT_EQ(dir.entries(), std::size_t{2}, "the new one waits beside it");
  ZOLT_ASSERT(static_cast<bool>(file.value()->commit()));
  ZOLT_ASSERT_EQ(read(path), "<new/>");
  ZOLT_ASSERT_EQ(dir.entries(), std::size_t{1});
  struct stat st {};
  ZOLT_ASSERT(::stat(path.c_str(), &st) == 0);
  const std::string plain = dir.file("plain");
  std::ofstream(plain) << "";
  struct stat plain_st {};
  ZOLT_ASSERT(::stat(plain.c_str(), &plain_st) == 0);
  ZOLT_ASSERT_EQ(st.st_mode & 0777, plain_st.st_mode & 0777,
                 "the mode of any file the process creates");
}

ZOLT_TEST(an_uncommitted_report_leaves_nothing_behind) {
  TempDir dir;
  {
    auto file = ReportFile::open(dir.file("r.xml"), ReportFile::Mode::ReplaceAtEnd);
    ZOLT_ASSERT(static_cast<bool>(write_all(*file.value(), "half")));
  }
  ZOLT_ASSERT_EQ(dir.entries(), std::size_t{0});
}

ZOLT_TEST(a_stream_is_written_where_it_stands) {
  TempDir dir;
  const std::string path = dir.file("events.json");
  auto file = ReportFile::open(path, ReportFile::Mode::AsWritten);
  ZOLT_ASSERT(static_cast<bool>(write_all(*file.value(), "{}\n")));
  ZOLT_ASSERT_EQ(read(path), "{}\n");
}

ZOLT_TEST(paths_that_cannot_take_a_report_fail_at_open_or_name_themselves) {
  TempDir dir;
  for (const auto mode : {ReportFile::Mode::AsWritten, ReportFile::Mode::ReplaceAtEnd}) {
    auto in_missing = ReportFile::open(dir.file("no/such/dir.xml"), mode);
    ZOLT_ASSERT(!in_missing);
    ZOLT_ASSERT(in_missing.error().code == std::errc::no_such_file_or_directory);
    auto a_directory = ReportFile::open(dir.file(""), mode);
    ZOLT_ASSERT(!a_directory);
    ZOLT_ASSERT(a_directory.error().code == std::errc::is_a_directory);
  }
  // A device is written where it stands, even when the report would
  // otherwise be replaced: nothing may take the place of /dev/full.
  auto full = ReportFile::open("/dev/full", ReportFile::Mode::ReplaceAtEnd);
  ZOLT_ASSERT(static_cast<bool>(full));
  auto written = write_all(*full.value(), "x");
  ZOLT_ASSERT(!written);
  ZOLT_ASSERT_EQ(written.error().describe(),
                 "writing /dev/full (No space left on device)");
  ZOLT_ASSERT(static_cast<bool>(full.value()->commit()));
}

ZOLT_TEST(touch_creates_a_missing_file_and_keeps_an_existing_one) {
  TempDir dir;
  const std::string path = dir.file("status");
  ZOLT_ASSERT(static_cast<bool>(touch_file(path)));
  std::ofstream(path) << "kept";
  ZOLT_ASSERT(static_cast<bool>(touch_file(path)));
  ZOLT_ASSERT_EQ(read(path), "kept");
  ZOLT_ASSERT(!touch_file(dir.file("missing/status")));
}

// A link is followed to where it points, dangling or not, and stays a link;
// the temporary file waits beside the target.
ZOLT_TEST(a_linked_report_replaces_the_links_target) {
  TempDir dir;
  std::ofstream(dir.file("target.xml")) << "old";
  ZOLT_ASSERT(::symlink("target.xml", dir.file("link.xml").c_str()) == 0);
  ZOLT_ASSERT(::symlink("made.xml", dir.file("dangling.xml").c_str()) == 0);
  for (const char* name : {"link.xml", "dangling.xml"}) {
    auto file = ReportFile::open(dir.file(name), ReportFile::Mode::ReplaceAtEnd);
    ZOLT_ASSERT(static_cast<bool>(file));
    ZOLT_ASSERT(static_cast<bool>(write_all(*file.value(), "<new/>")));
    ZOLT_ASSERT(static_cast<bool>(file.value()->commit()));
    struct stat st {};
    ZOLT_ASSERT(::lstat(dir.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode),
                name);
  }
  ZOLT_ASSERT_EQ(read(dir.file("target.xml")), "<new/>");
  ZOLT_ASSERT_EQ(read(dir.file("made.xml")), "<new/>");
  ZOLT_ASSERT_EQ(dir.entries(), std::size_t{4});
}

// What a killed run left of its temporary file goes with the next run that
// writes the same report; a live run's stays.
ZOLT_TEST(leftovers_of_dead_runs_are_removed) {
  TempDir dir;
  const std::string dead = dir.file(".report.xml.999999999.zolt-partial");
  const std::string live =
      dir.file((".report.xml." + std::to_string(::getppid()) + ".zolt-partial").c_str());
  const std::string other = dir.file(".other.xml.999999999.zolt-partial");
  for (const std::string& f : {dead, live, other}) std::ofstream(f) << "part";
  auto file = ReportFile::open(dir.file("report.xml"), ReportFile::Mode::ReplaceAtEnd);
  ZOLT_ASSERT(static_cast<bool>(file));
  ZOLT_ASSERT(!std::filesystem::exists(dead));
  ZOLT_ASSERT(std::filesystem::exists(live));
  ZOLT_ASSERT(std::filesystem::exists(other));
}

// A report that cannot be finished takes an earlier run's with it.
ZOLT_TEST(a_discarded_report_leaves_no_earlier_one) {
  TempDir dir;
  const std::string path = dir.file("report.xml");
  std::ofstream(path) << "an earlier run's";
  auto file = ReportFile::open(path, ReportFile::Mode::ReplaceAtEnd);
  ZOLT_ASSERT(static_cast<bool>(file));
  file.value()->discard();
  ZOLT_ASSERT_EQ(dir.entries(), std::size_t{0});
}

// A run that opened its report retires the earlier one at once: a run that
// then dies of anything leaves no report that would pass for its own. Not
// the link that leads to it, and not what is no regular file.
ZOLT_TEST(an_opened_report_retires_the_earlier_one) {
  TempDir dir;
  std::ofstream(dir.file("report.xml")) << "an earlier run's";
  std::ofstream(dir.file("target.xml")) << "an earlier run's";
  ZOLT_ASSERT(::symlink("target.xml", dir.file("link.xml").c_str()) == 0);
  for (const char* name : {"report.xml", "link.xml"}) {
    auto file = ReportFile::open(dir.file(name), ReportFile::Mode::ReplaceAtEnd);
    ZOLT_ASSERT(static_cast<bool>(file));
    file.value()->retire_earlier();
    ZOLT_ASSERT(!std::filesystem::exists(dir.file(name)), name);
    ZOLT_ASSERT(static_cast<bool>(write_all(*file.value(), "<new/>")));
    ZOLT_ASSERT(static_cast<bool>(file.value()->commit()));
    ZOLT_ASSERT_EQ(read(dir.file(name)), "<new/>", name);
  }
  ZOLT_ASSERT(std::filesystem::is_symlink(dir.file("link.xml")));
  auto null = ReportFile::open("/dev/null", ReportFile::Mode::ReplaceAtEnd);
  ZOLT_ASSERT(static_cast<bool>(null));
  null.value()->retire_earlier();
  ZOLT_ASSERT(std::filesystem::exists("/dev/null"));
}

// A forked child (a test's own) neither writes, commits nor removes the
// report of the process that opened it.
ZOLT_TEST(a_forked_child_leaves_the_report_alone) {
  testing::skip_unless_forked_children_may_allocate();
  TempDir dir;
  const std::string path = dir.file("report.xml");
  std::ofstream(path) << "old";
  auto file = ReportFile::open(path, ReportFile::Mode::ReplaceAtEnd);
  ZOLT_ASSERT(static_cast<bool>(file));
  ZOLT_ASSERT(static_cast<bool>(write_all(*file.value(), "<mine/>")));
  const pid_t child = ::fork();
  if (child == 0) {
    (void)write_all(*file.value(), "<child/>");
    (void)file.value()->commit();
    file.value().reset();
    ::_exit(0);
  }
  int status = 0;
  ZOLT_ASSERT_EQ(::waitpid(child, &status, 0), child);
  ZOLT_ASSERT_EQ(read(path), "old");
  ZOLT_ASSERT(static_cast<bool>(file.value()->commit()));
  ZOLT_ASSERT_EQ(read(path), "<mine/>");
}

}  // namespace zolt::test::report_file_tests
