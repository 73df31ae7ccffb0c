/*
 * Runs the scrolling-capture worker on scripted frames and checks what it reports, what it saves
 * and what it leaves on disk. A ScriptedWorker hands out frames, raises the stop request with the
 * last one and collects the progress events, while the outcome waits in a ResultChannel until
 * finish_scroll_capture takes it. Further tests cover a channel that gets no answer, the height
 * limit, access to the running capture's shared record, and the exit step that has to join the
 * worker thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "desktop/src/scroll/commands.hpp"
#include "desktop/src/scroll/session.hpp"
#include "desktop/tests/scroll/capture_fixture.hpp"
#include "tests/support/wait.hpp"

namespace vx::scroll {
namespace {

namespace fs = std::filesystem;
using testing::frame_at;
using testing::make_page;
using testing::Page;

// A worker fed a scripted list of frames; after the last one it is asked to save (or to cancel).
struct ScriptedWorker {
    // Gives the worker a cache folder of its own, so a test can check that no spill file is left
    // behind.
    vx::test::TempFolder folder{"vx-scroll-session"};
    std::vector<Frame> frames;
    // Counts the frames handed out and keeps growing past the end of the list; the index is
    // clamped where it is used.
    std::size_t next = 0;
    StopRequest at_end = StopRequest::save;
    // When set, the first request for a frame fails with it, and frames may then stay empty.
    std::optional<CommandFailure> fail_at_first;
    std::vector<nlohmann::ordered_json> progress;
    std::shared_ptr<ResultChannel> results = std::make_shared<ResultChannel>();
    std::shared_ptr<std::atomic<StopRequest>> stop = std::make_shared<std::atomic<StopRequest>>(StopRequest::running);

    // The callbacks hold a pointer to this object, so it must outlive the capture. The tests read
    // progress as soon as this returns, and the outcome stays in results for
    // finish_scroll_capture.
    void run(std::uint32_t limit = kMaxPictureRows) {
        WorkerStart start{
            .frames = [this]() -> Result<Frame> {
                if (fail_at_first) return std::unexpected(*fail_at_first);
                // The request is stored before the last frame is returned, so the worker still
                // receives that frame. With three frames it is raised on the third call, when next
                // is 2.
                if (next + 1 >= frames.size()) stop->store(at_end);
                // Calls after the last frame repeat it, which the worker sees as a page that
                // stands still. The list must not be empty here, as size() - 1 would wrap round.
                return frames[std::min(next++, frames.size() - 1)];
            },
            .progress = [this](const nlohmann::ordered_json& p) { progress.push_back(p); },
            .cache_folder = folder.path(),
            .start_ms = 5,
            .results = results,
            .stop = stop,
            .shared = std::make_shared<ScrollShared>(limit),
            .limit = limit,
        };
        run_scroll_capture(std::move(start));
    }

    std::vector<std::string> statuses() const {
        std::vector<std::string> words;
        words.reserve(progress.size());
        for (const auto& p : progress) words.push_back(p["status"].get<std::string>());
        return words;
    }
};

Frame frame_of(const Page& page, std::uint32_t height, std::uint32_t scroll) {
    return {frame_at(page, height, scroll), page.width, height};
}

TEST(ScrollSession, AWorkerStitchesItsFramesAndTheStopSavesThePicture) {
    const Page page = make_page(160, 500, 61);
    ScriptedWorker worker;
    for (std::uint32_t scroll : {0U, 0U, 70U, 150U, 230U, 300U, 380U})
        worker.frames.push_back(frame_of(page, 100, scroll));
    // A window resized for one frame: that frame is dropped, the capture goes on.
    worker.frames.insert(worker.frames.begin() + 3, frame_of(page, 90, 100));
    worker.run();
    ASSERT_FALSE(worker.progress.empty());
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(worker.progress.front().dump(),
              R"({"height":100,"limit":32767,"status":"started","error":null,"auto":false,"away":false})");
    // Events of one status closer than 100 ms apart are left out, so repeats are collapsed here.
    auto words = worker.statuses();
    // std::unique drops only neighbours that are equal, so the second "added", after the "lost" of
    // the resized frame, remains.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"started", "unchanged", "added", "lost", "added", "unchanged"}))
        << "after the save, one more frame is taken and reported";
    const fs::path destination = worker.folder.path() / "tall.png";
    auto saved = finish_scroll_capture(*worker.results, destination);
    ASSERT_TRUE(saved) << saved.error().message;
    // The outer result tells whether the capture succeeded, the inner optional whether a picture
    // was written; a cancelled capture succeeds with an empty one.
    ASSERT_TRUE(*saved);
    // The last frame starts at page row 380 and shows 100 rows, so the picture ends at 480. The
    // resized frame adds nothing and leaves no gap.
    EXPECT_EQ((*saved)->height, 480U);
    EXPECT_TRUE(testing::read_png(destination).pixels == testing::rows_of(page, 0, 480));
    // The spill file carries the start_ms of 5 given to the worker and must be gone once the
    // picture is saved.
    EXPECT_FALSE(fs::exists(worker.folder.path() / "scroll-5.strip"));
}

TEST(ScrollSession, ACancelledCaptureWritesNothingAndLeavesNoSpillFile) {
    const Page page = make_page(64, 300, 62);
    ScriptedWorker worker;
    worker.at_end = StopRequest::cancel;
    for (std::uint32_t scroll : {0U, 40U, 80U}) worker.frames.push_back(frame_of(page, 100, scroll));
    worker.run();
    auto finished = finish_scroll_capture(*worker.results, std::nullopt);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    EXPECT_TRUE(fs::is_empty(worker.folder.path()));
}

TEST(ScrollSession, AFailingFrameSourceEndsTheCaptureWithALostEvent) {
    ScriptedWorker worker;
    worker.fail_at_first = failure(FailureKind::capture, "that window has closed");
    worker.run(500);
    // The failure comes before a first frame, so there is no "started" event and the one event
    // reports a height of 0.
    ASSERT_EQ(worker.progress.size(), 1U);
    EXPECT_EQ(worker.progress.back().dump(),
              R"({"height":0,"limit":500,"status":"lost","error":"that window has closed","auto":false,"away":false})");
    auto finished = finish_scroll_capture(*worker.results, worker.folder.path() / "x.png");
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), *worker.fail_at_first);
}

TEST(ScrollSession, TheLimitReachedReportsFullOnce) {
    const Page page = make_page(64, 600, 63);
    ScriptedWorker worker;
    for (std::uint32_t scroll : {0U, 50U, 100U}) worker.frames.push_back(frame_of(page, 100, scroll));
    // The first frame gives 100 rows and the second brings 150. The third would reach 200, so only
    // 30 of its 50 new rows fit under the limit of 180.
    worker.run(180);
    EXPECT_EQ(worker.statuses(), (std::vector<std::string>{"started", "added", "full"}));
    auto saved = finish_scroll_capture(*worker.results, worker.folder.path() / "x.png");
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)->height, 180U);
}

TEST(ScrollSession, StoppingAWorkerThatNeverAnswersGivesUp) {
    ResultChannel silent;
    // The channel has no sender, so the call can end only by its timeout, kept at 20 ms to keep
    // the test short.
    auto finished = finish_scroll_capture(silent, std::nullopt, std::chrono::milliseconds(20));
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), failure(FailureKind::capture, "the scrolling capture did not stop"));
    // A late send finds the channel closed and is dropped.
    silent.send(failure(FailureKind::io, "late"));
    // A deadline of now makes this a check without waiting: had the late message been kept, it
    // would be returned here.
    EXPECT_FALSE(silent.receive_until(std::chrono::steady_clock::now()));
}

TEST(ScrollSession, MaxHeightGivesTheLimit) {
    struct Case {
        std::optional<std::uint64_t> max_height;
        std::uint32_t limit;
    };
    // The limit is held between 1 and 32767, and no given height means the largest. The last case,
    // the highest 32-bit value, must be cut down and not wrap.
    for (const Case& c :
         {Case{std::nullopt, 32767}, Case{0, 1}, Case{500, 500}, Case{40000, 32767}, Case{4294967295, 32767}})
        EXPECT_EQ(height_limit(c.max_height), c.limit);
}

TEST(ScrollSession, OnlyARunningCaptureLendsItsSharedRecord) {
    ScrollCapture capture;
    auto none = lock_running_scroll(capture);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), failure(FailureKind::invalid, "no scrolling capture is running"));
    capture.running = RunningScroll{std::make_shared<ResultChannel>(),
                                    std::make_shared<std::atomic<StopRequest>>(StopRequest::running),
                                    std::make_shared<ScrollShared>(9),
                                    {}};
    // The limit of 9 serves as a mark that the record lent out is the one stored above.
    EXPECT_EQ(lock_running_scroll(capture).value()->limit, 9U);
}

// The exit step cancels a running capture and joins its worker: a worker still letting go of what it
// used after its answer (its grabber's X connection, the program it reports progress to) is waited
// for, so it never outlives the program.
TEST(ScrollSession, TheExitStepJoinsTheWorkerAfterItsAnswer) {
    App app{AppPaths::under("/nonexistent/data", "/nonexistent/cache"), 1};
    auto capture = std::make_shared<ScrollCapture>();
    app.states().manage(capture);
    RunningScroll running{std::make_shared<ResultChannel>(),
                          std::make_shared<std::atomic<StopRequest>>(StopRequest::running),
                          std::make_shared<ScrollShared>(9),
                          {}};
    auto let_go = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own shared pointers to the channel, the stop request and the flag, so
    // they stay valid when running is moved into the capture below. It ignores the stop token and
    // waits for the stop request alone.
    auto worker = platform::process::OwnedThread::start(
        "scroll-capture", [results = running.results, stop = running.stop, let_go](const std::stop_token&) {
            (void)test::eventually([&] { return stop->load() != StopRequest::running; });
            results->send(failure(FailureKind::capture, "cancelled"));
            // The pause separates the answer from the end of the thread. An exit step that waited
            // only for the answer would return during it and find let_go still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // closing its connection
            *let_go = true;
        });
    ASSERT_TRUE(worker);
    running.worker = std::move(*worker);
    capture->running = std::move(running);
    cancel_scroll_capture(app);
    EXPECT_TRUE(*let_go);
    EXPECT_EQ(capture->workers.size(), 0u);
}

}  // namespace
}  // namespace vx::scroll
