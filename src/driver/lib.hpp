// The entries into the harness: what each does first, for the entry of a
// per-test child (child_test.cpp) as for those in lib.cpp.
#ifndef ZOLT_DRIVER_LIB_HPP_
#define ZOLT_DRIVER_LIB_HPP_

namespace zolt::test {

// Sets up the process for the harness: the main thread named, the standard
// descriptors open, the terminate handler and the output capture in place.
void start_process();

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_LIB_HPP_
