// Drives one compose session over a recording as the studio page would (up to four frames in flight,
// a key frame every 60) and prints its CPU seconds, wall seconds and peak resident memory, for
// bench/compose.sh to set against ffmpeg:
//   compose_driver SCREEN.mp4 CAMERA.mp4 plain|edited SECONDS OUT.h264
// OUT.h264 gets the pictures as a raw H.264 stream, for the exactness check.
// `edited` is a 2× zoom on the middle of the screen, the camera in a circle in the corner and a
// caption plate that changes every three seconds.
#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "desktop/src/compose/session.hpp"
#include "platform/encode/h264_stream.hpp"

namespace {

using namespace vx;
using namespace vx::compose;

constexpr int kInFlight = 4;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return static_cast<double>(micros) / 1e6;
}

std::string caption(int n) {
    // A dark plate with a light band standing in for its words; straight RGBA as the page reads it.
    constexpr int w = 1200, h = 90;
    std::string pixels(static_cast<std::size_t>(w) * h * 4, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto* p = reinterpret_cast<std::uint8_t*>(pixels.data()) + (static_cast<std::size_t>(y) * w + x) * 4;
            const bool word = y > 30 && y < 60 && ((x / 24 + n) % 3) != 0 && x > 60 && x < w - 60;
            p[0] = p[1] = p[2] = word ? 250 : 20;
            p[3] = word ? 255 : 190;
        }
    }
    return pixels;
}

std::string description(int frame, bool edited) {
    const double t = frame / 30.0;
    const std::string key = frame % 60 == 0 ? "true" : "false";
    if (!edited)
        return fmt::format(R"({{"time":{},"duration":{},"key":{},"layers":[
            {{"kind":"video","source":"screen","time":{},"to":[0,0,1920,1080]}}]}})",
                           t, 1 / 30.0, key, t);
    return fmt::format(R"({{"time":{},"duration":{},"key":{},"layers":[
        {{"kind":"video","source":"screen","time":{},"from":[480,270,960,540],"to":[0,0,1920,1080]}},
        {{"kind":"video","source":"camera","time":{},"to":[1560,720,300,300],"mask":"circle"}},
        {{"kind":"picture","id":"caption","to":[360,950,1200,90]}}]}})",
                       t, 1 / 30.0, key, t, t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: compose_driver SCREEN CAMERA plain|edited SECONDS OUT\n");
        return 2;
    }
    const bool edited = std::string(argv[3]) == "edited";
    const int frames = std::stoi(argv[4]) * 30;
    std::ofstream out(argv[5], std::ios::binary);
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();

    std::vector<SourceFile> sources;
    sources.push_back({"screen", UniqueFd(::open(argv[1], O_RDONLY | O_CLOEXEC))});
    sources.push_back({"camera", UniqueFd(::open(argv[2], O_RDONLY | O_CLOEXEC))});
    auto session = ComposeSession::open("studio", {1920, 1080, 6'220'800, 30}, std::move(sources));
    if (!session) {
        std::fprintf(stderr, "compose_driver: %s\n", session.error().message.c_str());
        return 1;
    }
    ComposeState state;
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0, failures = 0;
    std::size_t bytes = 0;
    auto responder = [&](Reply reply) {
        std::lock_guard lock(mutex);
        --in_flight;
        if (auto* raw = std::get_if<RawBytes>(&reply)) {
            bytes += raw->bytes.size();
            // A packet's answer: times (16 bytes), the data's and the record's lengths, the key flag.
            const std::string_view answer(raw->bytes);
            if (answer.size() >= 28) {
                std::uint32_t data = 0, record = 0;
                std::memcpy(&data, answer.data() + 16, 4);
                std::memcpy(&record, answer.data() + 20, 4);
                out << platform::encode::annex_b(answer.substr(28, record), answer.substr(28 + record, data));
            }
        } else if (auto* failed = std::get_if<CommandFailure>(&reply)) {
            if (failures++ == 0) std::fprintf(stderr, "compose_driver: %s\n", failed->message.c_str());
        }
        changed.notify_all();
    };
    auto send = [&](ComposeRequest request) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return in_flight < kInFlight; });
        ++in_flight;
        lock.unlock();
        call_compose_session(state, **session, std::move(request), responder);
    };
    for (int n = 0; n < frames; ++n) {
        if (edited && n % 90 == 0)
            send({.kind = ComposeRequest::Kind::picture,
                  .picture_id = "caption",
                  .width = 1200,
                  .height = 90,
                  .pixels = caption(n / 90)});
        auto frame = read_description(description(n, edited));
        if (!frame) {
            std::fprintf(stderr, "compose_driver: %s\n", frame.error().c_str());
            return 1;
        }
        send({.kind = ComposeRequest::Kind::frame, .frame = std::move(*frame)});
    }
    send({.kind = ComposeRequest::Kind::flush});
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return in_flight == 0; });
    }
    session->reset();
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (failures > 0) {
        std::fprintf(stderr, "compose_driver: %d request(s) failed\n", failures);
        return 1;
    }
    std::printf("%.3f %.3f %ld %zu\n", cpu, wall, usage.ru_maxrss, bytes);
    return 0;
}
