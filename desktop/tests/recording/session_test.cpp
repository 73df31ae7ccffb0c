#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "desktop/tests/recording/take_fixture.hpp"
#include "tests/support/files.hpp"

namespace vx::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::output_of;
using testing::probe;

using SessionTest = testing::TakeTest;

// The time code of every picture of a take of the stand-in source, in file order.
std::vector<std::int64_t> time_codes(const fs::path& file) {
    // Each picture is averaged down to 16 × 1 grey pixels, one byte for each cell of its code. The
    // passthrough mode matters: otherwise ffmpeg could repeat or drop pictures to even out the
    // rate, and the codes would no longer match the file.
    auto cells = output_of("ffmpeg -v error -i '" + file.string() +
                           "' -vf scale=16:1:flags=area,format=gray -fps_mode passthrough -f rawvideo - 2>/dev/null");
    std::vector<std::int64_t> codes;
    for (std::size_t n = 0; n + 16 <= cells.size(); n += 16) {
        std::int64_t code = 0;
        // The first cell is the highest bit. Encoding blurs black and white, so a cell counts as
        // set above the middle grey: cells ending in bright, dark, bright give 101 in binary,
        // which is 5.
        for (std::size_t i = 0; i < 16; ++i) code = (code << 1) | (static_cast<unsigned char>(cells[n + i]) > 128);
        codes.push_back(code);
    }
    return codes;
}

TEST_F(SessionTest, PausedTakeGivesAPlainMp4OfTheActiveTime) {
    auto started_at = time->instant();
    auto session = start(request("take-1"));
    ASSERT_TRUE(session) << session.error().message;
    // The take's time starts with its first picture, so the clock may move on only once that
    // picture exists.
    auto first = testing::first_picture(*(*session)->context);
    ASSERT_TRUE(first) << "the take took no picture";
    time->run_for(1s);
    testing::pause_for(*(*session)->context, *time, 1s);
    time->run_for(1s);
    auto result = finish("take-1", std::move(*session), started_at);
    ASSERT_TRUE(result) << result.error().message;

    auto json = recording_result_json(*result);
    std::vector<std::string> keys;
    // The keys are collected in order, so their order is checked along with their names. An
    // uninterrupted take has no "interrupted" key.
    for (auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "name", "telemetryName", "bytes", "durationMs", "geometry", "hasAudio"}));
    EXPECT_EQ(json["geometry"].dump(),
              R"({"cursorEmbedded":true,"surface":"monitor","frameWidth":320,"frameHeight":180})");
    EXPECT_EQ(json["name"], "take-1.mp4");
    EXPECT_TRUE(json["telemetryName"].is_null());

    // From the first picture to the stop, less the pause.
    EXPECT_EQ(*first, started_at) << "the first picture is taken at once";
    // Of the 3 s that passed, the paused second is left out: 1 s before it and 1 s after it.
    EXPECT_EQ(result->duration_ms, 2000u);
    auto path = folder / "take-1.mp4";
    EXPECT_EQ(result->bytes, fs::file_size(path));
    auto info = probe(path);
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(info["streams"][0]["color_space"], "bt709");
    double seconds = std::stod(info["format"]["duration"].get<std::string>());
    // The file may differ by one picture's length plus 20 ms, about 53 ms at 30 pictures a second.
    EXPECT_NEAR(seconds * 1000, static_cast<double>(result->duration_ms), 1000.0 / 30 + 20);
    // A "moof" box marks a fragmented MP4. Its absence shows that finishing turned the fragments
    // into a plain file.
    EXPECT_EQ(test::read_file(path).find("moof"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "take-1.mp4.partial"));
    EXPECT_TRUE(ended.empty());
}

