/*
 * Lists microphones by asking the PulseAudio server and cameras by probing the V4L2 nodes under
 * /dev. The sound query runs a private main loop on the calling thread: it connects, sends two
 * requests once the context is ready, and turns the loop until both callbacks have reported or the
 * deadline passes. The camera scan opens the nodes one after another, keeps those that capture
 * video, and looks up the largest frame size and a lasting name for each.
 */
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include <pulse/pulseaudio.h>

#include "platform/devices/devices.hpp"

namespace vx::platform::devices {
namespace {

// Bounds the whole exchange, connecting included, not each single answer.
constexpr auto kSoundServerWait = std::chrono::seconds(2);

// Filled in by the two callbacks, which may answer in either order; the loop in `microphones` ends
// only when both flags are set.
struct Query {
    Sources found;
    bool sources_done = false;
    bool server_done = false;
};

}  // namespace

std::expected<Sources, std::string> microphones() {
    // Declared before the context so that it is destroyed after it: the context works through this
    // loop's API.
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
    if (!loop) return std::unexpected("no sound main loop");
    std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "devices"), pa_context_unref);
    if (!context) return std::unexpected("no sound context");
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(pa_strerror(pa_context_errno(context.get())));
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + kSoundServerWait;
    Query query;
    bool asked = false;
    while (!(query.sources_done && query.server_done)) {
        if (std::chrono::steady_clock::now() > deadline) {
            pa_context_disconnect(context.get());
            return std::unexpected("the sound server did not answer in time");
        }
        const auto state = pa_context_get_state(context.get());
        // Connecting states count as good, so this catches a failed or closed connection and
        // reports its reason at once instead of waiting for the deadline.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            std::string problem = pa_strerror(pa_context_errno(context.get()));
            pa_context_disconnect(context.get());
            return std::unexpected(problem);
        }
        // The loop passes here after every event; `asked` keeps the requests from being sent
        // again. Unreferencing an operation gives up just the handle, and the request itself goes
        // on.
        if (state == PA_CONTEXT_READY && !asked) {
            asked = true;
            pa_operation_unref(pa_context_get_source_info_list(
                context.get(),
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* q = static_cast<Query*>(data);
                    // Nonzero marks the end of the list or, when negative, an error; `info` must
                    // not be read in either case. An error thus leaves the list as it is and still
                    // lets the loop end.
                    if (eol) {
                        q->sources_done = true;
                        return;
                    }
                    // A monitor source carries the index of the output it records; a real input
                    // has the invalid index here.
                    if (info->monitor_of_sink != PA_INVALID_INDEX) return;
                    q->found.sources.push_back(
                        {info->name ? info->name : "", info->description ? info->description : ""});
                },
                &query));
            pa_operation_unref(pa_context_get_server_info(
                context.get(),
                [](pa_context*, const pa_server_info* info, void* data) {
                    auto* q = static_cast<Query*>(data);
                    if (info && info->default_source_name) q->found.default_id = info->default_source_name;
                    q->server_done = true;
                },
                &query));
        }
        // Wait for the next event, but look at the deadline at least every 50 ms.
        if (pa_mainloop_prepare(loop.get(), 50'000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0) {
            pa_context_disconnect(context.get());
            return std::unexpected("the sound main loop failed");
        }
    }
    pa_context_disconnect(context.get());
    // A member of a local is not moved implicitly on return, so without the `move` the list would
    // be copied.
    return std::move(query.found);
}

std::expected<std::vector<Camera>, std::string> cameras() {
    namespace fs = std::filesystem;
    std::vector<Camera> found;
    std::error_code error;
    std::vector<fs::path> nodes;
    for (const auto& entry : fs::directory_iterator("/dev", error)) {
        if (entry.path().filename().string().starts_with("video")) nodes.push_back(entry.path());
    }
    // Orders by text, which makes the result repeatable but puts /dev/video10 before /dev/video2.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        // A node that cannot be opened, for lack of permission for instance, is passed over and
        // does not fail the whole scan.
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability caps{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) {
            ::close(fd);
            continue;
        }
        // `capabilities` describes the whole device, `device_caps` this node alone. One camera may
        // have several nodes, and those that carry only metadata would otherwise be listed as
        // cameras too.
        const auto device_caps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        if (!(device_caps & V4L2_CAP_VIDEO_CAPTURE)) {
            ::close(fd);
            continue;
        }
        Camera camera{node.string(), reinterpret_cast<const char*>(caps.card), std::nullopt};
        std::uint64_t best_area = 0;
        // Drivers number formats and sizes from 0 and refuse the first index past the end, which
        // is what ends both loops.
        for (std::uint32_t f = 0;; ++f) {
            v4l2_fmtdesc format{};
            format.index = f;
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (::ioctl(fd, VIDIOC_ENUM_FMT, &format) != 0) break;
            for (std::uint32_t s = 0;; ++s) {
                v4l2_frmsizeenum size{};
                size.index = s;
                size.pixel_format = format.pixelformat;
                if (::ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
                std::uint32_t w = 0, h = 0;
                if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) w = size.discrete.width, h = size.discrete.height;
                else w = size.stepwise.max_width, h = size.stepwise.max_height;
                // Multiplied in 64 bits, since a product of two 32-bit sides can overflow. 640×480
                // (307,200) gives way to 1920×1080 (2,073,600); of equal areas the first stays. A
                // driver that lists no sizes leaves `max_size` empty.
                if (std::uint64_t{w} * h > best_area) {
                    best_area = std::uint64_t{w} * h;
                    camera.max_size = std::pair{w, h};
                }
                // A stepwise or continuous range is described by a single entry, whose maximum has
                // just been used.
                if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
            }
        }
        ::close(fd);
        // The node's number can change between boots or on replugging, while a by-id link follows
        // the device. Without that folder the loop has no turns and the node's path stays as `id`.
        for (const auto& link : fs::directory_iterator("/dev/v4l/by-id", error)) {
            if (fs::canonical(link.path(), error) == node) camera.id = link.path().string();
        }
        found.push_back(std::move(camera));
    }
    return found;
}

}  // namespace vx::platform::devices
