// The median of a set of figures.
#pragma once

#include <vector>

// The middle value, or the mean of the two middle ones when there is an even
// number of them; NaN when there are none (a caller that has a figure for
// nothing measured says so itself).
double Median(std::vector<double> values);
