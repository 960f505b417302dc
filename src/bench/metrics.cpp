/*
 * Files value and noise pairs in a name-ordered map.
 */
#include "bench/metrics.hpp"

namespace zolt::test {

void MetricMap::insert_metric(std::string_view name, double value,
                              double noise) {
  // The key owns its text, so `name` need not outlive the call.
  map_.insert_or_assign(std::string(name), Metric{value, noise});
}

}  // namespace zolt::test
