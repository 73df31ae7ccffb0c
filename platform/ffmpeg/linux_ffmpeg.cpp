// The libraries are opened with dlopen and each function is found with dlsym on its own library's
// handle: a look-up in the whole process would find the program's own definition of the name.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <spdlog/spdlog.h>

#include "common/log/log.hpp"
#include "platform/ffmpeg/ffmpeg.hpp"

namespace vx::platform::ffmpeg {

namespace {

// From the build's configuration: the sonames of the libraries the headers came with.
constexpr std::array<std::string_view, 6> kSonames = {VX_FFMPEG_SONAME_AVUTIL,   VX_FFMPEG_SONAME_AVCODEC,
                                                      VX_FFMPEG_SONAME_AVFORMAT, VX_FFMPEG_SONAME_AVFILTER,
                                                      VX_FFMPEG_SONAME_SWSCALE,  VX_FFMPEG_SONAME_SWRESAMPLE};

auto logger() { return log::get("vestrolux_lib::ffmpeg"); }

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Opening {
    std::once_flag once;
    std::expected<void*, std::string> handle{nullptr};
};

// Never destroyed: a first call made while the program's statics are being torn down still finds it.
Opening& opening(Library library) {
    static auto& all = *new std::array<Opening, kSonames.size()>();
    return all[static_cast<std::size_t>(library)];
}

const std::expected<void*, std::string>& opened(Library library) {
    auto& entry = opening(library);
    std::call_once(entry.once, [&entry, library] {
        const auto start = std::chrono::steady_clock::now();
        entry.handle = open_library(std::string(soname(library)));
        // The main thread is the one a page waits on: an opening there is worth seeing in the log.
        const bool main_thread = gettid() == getpid();
        if (entry.handle)
            logger()->info("ffmpeg: {} opened in {:.1f} ms on {}", soname(library), ms_since(start),
                           main_thread ? "the main thread" : "a worker thread");
        else logger()->error("ffmpeg: {}", entry.handle.error());
    });
    return entry.handle;
}

[[noreturn]] void give_up(const std::string& why) {
    logger()->critical("ffmpeg: {}", why);
    logger()->flush();
    std::fprintf(stderr, "vestrolux: %s\n", why.c_str());
    std::abort();
}

}  // namespace

std::string_view soname(Library library) { return kSonames.at(static_cast<std::size_t>(library)); }

std::expected<void*, std::string> open_library(const std::string& soname) {
    // RTLD_NOW: a library whose own dependencies are missing fails here, with their names, and not
    // at some later call.
    if (void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* why = dlerror();
    return std::unexpected("FFmpeg's library " + soname + " could not be opened: " + (why ? why : "no reason given"));
}

std::expected<void*, std::string> find_function(void* handle, const std::string& soname, const char* name) {
    dlerror();
    if (void* found = dlsym(handle, name)) return found;
    const char* why = dlerror();
    return std::unexpected("FFmpeg's library " + soname + " has no function " + name + ": " +
                           (why ? why : "its address is null"));
}

void* function(Library library, const char* name) {
    const auto& handle = opened(library);
    if (!handle) give_up(handle.error() + ", and the program called its " + name);
    auto found = find_function(*handle, std::string(soname(library)), name);
    if (!found) give_up(found.error());
    return *found;
}

}  // namespace vx::platform::ffmpeg
