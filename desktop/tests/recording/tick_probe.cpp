// Runs the countdown against the real sound server and reads back what the server played.
//   tick_probe run                 the countdown; prints "tick N <ms after the first>" and the log
//   tick_probe analyze <raw file>  float32 stereo 48 kHz: prints "onset <frame> <max difference>"
//                                  for each tick heard, against the tick's own shape
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/recording/countdown.hpp"
#include "desktop/src/recording/countdown_run.hpp"

namespace {

using namespace vx::recording;

class PrintingHost : public CountdownHost {
public:
    void emit_tick(int number) override {
        auto now = std::chrono::steady_clock::now();
        if (!first_) first_ = now;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *first_).count();
        std::printf("tick %d %lld\n", number, static_cast<long long>(ms));
        std::fflush(stdout);
    }
    Visibility countdown_window() override { return Visibility::missing; }

private:
    std::optional<std::chrono::steady_clock::time_point> first_;
};

int analyze(const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float pair[2];
    while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) samples.push_back(pair[0]);
    auto shape = tick_shape();
    std::size_t quiet = 24'000;  // the recording may start just before the first tick
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 1e-4f) {
            ++quiet;
            continue;
        }
        if (quiet < 24'000) {
            quiet = 0;
            continue;
        }
        quiet = 0;
        // The attack starts at 0, so the first sample heard lies a little after the true start.
        std::size_t best = i;
        float best_diff = 1e9f;
        for (std::size_t start = i > 8 ? i - 8 : 0; start <= i; ++start) {
            float diff = 0;
            for (std::size_t n = 0; n < shape.size() && start + n < samples.size(); ++n)
                diff = std::max(diff, std::abs(samples[start + n] - shape[n]));
            if (diff < best_diff) best_diff = diff, best = start;
        }
        std::printf("onset %zu %.6f\n", best, static_cast<double>(best_diff));
        i = best + shape.size();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "analyze") return analyze(argv[2]);
    vx::log::init({.folder = {}, .file_stem = "", .to_stdout = true});
    PrintingHost host;
    std::atomic<bool> cancel{false};
    bool completed = run_countdown_ticks(host, cancel);
    std::printf("completed %d\n", completed ? 1 : 0);
    return completed ? 0 : 1;
}
