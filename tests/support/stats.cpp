/*
 * Two summary statistics over series of doubles: a two-pass Pearson correlation (means first, then
 * centred sums) and a nearest-rank quantile taken from a sorted copy.
 */
#include "support/stats.h"

#include <algorithm>
#include <cmath>

namespace kelvora::testing {

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        ma += a[i] / n, mb += b[i] / n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // Nearest rank: for 10 values and q = 0.9, ceil(9) - 1 = 8, the ninth smallest; the min below
    // caps k when q exceeds 1.
    const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())) - 1);
    return v[std::min(k, v.size() - 1)];
}

}  // namespace kelvora::testing
