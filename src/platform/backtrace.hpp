// Backtraces of the calling thread, symbolised through the dynamic symbol
// table and demangled.
#ifndef ZOLT_PLATFORM_BACKTRACE_HPP_
#define ZOLT_PLATFORM_BACKTRACE_HPP_

#include <cstdint>
#include <string>

namespace zolt::test {

enum class BacktraceStyle { Off, Short, Full };

// From ZOLT_BACKTRACE: unset or "0" is off, "full" is full, anything else
// is short.
BacktraceStyle backtrace_style();

// "stack backtrace:\n" and one numbered line per frame. A short backtrace
// leaves out the frames of the panic machinery and stops at the frame where
// the test body was entered.
std::string capture_backtrace(BacktraceStyle style);
// The same from a fatal signal's handler: the frames of the code the signal
// interrupted, from the instruction at `pc` (when not 0).
std::string capture_signal_backtrace(BacktraceStyle style, std::uintptr_t pc);

// Demangles a C++ symbol name; returns it unchanged when it is not one.
std::string demangle(const char* name);

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_BACKTRACE_HPP_
