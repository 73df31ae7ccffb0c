#pragma once
// Timing and line helpers the socket benchmarks share: a median of samples, one timed call, and one
// newline-ended line read a byte at a time (the peer's framing, with nothing read past it).
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vx::bench {

inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

inline double time_us(const std::function<void()>& once) {
    auto start = std::chrono::steady_clock::now();
    once();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

inline std::string read_line(int fd) {
    std::string line;
    char byte;
    while (::recv(fd, &byte, 1, 0) == 1 && byte != '\n') line.push_back(byte);
    return line;
}

}  // namespace vx::bench
