#pragma once
// One video file read for an export: its first video stream decoded forward, frame by frame, and
// the frame shown at any time given as premultiplied RGBA or, when it already is one, as a 4:2:0
// picture. The frame shown at a time is the newest one whose timestamp is not after it (within a
// microsecond), the rule the page's own reader follows; an earlier time seeks back.
//
// Threads: one source is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "platform/encode/compose.hpp"
#include "platform/encode/frame_stream.hpp"

namespace vx::platform::encode {

class VideoSource {
public:
    // Reads from `file` (an open regular file; the source keeps it). Failures are kind `invalid`:
    // "the video could not be read: …".
    static Result<std::unique_ptr<VideoSource>> open(UniqueFd file);
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    int width() const;
    int height() const;

    // Decodes up to the frame shown at `time_s`. False when the time is before the first frame;
    // past the last frame the last one stays shown. Failures are the decoder's.
    Result<bool> show(double time_s);
    // The shown frame's timestamp in seconds.
    double shown_time() const;
    // The shown frame as opaque RGBA, of which at least `part` (in its pixels) and what a bilinear copy
    // of it reads is converted; converted once per frame and part.
    Result<PictureView> rgba(const ComposeRect& part);
    // The shown frame's own planes, lent (held by the picture, not copied), when it is BT.709
    // limited-range 4:2:0 of `width` × `height`; nothing otherwise. The picture stays as it is when the
    // source shows later frames.
    std::optional<I420Picture> lend_i420(int width, int height) const;

    struct State;

private:
    explicit VideoSource(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::encode
