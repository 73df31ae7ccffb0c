/*
 * Checks the loading of the ONNX runtime, along with the thread count chosen for models and the
 * memory readings. The environment tests hand onnx_environment a callable that opens the library
 * file, and a counter in that callable shows whether the file was opened at all. A successful load
 * lasts for the rest of the process and later calls skip the opener. The environment tests
 * therefore each need a process in which nothing has loaded the runtime yet.
 */
#include <fcntl.h>

#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/onnx/onnx.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::onnx {
namespace {

// Opens a file as the models' verified open would, counting the calls.
OpenRuntime opener(std::filesystem::path path, std::atomic<int>& calls) {
    // The counter is held by reference, so it must outlive the returned opener; the path is moved
    // in and belongs to the opener.
    return [path = std::move(path), &calls]() -> Result<UniqueFd> {
        // Counted before the open, so a failed attempt counts as well; the total of 3 in the
        // failed-load test depends on that.
        ++calls;
        UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) return std::unexpected(os_failure(errno));
        return file;
    };
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

TEST(ModelThreads, HalfTheProcessorsFrom2To8) {
    // Half, rounded down, then held between 2 and 8: 7 gives 3, 1 would give 0 and is raised to 2,
    // 64 would give 32 and is cut to 8.
    const std::pair<unsigned, unsigned> cases[] = {{1, 2}, {2, 2}, {5, 2},  {6, 3},  {7, 3},
                                                   {8, 4}, {9, 4}, {16, 8}, {17, 8}, {64, 8}};
    for (const auto& [cpus, threads] : cases) EXPECT_EQ(threads_for_cpus(cpus), threads) << cpus << " processors";
    // The result depends on the machine running the test, so it is held to the range and not to a
    // number.
    EXPECT_GE(model_threads(), 2u);
    EXPECT_LE(model_threads(), 8u);
}

TEST(ProcessMemory, ReadsResidentAndPeak) {
    const auto memory = process_memory_mb();
    EXPECT_GT(memory.peak, 0u);
    EXPECT_GE(memory.peak, memory.now);
}

TEST(OnnxEnvironment, TwoThreadsTogetherMakeOneEnvironmentAndOneLogLine) {
    const test::TempFolder folder("vx-onnx");
    const test::LogCapture log(folder.path());
    std::atomic<int> opened{0};
    const auto open = opener(VX_ONNX_RUNTIME_FILE, opened);
    std::atomic<bool> go{false};
    Result<void> first;
    Result<void> second;
    {
        // Both threads spin until go is set, so that their calls overlap as closely as possible
        // instead of one finishing before the other starts.
        std::jthread a([&] {
            while (!go) std::this_thread::yield();
            first = onnx_environment(open);
        });
        std::jthread b([&] {
            while (!go) std::this_thread::yield();
            second = onnx_environment(open);
        });
        // The threads join at the end of this block, which makes first and second complete before
        // they are read below.
        go = true;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(opened, 1);
    const auto text = log.text();
    EXPECT_EQ(count_of(text, "onnx: runtime loaded in "), 1u) << text;
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(\[vestrolux_lib::onnx\]\[INFO\] onnx: runtime loaded in \d+ ms)")))
        << text;

    // Once loaded, another path is not even opened.
    std::atomic<int> other{0};
    EXPECT_TRUE(onnx_environment(opener("/nonexistent/runtime.so", other)));
    EXPECT_EQ(other, 0);
}

TEST(OnnxEnvironment, AFailedLoadLeavesNothingSetAndTheNextCallLoads) {
    const test::TempFolder folder("vx-onnx");
    const auto not_library = folder.path() / "runtime.so";
    {
        std::FILE* file = std::fopen(not_library.c_str(), "w");
        std::fputs("this is no library\n", file);
        std::fclose(file);
    }
    std::atomic<int> opened{0};
    const auto missing = onnx_environment(opener(folder.path() / "not-downloaded.so", opened));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), model_run_error("No such file or directory (os error 2)"));
    // An error made by the opener itself must come back unchanged, with its verify kind kept.
    const auto replaced = onnx_environment([]() -> Result<UniqueFd> {
        return std::unexpected(failure(FailureKind::verify, "runtime.so is not the expected file"));
    });
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), failure(FailureKind::verify, "runtime.so is not the expected file"));

    // This file opens but cannot be loaded. The text inside the parentheses is not fixed here, so
    // the checks cover the kind and both ends of the message.
    const auto failed = onnx_environment(opener(not_library, opened));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, FailureKind::capture);
    EXPECT_TRUE(failed.error().message.starts_with("the on-device model could not run (")) << failed.error().message;
    EXPECT_TRUE(failed.error().message.ends_with(")"));

    // A library that is not the runtime: loads, but offers no interface.
    const auto wrong = onnx_environment(
        []() -> Result<UniqueFd> { return UniqueFd(::open("/lib/x86_64-linux-gnu/libz.so.1", O_RDONLY | O_CLOEXEC)); });
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), model_run_error("the runtime library has no OrtGetApiBase"));

    const auto loaded = onnx_environment(opener(VX_ONNX_RUNTIME_FILE, opened));
    EXPECT_TRUE(loaded) << loaded.error().message;
    // The missing file, the text file and the real runtime make 3; the two inline openers above do
    // not touch the counter.
    EXPECT_EQ(opened, 3);
}

TEST(OnnxEnvironment, SessionsNeedTheEnvironment) {
    // No environment has been made in this process, so the load must fail with an error value.
    const auto session = Session::load(0, 2);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), model_run_error("the runtime is not loaded"));
}

}  // namespace
}  // namespace vx::onnx
