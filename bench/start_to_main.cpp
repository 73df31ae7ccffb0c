// Process start to `main`: what the dynamic loader costs a program before any of its code runs.
// start_to_main PROBE RUNS PROGRAM starts PROGRAM RUNS times with PROBE preloaded (its constructor
// reports and ends the process before `main`) and prints the median in milliseconds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// One start, in nanoseconds; negative when the probe did not report.
long long one_start(const char* probe, char* program) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        setenv("LD_PRELOAD", probe, 1);
        setenv("VX_START_TO_MAIN_FD", std::to_string(out[1]).c_str(), 1);
        setenv("VX_START_TO_MAIN_NS", std::to_string(now_ns()).c_str(), 1);
        char* argv[] = {program, nullptr};
        execv(program, argv);
        _exit(127);
    }
    close(out[1]);
    char line[32] = {};
    const ssize_t got = read(out[0], line, sizeof line - 1);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got > 0 ? std::atoll(line) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: start_to_main PROBE RUNS PROGRAM\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<long long> starts;
    for (int i = 0; i < runs; ++i) {
        const long long ns = one_start(argv[1], argv[3]);
        if (ns < 0) {
            std::fprintf(stderr, "start_to_main: %s did not reach the probe\n", argv[3]);
            return 1;
        }
        starts.push_back(ns);
    }
    std::ranges::sort(starts);
    std::printf("%.1f\n", static_cast<double>(starts[starts.size() / 2]) / 1e6);
    return 0;
}
