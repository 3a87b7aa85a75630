#include "median.h"

#include <algorithm>
#include <cmath>

// In linear time, as the analyser takes the median of a whole capture's
// samples.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    const auto upper = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), upper, values.end());
    if (values.size() % 2) {
        return *upper;
    }
    return (*std::max_element(values.begin(), upper) + *upper) / 2;
}
