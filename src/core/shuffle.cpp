#include "core/shuffle.hpp"

#include <string_view>

#include "platform/clock.hpp"
#include "platform/panic.hpp"
#include "platform/siphash.hpp"

namespace zolt::test {

namespace {

// A generator built from the hash alone, so that a seed printed by one run
// reproduces its order on any machine and with any standard library. Mixing
// in the digest of the names makes the order depend on which tests are in
// the run, not only on their count.
class Rng {
 public:
  Rng(std::uint64_t seed, std::uint64_t extra) : state_(seed), extra_(extra) {}

  std::uint64_t rand_u64() {
    SipHasher13 h;
    h.write_u64(state_);
    h.write_u64(extra_);
    state_ = h.finish();
    return state_;
  }

  // `upper` is above `lower`. Plain modulo: the bias is negligible for test
  // counts and keeping it keeps recorded seeds valid.
  std::size_t rand_range(std::size_t lower, std::size_t upper) {
    return static_cast<std::size_t>(rand_u64() % (upper - lower)) + lower;
  }

 private:
  std::uint64_t state_;
  std::uint64_t extra_;
};

template <class T>
void randomize_first(Rng& rng, std::vector<T>& v, std::size_t first) {
  const std::size_t k = rng.rand_range(0, v.size() - first);
  if (k != 0) std::swap(v[first], v[first + k]);
}

template <class T>
void shuffle(Rng& rng, std::vector<T>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) randomize_first(rng, v, i);
}

void hash_name(SipHasher13& h, const TestName& name) {
  h.write_u64(static_cast<std::uint64_t>(name.value.index()));
  h.write(name.as_slice());
  h.write_u8(0xFF);
  if (const auto* aligned = std::get_if<TestName::Aligned>(&name.value)) {
    h.write_u64(static_cast<std::uint64_t>(aligned->padding));
  }
}

}  // namespace

std::optional<std::uint64_t> get_shuffle_seed(const TestOpts& opts) {
  if (opts.shuffle_seed) return opts.shuffle_seed;
  if (!opts.shuffle) return std::nullopt;
  const std::optional<std::uint64_t> now = wall_clock_nanos();
  if (!now) {
    panic_here(
        "Failed to get system time: the wall clock is before the Unix epoch");
  }
  return now;
}

std::uint64_t calculate_names_hash(
    const std::vector<std::pair<TestId, TestDescAndFn>>& tests) {
  SipHasher13 h;
  h.write_u64(static_cast<std::uint64_t>(tests.size()));
  for (const auto& entry : tests) hash_name(h, entry.second.desc.name);
  return h.finish();
}

void shuffle_tests(std::uint64_t seed,
                   std::vector<std::pair<TestId, TestDescAndFn>>& tests) {
  Rng rng(seed, calculate_names_hash(tests));
  shuffle(rng, tests);
}

std::vector<std::size_t> shuffled_order(std::uint64_t seed,
                                        const std::vector<TestName>& names) {
  SipHasher13 h;
  h.write_u64(static_cast<std::uint64_t>(names.size()));
  for (const TestName& name : names) hash_name(h, name);
  Rng rng(seed, h.finish());
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  shuffle(rng, order);
  return order;
}

}  // namespace zolt::test
