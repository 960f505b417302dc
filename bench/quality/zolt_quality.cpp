// The workloads under zolttest: run with --bench.
#include <zolt/test.hpp>

#include "workloads.hpp"

namespace quality {

ZOLT_BENCH(add_loop, b) {
  b.iter([] { add_loop(); });
}

ZOLT_BENCH(copy_4k, b) {
  const auto owner = make_copy_buffers();
  CopyBuffers& buffers = *owner;
  b.bytes = COPY_BYTES;
  b.iter([&] { copy_4k(buffers); });
}

ZOLT_BENCH(sort_1000, b) {
  const auto owner = make_sort_data();
  SortData& data = *owner;
  b.iter([&] { sort_1000(data); });
}

}  // namespace quality
