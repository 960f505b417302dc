// Which path through its sections each run of a test body takes.
//
// A body with sections runs once per leaf: each run (a *pass*) enters the
// first section not yet finished at each level it reaches, and once a
// section has been left, enters no other in that pass. A section is known
// by its name, its place in the source and, under one parent, how often the
// pass met that name at that place before: a section met again in a loop is
// a leaf of its own.
//
// A pass that ends by an exception leaves the sections it is in. The
// innermost of them is finished when nothing was left before in the pass
// and all its known sections are; the ones around it are not, since what
// follows the failure in them was never met: a later pass enters them again,
// passes over what is finished and meets the rest. So a failure ends its
// pass only, and every other path still runs.
//
// The tree belongs to one test and is changed only by the thread that runs
// the test's body; pass_path() may be read by any thread of the test.
#ifndef ZOLT_CORE_SECTIONS_HPP_
#define ZOLT_CORE_SECTIONS_HPP_

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "zolt/test/location.hpp"

namespace zolt::test {

class SectionTree {
 public:
  struct Node {
    Node* parent = nullptr;
    std::string name;
    Location where;
    // How often the same name at the same place was met under the parent
    // in one pass before this one.
    std::size_t occurrence = 0;
    std::vector<Node*> children;
    bool done = false;
    // The last pass that met this node.
    std::size_t met_in_pass = 0;
    // Where the pass `next_pass` looks first for the next child it meets:
    // after the last one, as a body meets its sections in the same order
    // each time.
    std::size_t next = 0;
    std::size_t next_pass = 0;
  };

  SectionTree();
  SectionTree(const SectionTree&) = delete;
  SectionTree& operator=(const SectionTree&) = delete;

  // The body is about to run (again).
  void begin_pass();
  // A section met by the body: true when the pass enters it, which then
  // is the current section until leave().
  bool enter(std::string_view name, const Location& where);
  // Leaves the current section; `unwinding` when an exception leaves it.
  void leave(bool unwinding);
  // The body ended, by an exception when `unwinding`. True when another
  // pass is needed; false when every path ran, or when this pass entered
  // no section though some are left (they are then unreached()).
  bool end_pass(bool unwinding);

  // Whether any section was ever met.
  bool has_sections() const noexcept { return !root_.children.empty(); }
  // Whether this pass entered a section.
  bool pass_entered() const noexcept { return entered_; }
  // The sections this pass has entered so far, outermost first:
  // `"a" / "b"`, and `"row" #2` for a name met the second time at its
  // place; empty before the first.
  std::string pass_path() const;
  // The sections never finished, as pass_path() names them.
  std::vector<std::string> unreached() const;
  // The number of passes begun.
  std::size_t passes() const noexcept {
    return pass_.load(std::memory_order_relaxed);
  }

 private:
  Node* child(Node& parent, std::string_view name, const Location& where);
  static bool children_done(const Node& node) noexcept;
  static std::string path_of(const Node* node);

  std::deque<Node> nodes_;
  Node root_;
  Node* current_ = &root_;
  // The innermost section the pass entered; read by the test's threads.
  std::atomic<const Node*> deepest_{&root_};
  std::atomic<std::size_t> pass_{0};
  bool entered_ = false;
  // A section was left in this pass: none is entered after it.
  bool completed_ = false;
  // An exception left a section in this pass.
  bool unwound_ = false;
};

}  // namespace zolt::test

#endif  // ZOLT_CORE_SECTIONS_HPP_
