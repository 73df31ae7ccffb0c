// Opens a sound source the way a take does and reports what came: the label, the tone found in the
// sound, its level, and whether the packet times run on without gaps. Driven by capture.sh.
//   capture_probe record <microphone|system> <id or -> <seconds>
//   capture_probe until-lost <id or ->
//   capture_probe volume-get <id or ->
//   capture_probe volume-set <id or -> <volume>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/audio/capture.hpp"

using namespace vx::platform::audio;

namespace {

std::optional<std::string> id_of(const char* text) {
    if (std::string(text) == "-") return std::nullopt;
    return std::string(text);
}

// Power of one frequency in the left channel (Goertzel), as an amplitude.
double tone_amplitude(const std::vector<float>& left, double frequency) {
    double coefficient = 2 * std::cos(2 * M_PI * frequency / k_capture_rate), s1 = 0, s2 = 0;
    for (float sample : left) {
        double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(left.size());
}

int record(SourceKind kind, std::optional<std::string> id, double seconds) {
    auto opened = open_sound_source({.kind = kind, .microphone_id = std::move(id)}, std::chrono::seconds(5));
    if (!opened) {
        std::printf("failure %s\n", opened.error().message.c_str());
        return 0;
    }
    std::printf("label %s\n", opened->source->label().c_str());
    if (opened->fallback_reason) std::printf("fallback %s\n", opened->fallback_reason->c_str());
    std::vector<float> left;
    auto wanted = static_cast<std::size_t>(seconds * k_capture_rate);
    // How far a drain's first packet is stamped before its handing over, beyond the length of the
    // sound handed over with it: a busy machine makes the sound wait longer, and the age with it,
    // but a stamp further back than the waiting sound reaches is wrong on any machine.
    std::int64_t expected = -1, worst_jump = 0, worst_age = 0, worst_excess = std::numeric_limits<std::int64_t>::min();
    int idle_drains = 0;
    while (left.size() < wanted) {
        bool got = false;
        std::int64_t first_age = 0, frames = 0;
        auto drained = opened->source->drain(std::chrono::milliseconds(20), [&](const SoundPacket& packet) {
            auto age = monotonic_100ns() - packet.time_100ns;
            if (!got) first_age = age;
            got = true;
            if (expected >= 0)
                worst_jump = std::max<std::int64_t>(worst_jump, std::llabs(packet.time_100ns - expected));
            worst_age = std::max(worst_age, age);
            expected = packet.time_100ns + static_cast<std::int64_t>(packet.frames) * 10'000'000 / k_capture_rate;
            frames += static_cast<std::int64_t>(packet.frames);
            for (std::size_t i = 0; i < packet.frames; ++i)
                left.push_back(packet.silent ? 0.0f : packet.samples[i * 2]);
        });
        if (!drained) {
            std::printf("ended %s\n", drained.error().text.c_str());
            return 1;
        }
        if (!got) ++idle_drains;
        else worst_excess = std::max(worst_excess, first_age - frames * 10'000'000 / k_capture_rate);
    }
    // The first quarter second may still be the stream settling.
    std::vector<float> steady(left.begin() + k_capture_rate / 4, left.end());
    std::printf("tone440 %.4f\ntone880 %.4f\njump_ms %.1f\nage_ms %.1f\nage_past_waiting_ms %.1f\n",
                tone_amplitude(steady, 440), tone_amplitude(steady, 880), static_cast<double>(worst_jump) / 1e4,
                static_cast<double>(worst_age) / 1e4, static_cast<double>(worst_excess) / 1e4);
    return 0;
}

int until_lost(std::optional<std::string> id) {
    auto opened = open_sound_source({.microphone_id = std::move(id)}, std::chrono::seconds(5));
    if (!opened) {
        std::printf("failure %s\n", opened.error().message.c_str());
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    for (int turn = 0; turn < 3000; ++turn) {
        auto drained = opened->source->drain(std::chrono::milliseconds(20), [](const SoundPacket&) {});
        if (!drained) {
            std::printf("%s\n", drained.error().end == SourceEnd::went_away ? "went-away" : "failed");
            return 0;
        }
    }
    std::printf("still-running\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "record" && argc == 5)
        return record(std::string(argv[2]) == "system" ? SourceKind::system_sound : SourceKind::microphone,
                      id_of(argv[3]), std::atof(argv[4]));
    if (verb == "until-lost" && argc == 3) return until_lost(id_of(argv[2]));
    if (verb == "volume-get" && argc == 3) {
        auto level = read_input_volume(id_of(argv[2]), std::chrono::seconds(5));
        if (level) std::printf("%.9g\n", *level);
        else std::printf("none\n");
        return 0;
    }
    if (verb == "volume-set" && argc == 4) {
        auto done = write_input_volume(id_of(argv[2]), std::strtof(argv[3], nullptr), std::chrono::seconds(5));
        if (done) std::printf("set\n");
        else
            std::printf("%s %s\n", done.error().refusal == VolumeRefusal::not_connected ? "not-connected" : "refused",
                        done.error().text.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: capture_probe record|until-lost|volume-get|volume-set …\n");
    return 2;
}
