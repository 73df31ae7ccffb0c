#pragma once
// An MPEG-4 file holding one AAC sound track, 48 kHz stereo, written from interleaved 16-bit
// samples: the voice-over's file. The container is named rather than guessed, since the file's name
// need not end in an extension. The file is plain (not fragmented): its index is written by
// `finish`, so a file that was never finished does not play.
//
// Threads: one thread at a time.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace vx::platform::encode {

class SoundFile {
public:
    // Creates (or empties) the file at `path`. Failures are the libraries' or the system's text.
    static std::expected<std::unique_ptr<SoundFile>, std::string> create(const std::filesystem::path& path);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Continues the track; an odd last sample is ignored.
    std::expected<void, std::string> write(std::span<const std::int16_t> samples);
    // Encodes what is left, writes the index and closes the file.
    std::expected<void, std::string> finish();

    std::uint64_t frames_written() const;

    struct State;

private:
    explicit SoundFile(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::encode
