#pragma once
// What the take tests share: a folder of the test's own for the finished files, stand-in pictures,
// takes started into that folder on a time the test moves on by hand, a pause held on a running take,
// and the files read back with the FFmpeg tools.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/recording/session.hpp"
#include "desktop/tests/recording/manual_timebase.hpp"
#include "desktop/tests/recording/synthetic_source.hpp"
#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::recording::testing {

// ffprobe's account of a file's streams and container; not an object when it could not read the file.
inline Json probe(const std::filesystem::path& file) {
    return Json::parse(
        vx::test::output_of("ffprobe -v error -show_streams -show_format -of json '" + file.string() + "'"), nullptr,
        false);
}

// The instant of the take's first picture, which its duration counts from; waits for it, as the
// first picture may come a while after the start has answered. Nothing when none came.
inline std::optional<WallClock::time_point> first_picture(TakeContext& context) {
    std::optional<WallClock::time_point> started;
    vx::test::eventually([&] {
        std::lock_guard timing(context.timing.lock);
        started = context.timing.state.started;
        return started.has_value();
    });
    return started;
}

// Pauses a running take on both of its clocks (the media time that stamps pictures and sound, and
// the wall time its duration is counted in), as the pause command does.
inline void pause(TakeContext& context, const ManualTimebase& time) { context.pause(time.now(), time.instant()); }
// Resumes it, as the resume command does, and returns once the video loop has answered the resume
// (with a picture, or a wait for the grid's next slot).
inline void resume(TakeContext& context, const ManualTimebase& time) {
    context.resume(time.now(), time.instant());
    time.settle(1);
}
// Pauses a running take for `length` of its time and resumes it.
inline void pause_for(TakeContext& context, ManualTimebase& time, std::chrono::milliseconds length) {
    pause(context, time);
    time.run_for(length);
    resume(context, time);
}

// Takes of stand-in pictures into a fresh folder; the ends the take reports by itself are kept in
// `ended`.
class TakeTest : public ::testing::Test {
protected:
    static TakeRequest request(std::string id, TargetKind kind = TargetKind::display) {
        TakeRequest r;
        r.id = std::move(id);
        r.target.kind = kind;
        r.fps = 30;
        return r;
    }
    Result<std::unique_ptr<RecordSession>> start(const TakeRequest& r,
                                                 const std::function<void(bool is_system)>& on_sound_lost = {},
                                                 const sound::SourceOpener& sound_sources = sound::server_sources()) {
        return start_record_session(
            r, media::MediaDir(folder, folder), sources, [this](const std::string& reason) { ended.push_back(reason); },
            {}, on_sound_lost, sound_sources, time);
    }
    // Stops the take now, on its time; the time runs on by itself while the take's threads end.
    Result<RecordingResult> finish(const std::string& id, std::unique_ptr<RecordSession> session,
                                   WallClock::time_point started_at) {
        const StopMoment now{time->instant(), time->now()};
        auto running = time->run_freely();
        return finish_recording(id, std::move(session), started_at, folder, {}, now);
    }

    vx::test::TempFolder scratch{"vx-take"};
    std::filesystem::path folder = scratch.path();
    std::shared_ptr<ManualTimebase> time = std::make_shared<ManualTimebase>();
    SyntheticFactory sources{{320, 180}, time};
    std::vector<std::string> ended;
};

}  // namespace vx::recording::testing
