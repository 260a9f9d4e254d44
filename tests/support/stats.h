#pragma once
// Small statistics for judging tracked motion.

#include <vector>

namespace kelvora::testing {

// Pearson correlation of two series of the same length.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

// The q-quantile (0..1) by the nearest-rank rule; 0.0 for an empty series.
double percentile(std::vector<double> v, double q);

}  // namespace kelvora::testing
