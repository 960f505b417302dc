// Named measurements of a run: each benchmark's median and spread.
#ifndef ZOLT_BENCH_METRICS_HPP_
#define ZOLT_BENCH_METRICS_HPP_

#include <map>
#include <string>
#include <string_view>

namespace zolt::test {

struct Metric {
  double value = 0;
  double noise = 0;
  bool operator==(const Metric&) const = default;
};

class MetricMap {
 public:
  // Stores the metric under `name`, replacing an earlier one.
  void insert_metric(std::string_view name, double value, double noise);
  const std::map<std::string, Metric, std::less<>>& entries() const {
    return map_;
  }

 private:
  std::map<std::string, Metric, std::less<>> map_;
};

}  // namespace zolt::test

#endif  // ZOLT_BENCH_METRICS_HPP_
