#pragma once
// A lent picture as libavcodec takes it: an AVFrame over the picture's own planes, whose one buffer
// holds the picture's owner, so the encoder's reference keeps the planes alive without a copy.
extern "C" {
#include <libavutil/frame.h>
}

#include "common/result/result.hpp"
#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/encode/frame_stream.hpp"

namespace vx::platform::encode {

// `like` gives the frame its colour description (the stream's own picture). Failures are kind
// `capture` (out of memory).
Result<FramePtr> lent_frame(const I420Picture& picture, const AVFrame& like);

}  // namespace vx::platform::encode
