// The move's two paths that no outside script can steer: a cancel that lands between two files, and a
// previous folder on another file system.
#include "desktop/src/media/move.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop/tests/store/fixture.hpp"

namespace vx::media {
namespace {

// Cancels the move as soon as it reports its first file.
class CancelAfterFirst final : public EventSink {
public:
    explicit CancelAfterFirst(MediaMove& move) : move_(move) {}
    void emit(std::string_view, std::string_view payload, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex_);
        payloads.emplace_back(payload);
        // Set again by the closing report as well, where it changes nothing. The move has to look
        // at this flag between files for the test below to pass.
        move_.cancel = true;
    }
    std::mutex mutex_;
    std::vector<std::string> payloads;

private:
    MediaMove& move_;
};

class MoveTest : public ::testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse: the app's paths lie under
    // temp, and events keeps a reference to move, so each must come after what it uses.
    vx::testing::TempFolder temp;
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 1};
    MediaMove move;
    CancelAfterFirst events{move};

    MoveTest() { app.set_event_sink(&events); }
};

TEST_F(MoveTest, ACancelDuringTheMoveStopsItBeforeTheNextFile) {
    const auto current = temp.path() / "current";
    const auto previous = temp.path() / "previous";
    for (auto name : {"a.mp4", "b.mp4", "c.mp4"}) vx::testing::spit(previous / name, "x");
    fs::create_directories(current);
    MediaDir dir(current, current);
    dir.set_previous_media_folder(previous);
    EXPECT_EQ(move_media_folder(app, dir, move, previous), 1u);
    // The first report follows one of three files and sets cancel; the closing one repeats the
    // count with cancelled true.
    EXPECT_EQ(events.payloads, (std::vector<std::string>{R"({"moved":1,"total":3,"cancelled":false})",
                                                         R"({"moved":1,"total":3,"cancelled":true})"}));
    // Just the number left is checked, 3 - 1 = 2, so it does not matter which file was moved
    // first.
    EXPECT_EQ(std::distance(fs::directory_iterator(previous), fs::directory_iterator()), 2);
}

TEST_F(MoveTest, AcrossFileSystemsFilesAreCopiedThenPlacedWithoutReplacing) {
    const fs::path shm = "/dev/shm";
    struct stat here{}, there{};
    // rename(2) cannot cross file systems, so the copying path is reached only when the two device
    // numbers differ.
    if (::stat(temp.path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    // The process id keeps two test runs from sharing a folder. It lies outside temp, hence the
    // explicit removal at the end.
    const auto previous = shm / ("vx-move-test-" + std::to_string(::getpid()));
    fs::create_directories(previous);
    vx::testing::spit(previous / "a.mp4", "across");
    vx::testing::spit(previous / "taken.mp4", "theirs");
    const auto current = temp.path() / "current";
    vx::testing::spit(current / "taken.mp4", "mine");
    MediaDir dir(current, current);
    dir.set_previous_media_folder(previous);
    // With the fixture's sink still in place, the first report would set cancel and the second
    // file might not be tried at all.
    move.cancel = false;
    app.set_event_sink(nullptr);
    // One file counts as moved: a.mp4. The name taken.mp4 exists on both sides, so each side keeps
    // its own copy.
    EXPECT_EQ(move_media_folder(app, dir, move, previous), 1u);
    EXPECT_EQ(vx::testing::slurp(current / "a.mp4"), "across");
    EXPECT_FALSE(fs::exists(previous / "a.mp4"));
    EXPECT_EQ(vx::testing::slurp(current / "taken.mp4"), "mine");
    EXPECT_EQ(vx::testing::slurp(previous / "taken.mp4"), "theirs");
    EXPECT_FALSE(fs::exists(current / "taken.mp4.partial"));
    fs::remove_all(previous);
}

}  // namespace
}  // namespace vx::media
