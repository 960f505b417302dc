/*
 * Turns the calling thread's return addresses into a readable stack listing. Both capture
 * functions share one routine, which collects every frame first, then narrows the range to print,
 * then formats it. Each address goes through dladdr to find the file that maps it, and the
 * function name comes from that file's own ELF symbols, with dladdr's name as the fallback. Parsed
 * symbol tables are kept for the life of the process behind a mutex, so a file is read once.
 * Trimming works on demangled names, so renaming a harness function means updating the lists here.
 */
#include "platform/backtrace.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#if __has_include(<elf.h>)
#include <elf.h>
#define ZOLT_HAVE_ELF 1
#endif
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/env.hpp"
#include "platform/os.hpp"

namespace zolt::test {

BacktraceStyle backtrace_style() {
  // The comparison is exact and case-sensitive: "1" and "FULL" both give Short.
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
  // __cxa_demangle returns a malloc'ed buffer, so it is copied and then released with free, not
  // delete.
  std::free(out);
  return s;
}

namespace {

// The function symbols of one ELF file, from its full symbol table when it
// has one: the dynamic table lacks static functions, such as test bodies.
class SymbolTable {
 public:
  // Any failure here leaves the table empty, so find() returns null and symbol_for falls back to
  // dladdr. The mapping lasts only for the read() call, which is why names are copied out of it.
  explicit SymbolTable(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      const auto size = static_cast<std::size_t>(st.st_size);
      void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        read(static_cast<const unsigned char*>(map), size);
        ::munmap(map, size);
      }
    }
    ::close(fd);
  }

  bool position_independent() const { return pie_; }

  // The name of the function containing `addr` (a link-time address).
  const char* find(std::uintptr_t addr) const {
    // upper_bound gives the first symbol starting after addr, so the one before it is the only
    // candidate. With symbols at 0x100 (size 0x20) and 0x140, address 0x110 steps back to 0x100
    // and matches, while 0x130 falls in the gap and gives null.
    auto it = std::upper_bound(
        syms_.begin(), syms_.end(), addr,
        [](std::uintptr_t a, const Sym& s) { return a < s.start; });
    if (it == syms_.begin()) return nullptr;
    --it;
    // A symbol of size 0 counts as one byte long, so it matches its start address alone.
    if (addr >= it->start + std::max<std::uintptr_t>(it->size, 1)) {
      return nullptr;
    }
    return names_.data() + it->name;
  }

 private:
  struct Sym {
    std::uintptr_t start;
    std::uintptr_t size;
    // An offset stays valid when names_ reallocates as it grows; a pointer would not.
    std::size_t name;  // offset into names_
  };

  // A system without ELF files (Mach-O) keeps the names dladdr finds.
#ifndef ZOLT_HAVE_ELF
  void read(const unsigned char*, std::size_t) {}
#else
  void read(const unsigned char* data, std::size_t size) {
    if (size < sizeof(Elf64_Ehdr) ||
        std::memcmp(data, ELFMAG, SELFMAG) != 0 ||
        data[EI_CLASS] != ELFCLASS64) {
      return;
    }
    // Headers and symbols are copied out with memcpy because the file's offsets need not be
    // aligned for these structs.
    Elf64_Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    pie_ = eh.e_type == ET_DYN;
    // Dividing the space left avoids an overflowing product. With 128 bytes after e_shoff and
    // 64-byte headers, two fit, so an e_shnum of 3 is rejected.
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
        eh.e_shoff > size ||
        (size - eh.e_shoff) / sizeof(Elf64_Shdr) < eh.e_shnum) {
      return;
    }
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    std::memcpy(sh.data(), data + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    // The dynamic table is read only when the full one yielded no function, as in a stripped file.
    for (std::uint32_t want : {std::uint32_t{SHT_SYMTAB}, std::uint32_t{SHT_DYNSYM}}) {
      for (const Elf64_Shdr& h : sh) {
        if (h.sh_type != want || h.sh_link >= sh.size()) continue;
        const Elf64_Shdr& strtab = sh[h.sh_link];
        // Comparing against size minus offset keeps a huge offset or size from wrapping around in
        // a sum.
        if (h.sh_offset > size || h.sh_size > size - h.sh_offset ||
            strtab.sh_offset > size || strtab.sh_size > size - strtab.sh_offset) {
          continue;
        }
        const char* strings =
            reinterpret_cast<const char*>(data + strtab.sh_offset);
        for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= h.sh_size;
             off += sizeof(Elf64_Sym)) {
          Elf64_Sym sym;
          std::memcpy(&sym, data + h.sh_offset + off, sizeof sym);
          // A value of 0 marks a function imported from another file, which has no address in this
          // one.
          if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 ||
              sym.st_name >= strtab.sh_size) {
            continue;
          }
          const char* name = strings + sym.st_name;
          // The length is bounded by the string table's end, so a name without a terminator cannot
          // run past it; the terminator is added below.
          const std::size_t len = ::strnlen(name, strtab.sh_size - sym.st_name);
          syms_.push_back({static_cast<std::uintptr_t>(sym.st_value),
                           static_cast<std::uintptr_t>(sym.st_size),
                           names_.size()});
          names_.insert(names_.end(), name, name + len);
          names_.push_back('\0');
        }
      }
      if (!syms_.empty()) break;
    }
    // find() does a binary search and needs the symbols ordered by start.
    std::sort(syms_.begin(), syms_.end(),
              [](const Sym& a, const Sym& b) { return a.start < b.start; });
  }
