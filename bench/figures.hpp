#pragma once
// A figure made of the difference of two timings, such as the time a part adds to a whole, can come
// out at zero or below when the machine's load moves between them. Such a figure is impossible, and a
// ratio made of it would read as meeting any goal of the form "at most": the bench says so instead and
// fails.
#include <cstdio>

namespace vx::bench {

// True when `value` (of the difference named `what`, in `unit`) can be right; otherwise says why not.
inline bool possible_difference(const char* what, double value, const char* unit) {
    if (value > 0) return true;
    std::printf("%s came out at %.3f %s, which is impossible (the load moved between the paired rounds): no ratio\n",
                what, value, unit);
    return false;
}

}  // namespace vx::bench
