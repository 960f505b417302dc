#include "platform/siphash.hpp"

namespace zolt::test {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept {
  return (x << b) | (x >> (64 - b));
}

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  // SipHash-1-3: a single round per message block.
  void absorb(std::uint64_t m) noexcept {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Message blocks are little-endian whatever the host's byte order, so that
// a digest (and with it a shuffled order) is the same on every machine.
std::uint64_t load_le(const unsigned char* p) noexcept {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1) noexcept
    : v0_(k0 ^ 0x736f6d6570736575u),
      v1_(k1 ^ 0x646f72616e646f6du),
      v2_(k0 ^ 0x6c7967656e657261u),
      v3_(k1 ^ 0x7465646279746573u) {}

void SipHasher13::compress(std::uint64_t m) noexcept {
  State s{v0_, v1_, v2_, v3_};
  s.absorb(m);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

// Bytes are buffered into `tail_` until a block is full, so the digest
// depends only on the concatenated bytes, never on how they were split
// between calls.
void SipHasher13::write(const void* data, std::size_t len) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += len;
  std::size_t i = 0;
  if (ntail_ != 0) {
    while (i < len && ntail_ < 8) {
      tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * ntail_);
      ++ntail_;
      ++i;
    }
    if (ntail_ < 8) return;
    compress(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
  for (; len - i >= 8; i += 8) compress(load_le(p + i));
  for (; i < len; ++i) {
    tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * ntail_);
    ++ntail_;
  }
}

void SipHasher13::write_u64(std::uint64_t v) noexcept {
  unsigned char bytes[8];
  for (auto& b : bytes) {
    b = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
  write(bytes, sizeof bytes);
}

std::uint64_t SipHasher13::finish() const noexcept {
  State s{v0_, v1_, v2_, v3_};
  const std::uint64_t last =
      (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | tail_;
  s.absorb(last);
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace zolt::test
