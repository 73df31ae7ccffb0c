#pragma once
// One transcription job: the registry of running jobs with their cancel flags, and the worker that
// reads a recording's sound tracks onto one 16 kHz mono time line, cuts it into windows and has the
// speech model turn each window into timed words.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "desktop/src/transcribe/timeline.hpp"
#include "desktop/src/whisper/api.hpp"
#include "platform/media/sound_reader.hpp"

namespace vx::transcribe {

using whisper::Segment;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The running jobs by id. An entry lives from registration until its worker has ended.
class Jobs {
public:
    // The job's cancel flag, or `invalid` "transcription {} is already running".
    Result<CancelFlag> register_job(const std::string& id);
    void remove(const std::string& id);
    // Raises the job's flag; whether the job was running.
    bool cancel(const std::string& id);
    // Raises every flag (exit).
    void cancel_all();
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, CancelFlag> jobs_;
};

// The two steps that need the speech model, injected so the job can run without one.
struct ModelSteps {
    std::function<Result<std::shared_ptr<const whisper::WhisperModel>>(const models::Models&, std::string_view)> load;
    std::function<Result<std::vector<Segment>>(std::span<const whisper::AudioWindow>, whisper::DecodeContext&)> decode;
};

// Opens the file behind `fd` for reading its sound tracks.
using OpenSound = std::function<platform::media::MediaResult<std::unique_ptr<platform::media::SoundFile>>(
    std::shared_ptr<const UniqueFd>)>;

// A recording opened and checked: a regular file, never blocking on open, whose first box is `ftyp`.
// `io` with the system's message, "no such file: {}" for anything but a regular file, `unsupported`
// "this video's format cannot be transcribed".
Result<std::shared_ptr<const UniqueFd>> open_recording(const std::filesystem::path& path);

// The sound of one recording, mixed a piece at a time.
class Sound {
public:
    // Every sound track's reader, placed by the file's edits. `capture` failures as the job reports them.
    static Result<Sound> open(const std::shared_ptr<const UniqueFd>& fd, const OpenSound& open_sound);

    bool empty() const { return streams_.empty(); }
    std::uint64_t total_ms() const { return total_ms_; }
    // The next mixed stretch of the time line (possibly empty while the streams catch up); none once
    // every sample has been mixed.
    Result<std::optional<std::vector<float>>> next();

private:
    Result<void> read_from(std::size_t stream);

    std::vector<std::unique_ptr<platform::media::SoundTrack>> readers_;
    std::vector<SoundStream> streams_;
    std::vector<bool> warned_;
    std::uint64_t mixed_ = 0;
    std::uint64_t total_ms_ = 0;
};

// The whole mixed sound of a recording, as the job hears it.
Result<std::vector<float>> mix_recording(const std::filesystem::path& path, const OpenSound& open_sound);

// The worker of one job: the segments of every window, or the first failure. Blocks until done.
Result<std::vector<Segment>> run_transcription(models::Models& models, const std::filesystem::path& path,
                                               std::string_view language, const CancelFlag& cancel,
                                               const whisper::ProgressReporter& report, const ModelSteps& steps,
                                               const OpenSound& open_sound);

}  // namespace vx::transcribe
