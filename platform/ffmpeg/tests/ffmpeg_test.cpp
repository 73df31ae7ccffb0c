// FFmpeg through the definitions that open it on first use: nothing of it is in the process before a
// call, the first calls made at once from many threads all get FFmpeg's own answers, and a missing
// library or function is named. The program's start-up cases run in a fresh process each (gtest's
// "threadsafe" death-test style executes this test binary again for them), where no earlier case has
// loaded anything yet.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include "platform/ffmpeg/ffmpeg.hpp"

namespace vx::platform::ffmpeg {
namespace {

constexpr std::array kLibraries = {Library::avutil,   Library::avcodec, Library::avformat,
                                   Library::avfilter, Library::swscale, Library::swresample};

// Asked of the dynamic loader itself, not of our own bookkeeping.
bool in_process(Library library) {
    void* handle = dlopen(std::string(soname(library)).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

class FfmpegOnFirstUse : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FfmpegOnFirstUse, NothingOfItIsLoadedUntilACallAndThenOnlyWhatThatCallNeeds) {
    EXPECT_EXIT(
        {
            for (auto library : kLibraries)
                if (in_process(library)) std::exit(10 + static_cast<int>(library));
            // A recording's first question: is there an H.264 encoder?
            const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
            if (!x264 || std::string(x264->name) != "libx264") std::exit(2);
            if (!in_process(Library::avcodec) || !in_process(Library::avutil)) std::exit(3);
            // No container or filter graph was asked for.
            if (in_process(Library::avformat) || in_process(Library::avfilter)) std::exit(4);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FfmpegOnFirstUse, FirstCallsFromManyThreadsAtOnceAllGetFfmpegsAnswers) {
    EXPECT_EXIT(
        {
            struct Answers {
                const AVCodec* encoder = nullptr;
                const AVOutputFormat* container = nullptr;
                const AVFilter* palette = nullptr;
                bool scaler = false;
                std::string error_text;
            };
            std::vector<Answers> answers(8);
            std::vector<std::jthread> threads;
            threads.reserve(answers.size());
            for (auto& answer : answers)
                threads.emplace_back([&answer] {
                    answer.encoder = avcodec_find_encoder_by_name("libx264");
                    answer.container = av_guess_format("mp4", nullptr, nullptr);
                    answer.palette = avfilter_get_by_name("palettegen");
                    SwsContext* scale = sws_getContext(1920, 1080, AV_PIX_FMT_RGBA, 1280, 720, AV_PIX_FMT_YUV420P,
                                                       SWS_AREA, nullptr, nullptr, nullptr);
                    answer.scaler = scale != nullptr;
                    sws_freeContext(scale);
                    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
                    av_strerror(AVERROR(ENOENT), text.data(), text.size());
                    answer.error_text = text.data();
                });
            threads.clear();  // joins them
            for (const auto& answer : answers) {
                if (!answer.encoder || answer.encoder != answers[0].encoder) std::exit(2);
                if (!answer.container || std::string(answer.container->name) != "mp4") std::exit(3);
                if (!answer.palette || std::string(answer.palette->name) != "palettegen") std::exit(4);
                if (!answer.scaler) std::exit(5);
                if (answer.error_text != "No such file or directory") std::exit(6);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(FfmpegMissing, TheTextNamesTheLibraryOrTheFunction) {
    struct Case {
        const char* soname;
        const char* function;  // null: the library itself is missing
        std::vector<std::string> named;
    };
    const std::string avcodec(soname(Library::avcodec));
    const std::vector<Case> cases = {
        {"libavcodec.so.1", nullptr, {"libavcodec.so.1", "could not be opened"}},
        {avcodec.c_str(), "avcodec_encode_in_one_go", {avcodec, "has no function avcodec_encode_in_one_go"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        auto handle = open_library(c.soname);
        std::string text;
        if (!c.function) {
            ASSERT_FALSE(handle);
            text = handle.error();
        } else {
            ASSERT_TRUE(handle) << handle.error();
            auto found = find_function(*handle, c.soname, c.function);
            ASSERT_FALSE(found);
            text = found.error();
        }
        for (const auto& part : c.named) EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

TEST_F(FfmpegOnFirstUse, AFunctionMissingFromItsLibraryEndsTheProgramNamingBoth) {
    EXPECT_DEATH(function(Library::avformat, "avformat_open_everything"),
                 "libavformat\\.so\\.[0-9]+ has no function avformat_open_everything");
}

}  // namespace
}  // namespace vx::platform::ffmpeg
