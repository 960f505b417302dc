// Expected digests come from an independent SipHash-1-3 written from the
// paper (checked against the paper's SipHash-2-4 vector with the same
// code), not from this implementation.
#include "platform/siphash.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <zolt/test.hpp>

namespace zolt::test::siphash_tests {

namespace {

struct Vector {
  std::string_view input;
  std::uint64_t digest;
};

// Lengths around the 8-byte block edge, and bytes with the high bit set
// (a sign-extending tail would corrupt those).
constexpr Vector VECTORS[] = {
    {{"", 0}, 0xd1fba762150c532cu},
    {"a", 0x407448d2b89b1813u},
    {"abc", 0xc03bc3a0042630f2u},
    {"abcdefg", 0x6db12aae9070f506u},
    {"abcdefgh", 0x3f7b849c0b8e35eau},
    {"abcdefghi", 0xf89b34a3d11eb6e5u},
    {"The quick brown fox jumps over the lazy dog", 0x8df676d3d00c451eu},
    {"\xff", 0x30406ea523c53defu},
    {"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a", 0x3c8e13f0377245b4u},
    {{"\0\0\0\0\0\0\0\0", 8}, 0xbd60acb658c79e45u},
};

std::string bytes_0_to_63() {
  std::string s;
  for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>(i));
  return s;
}
constexpr std::uint64_t DIGEST_0_TO_63 = 0x75e05fd5bbc870c6u;

std::uint64_t hash(std::string_view bytes) {
  SipHasher13 h;
  h.write(bytes);
  return h.finish();
}

}  // namespace

ZOLT_TEST(matches_reference_digests) {
  for (const Vector& v : VECTORS) {
    ZOLT_ASSERT_EQ(hash(v.input), v.digest, std::string(v.input));
  }
  ZOLT_ASSERT_EQ(hash(bytes_0_to_63()), DIGEST_0_TO_63);
}

ZOLT_TEST(digest_does_not_depend_on_how_writes_split_the_bytes) {
  const std::string msg = bytes_0_to_63();
  for (std::size_t a = 0; a <= msg.size(); ++a) {
    for (std::size_t b = a; b <= msg.size(); b += 3) {
      SipHasher13 h;
      h.write(std::string_view(msg).substr(0, a));
      h.write(std::string_view(msg).substr(a, b - a));
      h.write(std::string_view(msg).substr(b));
      ZOLT_ASSERT_EQ(h.finish(), DIGEST_0_TO_63,
                     "split at " + std::to_string(a) + "," + std::to_string(b));
    }
  }
  SipHasher13 bytewise;
  for (char c : msg) bytewise.write_u8(static_cast<std::uint8_t>(c));
  ZOLT_ASSERT_EQ(bytewise.finish(), DIGEST_0_TO_63);
}

ZOLT_TEST(write_u64_is_little_endian) {
  SipHasher13 h;
  h.write_u64(0x0123456789abcdefu);
  ZOLT_ASSERT_EQ(h.finish(), 0x8662046e52264db8u);

  // After one byte the word straddles two blocks.
  SipHasher13 g;
  g.write_u8(7);
  g.write_u64(0x0123456789abcdefu);
  ZOLT_ASSERT_EQ(g.finish(), 0x0465b7c16226984au);
}

ZOLT_TEST(finish_leaves_the_hasher_usable) {
  SipHasher13 h;
  h.write("abc");
  ZOLT_ASSERT_EQ(h.finish(), 0xc03bc3a0042630f2u);
  ZOLT_ASSERT_EQ(h.finish(), 0xc03bc3a0042630f2u);
  h.write("defgh");
  ZOLT_ASSERT_EQ(h.finish(), 0x3f7b849c0b8e35eau);
}

ZOLT_TEST(keyed_hash_matches_reference) {
  // Key bytes 00..0f, message bytes 00..0e: the paper's vector layout.
  std::string msg;
  for (int i = 0; i < 15; ++i) msg.push_back(static_cast<char>(i));
  SipHasher13 h(0x0706050403020100u, 0x0f0e0d0c0b0a0908u);
  h.write(msg);
  ZOLT_ASSERT_EQ(h.finish(), 0xd320d86d2a519956u);
}

}  // namespace zolt::test::siphash_tests
