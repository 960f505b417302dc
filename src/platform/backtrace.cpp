#include "platform/backtrace.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/env.hpp"

namespace zolt::test {

BacktraceStyle backtrace_style() {
  const auto v = env_var("ZOLT_BACKTRACE");
  if (!v || *v == "0") return BacktraceStyle::Off;
  if (*v == "full") return BacktraceStyle::Full;
  return BacktraceStyle::Short;
}

std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string s(out);
  std::free(out);
  return s;
}

namespace {

// Frames of these functions belong to the harness, not to the test.
bool is_panic_machinery(std::string_view sym) {
  for (std::string_view m :
       {"zolt::test::capture_backtrace", "zolt::test::default_panic_handler",
        "zolt::test::call_panic_handler", "zolt::test::panic_at",
        "zolt::test::panic_here", "zolt::test::panic(",
        "zolt::test::detail::assert_failed",
        "zolt::test::detail::finish_compare_failure",
        "zolt::test::detail::compare_failed",
        "zolt::test::current_exception_payload", "std::_Function_handler",
        "std::function<"}) {
    if (sym.find(m) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string capture_backtrace(BacktraceStyle style) {
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  std::string out = "stack backtrace:\n";
  int shown = 0;
  bool in_test = style == BacktraceStyle::Full;
  for (int i = 0; i < n; ++i) {
    Dl_info info{};
    std::string sym;
    std::string where;
    // A return address points after the call; look up the call itself.
    const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]) - (i ? 1 : 0);
    if (::dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
      if (info.dli_sname != nullptr) sym = demangle(info.dli_sname);
      if (info.dli_fname != nullptr) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "+0x%zx",
                      static_cast<std::size_t>(
                          pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
        where = std::string(info.dli_fname) + buf;
      }
    }
    if (style == BacktraceStyle::Short) {
      if (!in_test) {
        if (sym.empty() || is_panic_machinery(sym)) continue;
        in_test = true;
      }
      if (sym.find("begin_short_backtrace") != std::string::npos) {
        break;
      }
    }
    char num[32];
    std::snprintf(num, sizeof num, "%4d: ", shown++);
    out += num;
    out += sym.empty() ? "<unknown>" : sym;
    out += '\n';
    if (!where.empty()) {
      out += "             at ";
      out += where;
      out += '\n';
    }
  }
  if (style == BacktraceStyle::Short) {
    out +=
        "note: Some details are omitted, run with `ZOLT_BACKTRACE=full` for "
        "a verbose backtrace.\n";
  }
  return out;
}

}  // namespace zolt::test
