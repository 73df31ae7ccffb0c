// The definitions of functions.inc: each looks its FFmpeg function up on its first call (a
// thread-safe local static) and calls it. Compiled with hidden visibility, so that the program, which
// exports its symbols, never offers these to the FFmpeg libraries it opens: their calls to one another
// stay within FFmpeg.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/ffmpeg/ffmpeg.hpp"

// The header's declaration is already in scope, so decltype names its exact type.
#define VX_FFMPEG_FUNCTION(library, result, name, parameters, arguments)                        \
    extern "C" result name parameters {                                                         \
        static const auto real = reinterpret_cast<decltype(&::name)>(                           \
            ::vx::platform::ffmpeg::function(::vx::platform::ffmpeg::Library::library, #name)); \
        return real arguments;                                                                  \
    }

#include "platform/ffmpeg/functions.inc"

#undef VX_FFMPEG_FUNCTION
