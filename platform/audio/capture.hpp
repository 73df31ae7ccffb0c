#pragma once
// Sound input from the sound server: a microphone (a PulseAudio source) or the system sound (the
// default output's monitor), always delivered as 48 kHz stereo float frames, converted by the
// server. And the input volume of a microphone, the server's own level for that source.
//
// Every call returns within its deadline: connecting, opening and reading never wait on the server
// without one. A SoundSource is used by one thread at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/identity/identity.hpp"
#include "common/result/result.hpp"

namespace vx::platform::audio {

inline constexpr int k_capture_rate = 48'000;
inline constexpr int k_capture_channels = 2;

// CLOCK_MONOTONIC in 100-ns units, the scale packet times are given in.
std::int64_t monotonic_100ns();

// One piece of captured sound, valid only during the call that hands it over.
struct SoundPacket {
    std::span<const float> samples;  // interleaved left, right; empty when `silent`
    std::size_t frames = 0;
    // When the first frame was captured (monotonic_100ns scale).
    std::int64_t time_100ns = 0;
    // The server lost this stretch (a hole in the stream): `frames` of silence stand for it.
    bool silent = false;
};

// Why a source stopped delivering.
enum class SourceEnd : std::uint8_t {
    went_away,  // its device was removed, or the server ended the stream
    failed,     // another error; the failure's text says which
};

struct SourceFailure {
    SourceEnd end = SourceEnd::failed;
    std::string text;
};

class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Names the source in log lines: "the microphone <source name>" or "the system sound of the
    // output device".
    virtual const std::string& label() const = 0;
    // Waits at most `wait` for sound, then hands every packet waiting to `take`, oldest first.
    // Returns without a packet when nothing came in time.
    virtual std::expected<void, SourceFailure> drain(std::chrono::milliseconds wait,
                                                     const std::function<void(const SoundPacket&)>& take) = 0;
};

enum class SourceKind : std::uint8_t { microphone, system_sound };

struct SourceRequest {
    SourceKind kind = SourceKind::microphone;
    // A source name as the device list gives it; absent means the default microphone.
    std::optional<std::string> microphone_id;
    // How much sound the server keeps for the reader; packets come about every `fragment`.
    std::chrono::milliseconds buffer{200};
    std::chrono::milliseconds fragment{20};
    std::string stream_name{identity::kProductName};
};

struct OpenedSource {
    std::unique_ptr<SoundSource> source;
    // Set when the named microphone was not found and the default one is recorded instead: why.
    std::optional<std::string> fallback_reason;
};

// Fails with kind `capture`: "the microphone could not be opened: …" or "the system sound could
// not be recorded: …". A removed device ends the stream instead of moving it to another.
Result<OpenedSource> open_sound_source(const SourceRequest& request, std::chrono::milliseconds deadline);

// The microphone's level, 0 to 1 (the loudest channel over the server's normal level, at most 1).
// Nothing when the server, or that source, cannot be reached. Absent id: the default microphone.
std::optional<float> read_input_volume(const std::optional<std::string>& microphone_id,
                                       std::chrono::milliseconds deadline);

enum class VolumeRefusal : std::uint8_t { not_connected, refused };
struct VolumeFailure {
    VolumeRefusal refusal = VolumeRefusal::refused;
    std::string text;
};
// Sets every channel so the loudest one is at `volume` (0 to 1) of the normal level, keeping
// their balance.
std::expected<void, VolumeFailure> write_input_volume(const std::optional<std::string>& microphone_id, float volume,
                                                      std::chrono::milliseconds deadline);

}  // namespace vx::platform::audio
