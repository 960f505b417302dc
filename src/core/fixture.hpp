// The library's half of fixtures (<zolt/test/fixture.hpp>): running a body
// between set-up and tear-down, and the objects that tests share.
#ifndef ZOLT_CORE_FIXTURE_HPP_
#define ZOLT_CORE_FIXTURE_HPP_

namespace zolt::test {

// Destroys the objects of zolt::test::Shared made in this process, the last
// made first. Runs when the process exits normally; a process that ends
// otherwise (a test's child process) calls it itself.
void tear_down_shared() noexcept;

}  // namespace zolt::test

#endif  // ZOLT_CORE_FIXTURE_HPP_
