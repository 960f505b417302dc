// SipHash-1-3 with a zero key: one compression round per 8-byte block and
// three finalisation rounds.
#ifndef ZOLT_PLATFORM_SIPHASH_HPP_
#define ZOLT_PLATFORM_SIPHASH_HPP_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zolt::test {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;
  void write(const void* data, std::size_t len) noexcept;
  void write(std::string_view bytes) noexcept {
    write(bytes.data(), bytes.size());
  }
  // Eight bytes, little-endian.
  void write_u64(std::uint64_t v) noexcept;
  void write_u8(std::uint8_t v) noexcept { write(&v, 1); }
  std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t m) noexcept;
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::size_t ntail_ = 0;
  std::size_t length_ = 0;
};

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_SIPHASH_HPP_
