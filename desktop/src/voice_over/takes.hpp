#pragma once
// Voice-over takes, at most one per window: the start reserves the window's slot, starts the
// recorder thread and waits for its microphone; the stop takes the take out, waits a bounded time
// for the thread's result and keeps the file under its final name or deletes it.
//
// `Takes` is a managed state. Its lock guards only the map: it is never held while waiting for a
// microphone, a thread or a file operation, so one window's take never blocks another's.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/voice_over/recorder.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::voice_over {

struct VoiceOverTake {
    std::uint64_t duration_ms = 0;
    std::uint64_t lead_ms = 0;  // recorded before the start answered
    friend bool operator==(const VoiceOverTake&, const VoiceOverTake&) = default;
};

struct TakesOptions {
    MicrophoneOpener opener = server_microphone();
    std::chrono::milliseconds ready_limit = std::chrono::seconds(5);
    std::chrono::milliseconds done_limit = std::chrono::seconds(5);
    // How long the exit step waits, in all, for recorder threads a stop did not wait for.
    std::chrono::milliseconds exit_limit = std::chrono::seconds(5);
};

struct Recorder;

class Takes {
public:
    explicit Takes(TakesOptions options = {});
    // Ends as `end_threads` does.
    ~Takes();
    Takes(const Takes&) = delete;
    Takes& operator=(const Takes&) = delete;

    // Starts the window's take of `filename` in `folder`; answers the wall-clock milliseconds since
    // 1970 at which the microphone was running. `ended` is called (on the recorder thread) when the
    // microphone goes away mid-take.
    Result<std::uint64_t> start(const std::string& label, const std::filesystem::path& folder,
                                std::string_view filename, const std::optional<std::string>& device_id,
                                std::function<void()> ended);
    // Kept: the take's length and lead. Thrown away (keep false): nothing, whatever the thread did.
    Result<std::optional<VoiceOverTake>> stop(const std::string& label, bool keep);
    // Throws the window's running take away; an opening take, or none, is left alone.
    void stop_window(const std::string& label);
    // The exit step: takes still here are thrown away, and every recorder thread is asked to stop
    // and joined, or given up on with a log line once the stop's own limit has passed.
    void end_threads();
    // The windows that have a slot, opening or running.
    std::vector<std::string> labels() const;

private:
    struct Slot {
        std::filesystem::path final_path;
        std::unique_ptr<Recorder> recorder;  // empty while the microphone opens
    };

    TakesOptions options_;
    // Recorder threads their stop did not wait for; declared before the slots so it outlives them.
    platform::process::ThreadYard leftovers_;
    mutable std::mutex lock_;
    std::map<std::string, Slot> slots_;
};

}  // namespace vx::voice_over