#endif

  // True for ET_DYN files, whose symbol values are relative to the load base.
  bool pie_ = false;
  std::vector<Sym> syms_;
  std::vector<char> names_;
};

// The symbol name for a code address, from the file that maps it.
std::string symbol_for(std::uintptr_t pc, const Dl_info& info) {
  // Never deleted, so both remain usable while static objects are destroyed at exit.
  static auto* mutex = new std::mutex;
  static auto* tables = new std::map<std::string, SymbolTable, std::less<>>;
  if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    std::lock_guard lock(*mutex);
    auto it = tables->find(std::string_view(info.dli_fname));
    // A file that could not be read is stored too, as an empty table, and is not tried again.
    if (it == tables->end()) {
      it = tables->emplace(info.dli_fname, SymbolTable(info.dli_fname)).first;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // With a base of 0x7f0000000000, a pc of 0x7f0000001234 is looked up as 0x1234.
    const std::uintptr_t addr =
        it->second.position_independent() ? pc - base : pc;
    if (const char* name = it->second.find(addr)) return demangle(name);
  }
  if (info.dli_sname != nullptr) return demangle(info.dli_sname);
  return {};
}

// Frames of these functions belong to the harness, not to the test.
bool is_panic_machinery(std::string_view sym) {
  for (std::string_view m :
       {"zolt::test::capture_backtrace", "zolt::test::default_panic_handler",
        "zolt::test::call_panic_handler", "zolt::test::panic_at",
        "zolt::test::panic_here", "zolt::test::panic(",
        "zolt::test::skip(", "zolt::test::detail::assert_failed",
        "zolt::test::detail::check_failed",
        "zolt::test::detail::condition_failed",
        "zolt::test::detail::comparison_failed",
        "zolt::test::detail::begin_comparison",
        "zolt::test::detail::Site::", "zolt::test::detail::ThrowCheck::",
        "zolt::test::detail::failure_report",
        "zolt::test::detail::CheckFailure::",
        "zolt::test::detail::AssertFailure::",
        "zolt::test::detail::decomposed_failed",
        "zolt::test::detail::that_matches",
        "zolt::test::detail::(anonymous namespace)::with_backtrace",
        "zolt::test::detail::(anonymous namespace)::fatal_failure",
        "zolt::test::current_exception_payload",
        // std::function's call, in libstdc++ and in libc++
        "std::_Function_handler", "std::function<", "std::__1::function<",
        "std::__1::__function::"}) {
    // Matches anywhere in the name, since demangled templates begin with their return type.
    if (sym.find(m) != std::string_view::npos) return true;
  }
  return false;
}

