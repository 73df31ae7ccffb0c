#pragma once
// Owners for what FFmpeg hands out, one per kind, so no context, frame or packet is freed by hand.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace vx::platform::encode {

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct InputClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// An output context closes the file it opened itself; a custom I/O context belongs to its own owner.
struct OutputFree {
    void operator()(AVFormatContext* f) const {
        if (f && f->pb && !(f->oformat->flags & AVFMT_NOFILE) && !(f->flags & AVFMT_FLAG_CUSTOM_IO))
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct IoFree {
    void operator()(AVIOContext* io) const {
        if (!io) return;
        av_freep(static_cast<void*>(&io->buffer));
        avio_context_free(&io);
    }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;
using IoPtr = std::unique_ptr<AVIOContext, IoFree>;

}  // namespace vx::platform::encode