TEST_F(SessionTest, TheFirstPictureAfterAResumeIsTakenAtOnce) {
    auto started_at = time->instant();
    auto session = start(request("resumed"));
    ASSERT_TRUE(session) << session.error().message;
    auto& context = *(*session)->context;
    ASSERT_TRUE(testing::first_picture(context)) << "the take took no picture";
    std::vector<std::int64_t> resumed_ms;  // on the time code's clock
    // Two pauses of different lengths, so an error that adds up from pause to pause would show at
    // the second resume.
    for (auto pause : {1s, 2s}) {
        time->run_for(400ms);
        testing::pause(context, *time);
        time->run_for(pause);
        // The time code counts milliseconds from the source's opening, pauses included. Ticks are
        // 100 ns, hence the division by 10'000. The value is read before the resume, so a picture
        // taken right at the resume still counts.
        resumed_ms.push_back((time->now() - sources.controls.opened.load()) / 10'000);
        testing::resume(context, *time);
    }
    time->run_for(400ms);
    auto result = finish("resumed", std::move(*session), started_at);
    ASSERT_TRUE(result) << result.error().message;

    auto codes = time_codes(folder / "resumed.mp4");
    for (auto at : resumed_ms) {
        // Codes rise through the file, so the first one at or after the resume is the first
        // picture taken since.
        auto first = std::ranges::find_if(codes, [&](std::int64_t code) { return code >= at; });
        ASSERT_NE(first, codes.end()) << "no picture after the resume at " << at << " ms";
        // By the next slot of the picture grid, which the pause holds where it was.
        EXPECT_LE(*first - at, 1000 / 30 + 2) << "the resume at " << at << " ms";
    }
}

TEST_F(SessionTest, AStillTakeIsOnDiskUpToTheLastTwoSeconds) {
    // With nothing changing, few pictures are written, so this checks that data reaches the disk
    // even when little arrives.
    sources.controls.moving = false;
    auto started_at = time->instant();
    auto session = start(request("kept"));
    ASSERT_TRUE(session) << session.error().message;
    auto first = testing::first_picture(*(*session)->context);
    ASSERT_TRUE(first);
    time->run_for(5500ms);
    auto taken_s = std::chrono::duration<double>(time->instant() - *first).count();
    // What a crash would leave now: the fragments that reached the disk, under the final name. The
    // writer hands them to the disk on its own thread, so they are looked for until they come.
    double on_disk_s = 0;
    // The take is still running, so the file may be absent or not yet readable. Both count as not
    // yet and are tried again.
    EXPECT_TRUE(test::eventually([&] {
        if (!fs::exists(folder / "kept.mp4")) return false;
        auto info = probe(folder / "kept.mp4");
        if (!info.is_object() || !info.contains("format")) return false;
        on_disk_s = std::stod(info["format"].value("duration", "0"));
        // Two seconds may still be on their way, with half a second of slack: after 5.5 s at least
        // 3 s must be playable.
        return on_disk_s >= taken_s - 2.5;
    })) << on_disk_s
        << " s playable after " << taken_s << " s";
    auto result = finish("kept", std::move(*session), started_at);
    ASSERT_TRUE(result) << result.error().message;
}

TEST_F(SessionTest, EverySlotOfAChangingTakeIsWrittenDroppedOrCountedAsMissed) {
    // The video thread runs here without a session, because its report and writer hold the counts
    // the test needs. The context gets the fixture's clock, so run_for moves this take as well.
    auto context = std::make_shared<TakeContext>(TakeContext::StreamEnded{}, time);
    VideoInputs inputs{request("slots").target, folder / "slots.mp4", 30, false, false, false, &sources, context};
    auto video = VideoThread::start(std::move(inputs));
    ASSERT_TRUE(video);
    auto ready = video->wait_ready(WallClock::now() + 10s);
    ASSERT_TRUE(ready && *ready);
    ASSERT_TRUE(testing::first_picture(*context));
    time->run_for(500ms);
    // At 30 pictures a second, 400 ms cover about 12 slots, which is why at least 10 missed ones
    // are expected below.
    sources.controls.stall_next_grab_ms = 400;
    time->run_for(1s);
    EXPECT_EQ(sources.controls.stall_next_grab_ms.load(), 0) << "no grab stalled";
    video->stop(time->now());
    // The thread still has to close the take, and its waits follow this clock, so time is let run
    // while the report is awaited.
    auto running = time->run_freely();
    auto report = video->wait_report(WallClock::now() + 10s);
    ASSERT_TRUE(report);
    video->join();
    // The writer is finished only after the join, when the thread can no longer hand it pictures.
    auto outcome = report->writer->finish();
    ASSERT_FALSE(outcome.failure) << outcome.failure->message;

    Tick length = 0;
    {
        std::lock_guard guard(context->clock.lock);
        length = context->clock.state.take_time(report->end_tick);
    }
    // One picture per slot from the first at 0, and the closing one.
    auto slots = static_cast<std::int64_t>(length / frame_interval_ticks(30)) + 2;
    auto accounted =
        static_cast<std::int64_t>(report->writer->frames_written() + report->writer->frames_dropped() + report->missed);
    EXPECT_GE(report->missed, 10u) << "the stalled grab's slots";
    // Two slots of tolerance cover the edges of the take. A slot lost without being counted would
    // add up beyond that over the take's length.
    EXPECT_NEAR(static_cast<double>(accounted), static_cast<double>(slots), 2.0)
        << report->writer->frames_written() << " written, " << report->writer->frames_dropped() << " dropped, "
        << report->missed << " missed";
}

TEST_F(SessionTest, ExistingFileIsNeverEmptied) {
    // The file takes the exact name the take would use. The start has to refuse before opening it
    // for writing, since opening alone could empty it.
    std::ofstream(folder / "old.mp4") << "an older take";
    auto session = start(request("old"));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), failure(FailureKind::invalid, "old.mp4 already exists"));
    EXPECT_EQ(test::read_file(folder / "old.mp4"), "an older take");
}

TEST_F(SessionTest, PointerIsDrawnInOnlyWhenAskedAndNoTelemetryDescribesIt) {
    struct Case {
        bool shows_cursor, telemetry, drawn;
    };
    // The pointer is drawn in only when it is wanted and no telemetry is recorded. With both, the
    // telemetry describes it, and drawing it as well would show it twice.
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "showsCursor " << c.shows_cursor << ", telemetry " << c.telemetry);
        // Each round needs its own id, because a start is refused when the file already exists.
        auto r = request("pointer-" + std::to_string(n++));
        r.shows_cursor = c.shows_cursor;
        r.telemetry = c.telemetry;
        auto session = start(r);
        ASSERT_TRUE(session) << session.error().message;
        EXPECT_EQ(sources.controls.draws_pointer, c.drawn);
        auto result = finish(r.id, std::move(*session), time->instant());
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->cursor_embedded, c.drawn);
    }
}