// Frames of the harness between the trampoline and the test body; only
// optimised builds inline them away.
bool is_entry_machinery(std::string_view sym) {
  for (std::string_view m :
       {"zolt::test::detail::UniqueFunction<", "zolt::test::StaticFn::",
        "::run_case(unsigned long)", "::run_type<", "runnable_body",
        "zolt::test::run_once(", "zolt::test::spawn<",
        "zolt::test::Thread::spawn<"}) {
    if (sym.find(m) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

namespace {

// Off is not handled here and would print untrimmed, like Full, so callers must test for it first.
std::string backtrace_text(BacktraceStyle style, bool from_signal,
                           std::uintptr_t signal_pc) {
  struct Frame {
    std::string sym;
    std::string where;
  };
  void* addrs[128];
  const int n = stack_addresses(addrs, 128);
  std::vector<Frame> frames;
  for (int i = 0; i < n; ++i) {
    // If a call ends a function at 0x100 of size 0x20, its return address 0x120 already belongs to
    // the next function, while 0x11f still finds the caller.
    Frame f;
    // A return address points after the call; look up the call itself.
    const auto pc = reinterpret_cast<std::uintptr_t>(addrs[i]) - (i ? 1 : 0);
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
      f.sym = symbol_for(pc, info);
      if (info.dli_fname != nullptr) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "+0x%zx",
                      static_cast<std::size_t>(
                          pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
        f.where = std::string(info.dli_fname) + buf;
      }
    }
    // Frames that dladdr cannot place are kept, empty, so that frames[i] and addrs[i] stay in step
    // for the signal search below.
    frames.push_back(std::move(f));
  }

  std::size_t begin = 0;
  std::size_t end = frames.size();
  if (from_signal) {
    // The interrupted code starts at the instruction the signal stopped;
    // failing that, after the handler and the kernel's return trampoline
    // (a sanitizer's handler may sit between them).
    bool found = false;
    for (std::size_t i = 0; i < frames.size() && signal_pc != 0; ++i) {
      // Compares the raw address, not the one reduced by 1 for lookup.
      if (reinterpret_cast<std::uintptr_t>(addrs[i]) == signal_pc) {
        begin = i;
        found = true;
        break;
      }
    }
    for (std::size_t i = 0; i < frames.size() && !found; ++i) {
      if (frames[i].sym.find("on_fatal_signal") != std::string::npos) {
        // Without a break, the last matching frame decides. A match at index 3 of 10 frames gives
        // 5; the min keeps begin within the list.
        begin = std::min(i + 2, frames.size());
      }
    }
  }
  if (style == BacktraceStyle::Short) {
    // The test's own frames lie between the panic machinery and the frame
    // where the harness entered the test body.
    for (std::size_t i = begin; i < frames.size(); ++i) {
      // Where the harness entered the test body, or the body of a thread
      // the test started.
      if (frames[i].sym.find("begin_short_backtrace") != std::string::npos ||
          frames[i].sym.find("zolt::test::(anonymous namespace)::run_thread") !=
              std::string::npos ||
          frames[i].sym.find("zolt::test::(anonymous namespace)::thread_main") !=
              std::string::npos) {
        // The marker frame itself is left out. With no marker, the listing runs to the outermost
        // frame.
        end = i;
        break;
      }
    }
    for (std::size_t i = begin; i < end; ++i) {
      // Moves past the last machinery frame, not just the first run: matches at 0, 1 and 3 make
      // begin 4.
      if (is_panic_machinery(frames[i].sym)) begin = i + 1;
    }
    while (end > begin && is_entry_machinery(frames[end - 1].sym)) --end;
  }
  std::string out = "stack backtrace:\n";
  for (std::size_t i = begin; i < end; ++i) {
    char num[32];
    // Numbering restarts at 0 from the first frame printed.
    std::snprintf(num, sizeof num, "%4zu: ", i - begin);
    out += num;
    out += frames[i].sym.empty() ? "<unknown>" : frames[i].sym;
    out += '\n';
    if (!frames[i].where.empty()) {
      out += "             at ";
      out += frames[i].where;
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

}  // namespace

std::string capture_backtrace(BacktraceStyle style) {
  return backtrace_text(style, false, 0);
}

std::string capture_signal_backtrace(BacktraceStyle style, std::uintptr_t pc) {
  return backtrace_text(style, true, pc);
}

}  // namespace zolt::test
