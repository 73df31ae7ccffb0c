#pragma once
// Timing and line helpers the socket benchmarks share: a median of samples, one timed call, one
// newline-ended line read a byte at a time (the peer's framing, with nothing read past it), and the
// lines of a connection read in blocks, as a client that keeps a buffer reads them.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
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

// A byte a `recv` costs a system call a byte: a reference built on it is slow enough to hide what a
// server adds. This reads what is there, up to 64 KiB a call, and keeps what follows a line.
class BufferedLines {
public:
    explicit BufferedLines(int fd) : fd_(fd) {}

    std::string next() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char block[65536];
            const ssize_t got = ::recv(fd_, block, sizeof block, 0);
            if (got <= 0) return std::exchange(buffer_, {});
            buffer_.append(block, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

}  // namespace vx::bench
