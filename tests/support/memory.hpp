#pragma once
// The process's peak resident size, for the checks that memory stays flat while a large body goes by.
#include <fstream>
#include <string>

namespace vx::test {

// The peak resident size so far (VmHWM), in KiB; 0 when it cannot be read.
inline long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

// Starts the peak again from the present resident size.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace vx::test
