// Drives one compose session over a recording as the studio page would (up to four frames in flight,
// a key frame every 60) and prints its CPU seconds, wall seconds and peak resident memory, for
// bench/compose.sh to set against ffmpeg:
//   compose_driver SCREEN.mp4 CAMERA.mp4 plain|edited|styled SECONDS OUT.h264
// OUT.h264 gets the pictures as a raw H.264 stream, for the exactness check.
// `edited` is a 2× zoom on the middle of the screen, the camera in a circle in the corner and a
// caption plate that changes every three seconds. `styled` is a styled canvas as the page describes it:
// a backdrop and a framed card sent once, the screen cut to the card's rounded corners, a shade over it
// and a pointer sprite the page sends anew at every frame, as it does while the pointer moves.
#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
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

// One colour over a picture of that size, straight RGBA.
std::string solid(int w, int h, std::uint8_t grey, std::uint8_t alpha) {
    std::string pixels(static_cast<std::size_t>(w) * h * 4, static_cast<char>(grey));
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = static_cast<char>(alpha);
    return pixels;
}

enum class DriverMode { plain, edited, styled };

// Where the pointer's sprite is at frame n: a slow circle round the middle.
std::pair<int, int> pointer_at(int n) {
    return {900 + static_cast<int>(300 * std::cos(n / 40.0)), 500 + static_cast<int>(200 * std::sin(n / 40.0))};
}

std::string description(int frame, DriverMode mode) {
    const double t = frame / 30.0;
    const std::string key = frame % 60 == 0 ? "true" : "false";
    if (mode == DriverMode::styled) {
        const auto [px, py] = pointer_at(frame);
        return fmt::format(R"({{"time":{},"duration":{},"key":{},"layers":[
            {{"kind":"picture","id":"backdrop","to":[0,0,1920,1080]}},
            {{"kind":"picture","id":"card","to":[96,40,1728,1000]}},
            {{"kind":"video","source":"screen","time":{},"to":[96,96,1728,944],"mask":"rounded","radius":24,
              "clip":[96,40,1728,1000]}},
            {{"kind":"picture","id":"pointer-{}","to":[{},{},48,48]}},
            {{"kind":"picture","id":"shade","to":[0,0,1920,1080]}}]}})",
                           t, 1 / 30.0, key, t, frame, px, py);
    }
    if (mode == DriverMode::plain)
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
        std::fprintf(stderr, "usage: compose_driver SCREEN CAMERA plain|edited|styled SECONDS OUT\n");
        return 2;
    }
    const std::string named = argv[3];
    const DriverMode mode = named == "styled"   ? DriverMode::styled
                            : named == "edited" ? DriverMode::edited
                                                : DriverMode::plain;
    const bool edited = mode == DriverMode::edited;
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
    auto picture = [&](std::string id, int w, int h, std::string pixels) {
        send({.kind = ComposeRequest::Kind::picture,
              .picture_id = std::move(id),
              .width = w,
              .height = h,
              .pixels = std::move(pixels)});
    };
    if (mode == DriverMode::styled) {
        picture("backdrop", 1920, 1080, solid(1920, 1080, 40, 255));
        picture("card", 1728, 1000, solid(1728, 1000, 12, 255));
        picture("shade", 1920, 1080, solid(1920, 1080, 8, 90));
    }
    for (int n = 0; n < frames; ++n) {
        if (mode == DriverMode::styled) {
            if (n > 0) picture(fmt::format("pointer-{}", n - 1), 0, 0, {});
            picture(fmt::format("pointer-{}", n), 48, 48, solid(48, 48, 230, 200));
        }
        if (edited && n % 90 == 0)
            send({.kind = ComposeRequest::Kind::picture,
                  .picture_id = "caption",
                  .width = 1200,
                  .height = 90,
                  .pixels = caption(n / 90)});
        auto frame = read_description(description(n, mode));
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
