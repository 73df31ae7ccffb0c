/*
 * Turns a recording into timed segments and keeps the cancel flags of the registered jobs.
 * run_transcription opens the file, wraps its tracks in a Sound, then pulls mixed pieces from
 * Sound::next, cuts them into windows and decodes those before reading on, so a long recording is
 * not gathered in memory first. The flag from Jobs::register_job is shared with the worker, which
 * looks at it before each piece. Jobs has its own lock; Sound has none and belongs to one thread
 * at a time.
 */
#include "desktop/src/transcribe/job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <spdlog/spdlog.h>

#include "common/log/log.hpp"
#include "desktop/src/fmp4/boxes.hpp"
#include "desktop/src/models/models.hpp"
#include "desktop/src/onnx/onnx.hpp"
#include "desktop/src/transcribe/windows.hpp"

namespace vx::transcribe {

namespace {

// Tracks beyond this number are not opened and are missing from the mix.
constexpr std::size_t k_max_streams = 64;
constexpr std::size_t k_head_bytes = 12;

std::shared_ptr<spdlog::logger> logger() { return log::get("vestrolux_lib::transcribe::windows"); }

CommandFailure unsupported_format() {
    return failure(FailureKind::unsupported, "this video's format cannot be transcribed");
}

// Whole milliseconds of the longest edited track, rounded half away from zero, saturating.
std::uint64_t edited_total_ms(std::span<const fmp4::SoundEdit> edits) {
    double longest = 0;
    // A track ends at its leading gap plus its first segment: 0.5 s empty and 2.25 s of sound give
    // 2750 ms. A missing segment length counts as 0.
    for (const auto& edit : edits) longest = std::max(longest, edit.leading_empty_s + edit.first_segment_s.value_or(0));
    double ms = std::round(longest * 1000);
    if (!(ms > 0)) return 0;
    // The bound lies just below 2^64, about 1.845e19; converting a double beyond the integer's
    // range is undefined behaviour.
    if (ms >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

}  // namespace

// The look-up and the insertion share one lock, so of two starts with the same id only one gets a
// flag.
Result<CancelFlag> Jobs::register_job(const std::string& id) {
    std::lock_guard hold(lock_);
    if (jobs_.contains(id))
        return std::unexpected(failure(FailureKind::invalid, "transcription " + id + " is already running"));
    auto flag = std::make_shared<std::atomic<bool>>(false);
    jobs_.emplace(id, flag);
    return flag;
}

// Drops only the registry's share of the flag; a worker holding its own copy can go on reading it.
// An unknown id is ignored.
void Jobs::remove(const std::string& id) {
    std::lock_guard hold(lock_);
    jobs_.erase(id);
}

bool Jobs::cancel(const std::string& id) {
    std::lock_guard hold(lock_);
    auto found = jobs_.find(id);
    if (found == jobs_.end()) return false;
    // The entry stays until the job is removed, so a second cancel before then also answers true.
    found->second->store(true);
    return true;
}

void Jobs::cancel_all() {
    std::lock_guard hold(lock_);
    for (auto& [id, flag] : jobs_) flag->store(true);
}

std::size_t Jobs::size() const {
    std::lock_guard hold(lock_);
    return jobs_.size();
}

Result<std::shared_ptr<const UniqueFd>> open_recording(const std::filesystem::path& path) {
    // Non-blocking, so that a pipe or device named like a recording cannot hold the job in open().
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::unexpected(os_failure(errno));
    struct stat facts{};
    // Asked of the open descriptor rather than the path, so the answer holds for the file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &facts) != 0) return std::unexpected(os_failure(errno));
    if (!S_ISREG(facts.st_mode))
        return std::unexpected(failure(FailureKind::io, "no such file: " + path.filename().string()));
    std::uint8_t head[k_head_bytes] = {};
    std::size_t got = 0;
    while (got < k_head_bytes) {
        // pread leaves the descriptor's offset where it was for whoever reads next. Short reads
        // are continued and interrupted ones repeated.
        auto n = ::pread(fd.get(), head + got, k_head_bytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_failure(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // An MP4 box begins with a 4-byte size and a 4-byte type, so the type sits at bytes 4 to 7 and
    // 8 bytes are enough to tell.
    if (got < 8 || std::memcmp(head + 4, "ftyp", 4) != 0) return std::unexpected(unsupported_format());
    return std::make_shared<const UniqueFd>(std::move(fd));
}

Result<Sound> Sound::open(const std::shared_ptr<const UniqueFd>& fd, const OpenSound& open_sound) {
    auto file = open_sound(fd);
    if (!file)
        return std::unexpected(failure(FailureKind::capture, "this video cannot be read (" + file.error() + ")"));
    Sound sound;
    sound.total_ms_ = (*file)->total_ms();
    auto tracks = std::min((*file)->track_count(), k_max_streams);

    std::vector<fmp4::SoundEdit> edits;
    if (auto read = fmp4::read_file_sound_edits(fd->get())) {
        edits = std::move(*read);
    } else {
        logger()->warn("transcribe: the edit list could not be read ({})", read.error().message);
    }
    // Edits are matched to tracks by position. With differing counts the pairing is unknown, so
    // every track gets a default edit instead.
    if (edits.size() != tracks) {
        if (!edits.empty())
            logger()->warn("transcribe: {} sound edits for {} streams; none applied", edits.size(), tracks);
        edits.assign(tracks, fmp4::SoundEdit{});
    }
    // The edits replace the reader's total only when each one gives a length, as an open-ended
    // track could outlast the others. all_of is true for an empty list, hence the test for tracks.
    bool all_timed =
        tracks > 0 && std::ranges::all_of(edits, [](const auto& e) { return e.first_segment_s.has_value(); });
    if (all_timed) sound.total_ms_ = edited_total_ms(edits);

    for (std::size_t i = 0; i < tracks; ++i) {
        auto reader = (*file)->open_track(i, true);
        if (!reader)
            return std::unexpected(
                failure(FailureKind::capture, "the sound cannot be decoded (" + reader.error() + ")"));
        auto rate = (*reader)->rate();
        auto placement = placement_of(edits[i]);
        // Silence is never filled past where the stream must end: its edit, else the known total.
        std::optional<std::uint64_t> limit = placement.end;
        // The time line has 16 samples per millisecond, so 1000 ms become 16000 samples. A total
        // of 0 counts as unknown, and one that would overflow the product sets no limit.
        if (!limit && sound.total_ms_ > 0 && sound.total_ms_ <= std::numeric_limits<std::uint64_t>::max() / 16)
            limit = sound.total_ms_ * 16;
        sound.streams_.emplace_back(placement, rate, (*reader)->channels(), limit);
        if (sound.streams_.back().resampling())
            logger()->info("transcribe: stream {} at {} Hz is resampled here", i, rate);
        // Grows in step with streams_, so one index names the same track in readers_, streams_ and
        // warned_.
        sound.readers_.push_back(std::move(*reader));
    }
    sound.warned_.assign(tracks, false);
    return sound;
}

Result<void> Sound::read_from(std::size_t index) {
    auto piece = readers_[index]->read();
    if (!piece)
        return std::unexpected(failure(FailureKind::capture, "the sound could not be read (" + piece.error() + ")"));
    auto& stream = streams_[index];
    // take() stands before the warned_ test, so a track already warned about still has its samples
    // taken. The end mark is handled afterwards because one piece may carry both.
    if (piece->has_samples && stream.take(piece->interleaved, piece->time) == Noticed::jump_past_end &&
        !warned_[index]) {
        warned_[index] = true;
        logger()->warn("transcribe: stream {} jumps past its end; its sound goes on where it was", index);
    }
    if (piece->end_of_stream) stream.end_of_stream();
    return {};
}

// Does one small step per call: it mixes up to the ready position, or advances a single stream and
// returns an empty piece. With 16000 samples mixed and 24000 ready, the piece covers the 8000
// between. Callers must not take an empty piece for the end; only nullopt is that.
Result<std::optional<std::vector<float>>> Sound::next() {
    auto ready = ready_position(streams_);
    if (ready > mixed_) {
        auto chunk = mix(streams_, mixed_, ready);
        mixed_ = ready;
        return chunk;
    }
    // The least advanced unfinished stream goes next, the first of equals.
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].finished()) continue;
        if (!next || streams_[i].reach() < streams_[*next].reach()) next = i;
    }
    if (!next) return std::optional<std::vector<float>>();
    if (streams_[*next].filling()) {
        streams_[*next].fill_some();
    } else {
        VX_TRY_VOID(read_from(*next));
    }
    return std::vector<float>{};
}

Result<std::vector<float>> mix_recording(const std::filesystem::path& path, const OpenSound& open_sound) {
    auto fd = VX_TRY(open_recording(path));
    auto sound = VX_TRY(Sound::open(fd, open_sound));
    // Holds the whole recording: 16000 floats a second are 64 kB, so an hour takes about 230 MB.
    std::vector<float> all;
    while (auto chunk = VX_TRY(sound.next())) all.insert(all.end(), chunk->begin(), chunk->end());
    return all;
}

// All or nothing: a failure or a cancel drops the segments decoded so far. The model's presence is
// checked first, so its absence is reported before any fault of the file.
Result<std::vector<Segment>> run_transcription(models::Models& models, const std::filesystem::path& path,
                                               std::string_view language, const CancelFlag& cancel,
                                               const whisper::ProgressReporter& report, const ModelSteps& steps,
                                               const OpenSound& open_sound) {
    // The lease ends on every way out, which is what lets the model files be removed again.
    auto lease = models::lease_model(models, models::Bundle::speech);
    if (!lease) return std::unexpected(failure(FailureKind::permission, "the speech model is not on this PC yet"));
    auto started = std::chrono::steady_clock::now();
    auto memory_before = onnx::process_memory_mb().now;

    auto fd = VX_TRY(open_recording(path));
    auto sound = VX_TRY(Sound::open(fd, open_sound));
    // A recording without sound tracks is no error. It answers with no segments before the model
    // is loaded, and without a progress report.
    if (sound.empty()) return std::vector<Segment>{};

    auto model = VX_TRY(steps.load(models, language));
    WindowChunker chunker;
    std::uint64_t done_ms = 0;
    const auto total_ms = sound.total_ms();
    std::vector<Segment> segments;
    std::vector<whisper::AudioWindow> windows;
    auto decode = [&]() -> Result<void> {
        if (windows.empty()) return {};
        whisper::DecodeContext context{*cancel, *model, done_ms, report, total_ms};
        auto decoded = VX_TRY(steps.decode(windows, context));
        // Emptied after each decode, since the chunker appends to the same vector and old windows
        // would be decoded again.
        windows.clear();
        segments.insert(segments.end(), std::make_move_iterator(decoded.begin()),
                        std::make_move_iterator(decoded.end()));
        return {};
    };
    for (;;) {
        if (cancel->load()) return std::unexpected(failure(FailureKind::cancelled, "transcription cancelled"));
        auto chunk = VX_TRY(sound.next());
        if (!chunk) break;
        // Going round again also brings the next look at the cancel flag, even while the streams
        // yield nothing to mix.
        if (chunk->empty()) continue;
        chunker.feed(*chunk, windows);
        VX_TRY_VOID(decode());
    }
    // Brings out the sound the chunker still holds back; without it the end of the recording would
    // go undecoded.
    chunker.flush(windows);
    VX_TRY_VOID(decode());
    // Closes the progress at the full total, wherever the last window's report left it.
    report(total_ms, total_ms);

    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto memory = onnx::process_memory_mb();
    logger()->info(
        "transcribe: {} s of sound in {:.1f} s, {} words; working set {} MB before, {} MB at the end, peak {} MB",
        done_ms / 1000, seconds, segments.size(), memory_before, memory.now, memory.peak);
    return segments;
}

}  // namespace vx::transcribe