TEST_F(SessionTest, StartFailuresLeaveNoFile) {
    sources.controls.fail_open = true;
    auto session = start(request("gone", TargetKind::window));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "that window is no longer on screen");
    // A file left behind would also block the next take of that name, since existing files are
    // never overwritten.
    EXPECT_FALSE(fs::exists(folder / "gone.mp4"));

    auto with_sound = request("loud");
    with_sound.microphone = true;
    auto refused = start(with_sound);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FailureKind::capture);
    EXPECT_FALSE(fs::exists(folder / "loud.mp4"));
}

// A start that stops waiting for its video thread leaves the thread to the take's leftovers, which
// the exit step joins: nothing of the take is still inside the frame source when it returns.
TEST_F(SessionTest, AStartThatWaitsTooLongLeavesItsVideoThreadToTheExitStep) {
    // Opening the source now blocks until it is released, so the video thread cannot become ready
    // within the 20 ms allowed below.
    sources.controls.hold_opens(true);
    SessionTimeouts timeouts{.video_ready = 20ms};
    // Called directly, so that the test can pass its own timeouts and keep hold of the leftovers
    // they carry.
    auto session = start_record_session(request("slow"), media::MediaDir(folder, folder), sources, {}, timeouts);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "the recording took too long to start");
    EXPECT_EQ(timeouts.leftovers->size(), 1u);
    // The start may give up before its thread has reached the source, so the count is looked for
    // repeatedly. Once it is 1, the thread is known to be held inside the open.
    EXPECT_TRUE(test::eventually([&] { return sources.controls.opening == 1; }));
    // The open has to be released before the shutdown, which would otherwise wait for a thread
    // that cannot move.
    sources.controls.hold_opens(false);
    EXPECT_TRUE(timeouts.leftovers->shutdown().empty());
    EXPECT_EQ(sources.controls.opening, 0);
    EXPECT_FALSE(fs::exists(folder / "slow.mp4"));
}

TEST_F(SessionTest, ClosedWindowEndsTheTakeOnceAndItsDurationThere) {
    auto started_at = time->instant();
    auto session = start(request("win", TargetKind::window));
    ASSERT_TRUE(session);
    time->run_for(1500ms);
    // The window vanishes halfway: 1.5 s are recorded before it and another 1.5 s pass before the
    // stop, so a duration taken from the stop would be near 3'000 ms.
    sources.controls.exists = false;
    auto closed = time->instant();
    time->run_for(1500ms);
    auto result = finish("win", std::move(*session), started_at);
    ASSERT_TRUE(result) << result.error().message;
    // The window stays gone for many more looks, yet the reason is reported a single time.
    EXPECT_EQ(ended, std::vector<std::string>{"The window being recorded was closed."});
    EXPECT_EQ(result->interrupted, "The window being recorded was closed.");
    EXPECT_EQ(result->surface, "window");
    // The window's absence is looked for four times a second.
    auto until_close = std::chrono::duration_cast<std::chrono::milliseconds>(closed - started_at).count();
    EXPECT_GE(static_cast<double>(result->duration_ms), static_cast<double>(until_close));
    // One look may have just passed when the window closes, so the end can come up to 250 ms late:
    // between 1'500 and 1'750 ms here.
    EXPECT_LE(static_cast<double>(result->duration_ms), until_close + 250.0)
        << "the duration ends at the close, not the stop";
    auto json = recording_result_json(*result);
    EXPECT_EQ(json["interrupted"], "The window being recorded was closed.");
    EXPECT_TRUE(probe(folder / "win.mp4").is_object());
}

TEST_F(SessionTest, StillScreenCostsAboutOnePictureASecond) {
    sources.controls.moving = false;
    auto started_at = time->instant();
    auto session = start(request("still"));
    ASSERT_TRUE(session);
    time->run_for(3200ms);
    auto result = finish("still", std::move(*session), started_at);
    ASSERT_TRUE(result);
    // The pictures in the file: the first, three repeats a second apart, and the closing one, which
    // stands for the stop's instant (the plain file's edit ends there).
    auto times = output_of("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                           (folder / "still.mp4").string() + "'");
    // The exact list also rules out extra pictures. After the repeat at 3 s the next would be due
    // at 4 s, so the closing picture at 3.2 s comes from the stop.
    EXPECT_EQ(times, "0.000000\n1.000000\n2.000000\n3.000000\n3.200000\n");
    // The repeats reuse the first picture, so the cost of a still screen is in writing and not in
    // reading the screen.
    EXPECT_EQ(sources.controls.grabs.load(), 1) << "a still screen is not grabbed again";
}

}  // namespace
}  // namespace vx::recording
