/*
 * Works out, pass by pass, which sections of a test body run, by growing a tree of the sections
 * met. Each pass runs from begin_pass() to end_pass(), with enter() and leave() paired in between
 * to move the current node down and up. Finished marks stay on the nodes from pass to pass and
 * rise from the leaves to the root, which ends the run.
 */
#include "core/sections.hpp"

#include <algorithm>
#include <cstring>

#include "core/value_text.hpp"

namespace zolt::test {

namespace {

bool same_place(const Location& a, const Location& b) noexcept {
  return a.line == b.line && a.column == b.column &&
         (a.file == b.file || std::strcmp(a.file, b.file) == 0);
}

}  // namespace

SectionTree::SectionTree() = default;

void SectionTree::begin_pass() {
  // Passes count from 1, so the 0 in a new node's met_in_pass and next_pass matches no pass.
  pass_.fetch_add(1, std::memory_order_relaxed);
  current_ = &root_;
  deepest_.store(&root_, std::memory_order_release);
  entered_ = false;
  completed_ = false;
  unwound_ = false;
}

SectionTree::Node* SectionTree::child(Node& parent, std::string_view name,
                                      const Location& where) {
  const std::size_t pass = passes();
  const auto same = [&](const Node* c) {
    return same_place(c->where, where) && c->name == name;
  };
  const std::size_t n = parent.children.size();
  const std::size_t start = parent.next_pass == pass ? parent.next : 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t at = (start + k) % n;
    Node* c = parent.children[at];
    // Skipping nodes already met in this pass makes a section in a loop match its next occurrence
    // each time round.
    if (c->met_in_pass == pass || !same(c)) continue;
    c->met_in_pass = pass;
    parent.next = at + 1;
    parent.next_pass = pass;
    return c;
  }
  // A deque keeps its elements in place as it grows at the end, so the Node pointers held
  // elsewhere stay valid.
  Node& c = nodes_.emplace_back();
  c.parent = &parent;
  c.name = name;
  c.where = where;
  c.occurrence = static_cast<std::size_t>(
      std::count_if(parent.children.begin(), parent.children.end(), same));
  c.met_in_pass = pass;
  parent.children.push_back(&c);
  parent.next = n + 1;
  parent.next_pass = pass;
  return &c;
}

bool SectionTree::enter(std::string_view name, const Location& where) {
  // The section is recorded even when it is then refused: an unfinished sibling met after a leaf
  // keeps the parent unfinished, which brings about the next pass.
  Node* node = child(*current_, name, where);
  if (node->done || completed_) return false;
  current_ = node;
  entered_ = true;
  // Release pairs with the acquire in pass_path(), so a thread that sees this node also sees its
  // name and parent.
  deepest_.store(node, std::memory_order_release);
  return true;
}

void SectionTree::leave(bool unwinding) {
  Node* node = current_;
  if (node == &root_) return;
  if (!unwinding) {
    node->done = children_done(*node);
  } else if (!unwound_) {
    // The failure arose in this section's own code. Had a section inside
    // it finished first in this pass, the failure might come of what that
    // one did: a later pass passes over it and tries the rest.
    node->done = !completed_ && children_done(*node);
    unwound_ = true;
  } else {
    node->done = false;
  }
  completed_ = true;
  current_ = node->parent;
}

bool SectionTree::end_pass(bool unwinding) {
  if (unwinding) {
    root_.done = !unwound_ && !completed_ && children_done(root_);
  } else {
    root_.done = children_done(root_);
  }
  // A pass that entered nothing while sections are left cannot enter them
  // in the next either: the body no longer reaches them.
  return !root_.done && entered_;
}

bool SectionTree::children_done(const Node& node) noexcept {
  return std::all_of(node.children.begin(), node.children.end(),
                     [](const Node* c) { return c->done; });
}

std::string SectionTree::path_of(const Node* node) {
  std::vector<const Node*> chain;
  for (; node != nullptr && node->parent != nullptr; node = node->parent) {
    chain.push_back(node);
  }
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += " / ";
    path += quote_value((*it)->name);
    if ((*it)->occurrence > 0) {
      // Occurrences count from 0, so the second meeting, stored as 1, prints as #2.
      path += " #" + std::to_string((*it)->occurrence + 1);
    }
  }
  return path;
}

std::string SectionTree::pass_path() const {
  return path_of(deepest_.load(std::memory_order_acquire));
}

std::vector<std::string> SectionTree::unreached() const {
  std::vector<std::string> paths;
  for (const Node& n : nodes_) {
    // An unfinished node with an unfinished child is left out, since that child's path already
    // names it.
    const bool frontier = std::none_of(n.children.begin(), n.children.end(),
                                       [](const Node* c) { return !c->done; });
    if (!n.done && frontier) paths.push_back(path_of(&n));
  }
  return paths;
}

}  // namespace zolt::test
